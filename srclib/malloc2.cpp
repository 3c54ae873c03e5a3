/*
 * malloc2 - a typed 2-D array whose element type is named at run time.
 *
 *   malloc2(type, rows, cols)
 *
 * type is "int" (4 bytes), "short int" (2 bytes) or "unsigned char" (1 byte),
 * matched whole and case-sensitively; rows comes before cols.  Returns an
 * array of rows row pointers, each to its own zeroed block of cols elements,
 * to be released with free2.  Returns NULL, allocating and printing nothing,
 * for any other type name.  A failed allocation prints "Not enough memory"
 * and ends the process with status -1.
 *
 * Notes:
 *  1. Rows are separate blocks: callers index a[r][k] and never treat the
 *     array as one contiguous block.
 *  2. A zero or negative dimension gives a valid empty array: every block is
 *     at least one byte, so a null pointer from the allocator always means
 *     failure, and free2 releases the result like any other.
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
        fail("Not enough memory\n");
    return block;
}

void *malloc2(const char *type, int rows, int cols)
{
    size_t size = element_size(type);
    if (size == 0)
        return NULL;

    void **array = (void **)zeroed_block(rows, sizeof(void *));
    for (int r = 0; r < rows; r++)
        array[r] = zeroed_block(cols, size);
    return array;
}
