/*
 * byte2arr2 - copy one byte per pixel into a typed 2-D array.
 *
 *   byte2arr2(src, rows, cols, array)
 *
 * src holds rows x cols bytes (rows before cols), row after row, with no
 * filler; element [r][k] becomes byte r * cols + k, its raw value 0 ... 255.
 * array must have at least rows x cols "unsigned char" elements.  Returns 0.
 *
 * Notes:
 *  1. Every element of the region is written, so nothing is cleared first.
 */
#include <string.h>

#include "scan.h"

int byte2arr2(const unsigned char *src, int rows, int cols, unsigned char **array)
{
    if (rows <= 0 || cols <= 0)
        return 0;

    for (int r = 0; r < rows; r++)
        memcpy(array[r], src + (size_t)r * (size_t)cols, (size_t)cols);
    return 0;
}
