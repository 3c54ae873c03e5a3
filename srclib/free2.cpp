/*
 * free2 - release a typed 2-D array.
 *
 *   free2(array, rows, cols)
 *
 * Releases the rows row blocks of array (rows before cols), then its
 * row-pointer array.  cols is not used.  Returns 0.
 *
 * Notes:
 *  1. A null array, and null row pointers within one, are passed over, so a
 *     work array whose rows were never all made is released safely.
 *  2. Any array of this layout is accepted, also the work arrays that the
 *     cropping and scaling routines build themselves.
 */
#include <stdlib.h>

#include "scan.h"

int free2(void *array, int rows, int cols)
{
    (void)cols;
    if (array == NULL)
        return 0;

    void **row = (void **)array;
    for (int r = 0; r < rows; r++)
        free(row[r]);
    free(row);
    return 0;
}
