/*
 * free3 - release a typed 3-D array.
 *
 *   free3(array, items, rows, cols)
 *
 * For each of the items items (sizes items, rows, cols) releases its rows
 * row blocks and its row-pointer array, then releases the item array.  cols
 * is not used.  Returns 0.
 *
 * Notes:
 *  1. A null array, a null item and null rows are passed over.
 */
#include <stdlib.h>

#include "scan.h"

int free3(void *array, int items, int rows, int cols)
{
    if (array == NULL)
        return 0;

    void **item = (void **)array;
    for (int n = 0; n < items; n++)
        free2(item[n], rows, cols);
    free(item);
    return 0;
}
