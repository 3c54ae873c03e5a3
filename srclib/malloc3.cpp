/*
 * malloc3 - a typed 3-D array whose element type is named at run time.
 *
 *   malloc3(type, items, rows, cols)
 *
 * type is "int", "short int" or "unsigned char", matched as in malloc2; the
 * sizes come items, rows, cols.  Returns an array of items pointers, each to
 * a typed 2-D array of rows x cols zeroed elements (row pointers plus one
 * block per row), to be released with free3.  Returns NULL, allocating and
 * printing nothing, for any other type name.  A failed allocation prints
 * "Not enough memory, exit" and ends the process with status -1.
 *
 * Notes:
 *  1. Item n is itself a typed 2-D array: a[n] is handed to routines that
 *     take one glyph.
 *  2. A zero or negative dimension gives a valid empty array, as in malloc2.
 */
#include <stdlib.h>
#include <string.h>

#include "scan.h"

/* Bytes of one element of the named type, 0 for an unknown name. */
static size_t element_size(const char *type)
{
    if (type == NULL)
        return 0;
    if (strcmp(type, "int") == 0)
        return 4;
    if (strcmp(type, "short int") == 0)
        return 2;
    if (strcmp(type, "unsigned char") == 0)
        return 1;
    return 0;
}

/* A zeroed block of count items of size bytes, at least one byte long. */
static void *zeroed_block(int count, size_t size)
{
    void *block = calloc(count > 0 ? (size_t)count : 1, size);
    if (block == NULL)
        fail("Not enough memory, exit\n");
    return block;
}

void *malloc3(const char *type, int items, int rows, int cols)
{
    size_t size = element_size(type);
    if (size == 0)
        return NULL;

    void ***set = (void ***)zeroed_block(items, sizeof(void **));
    for (int n = 0; n < items; n++) {
        set[n] = (void **)zeroed_block(rows, sizeof(void *));
        for (int r = 0; r < rows; r++)
            set[n][r] = zeroed_block(cols, size);
    }
    return set;
}
