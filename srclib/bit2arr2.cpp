/*
 * bit2arr2 - unpack packed 1-bit rows into a typed 2-D array.
 *
 *   bit2arr2(src, rows, cols, array)
 *
 * src holds rows rows (rows before cols) of ceil(cols/8) bytes each, every
 * row starting on a byte boundary, the most significant bit of a byte its
 * leftmost pixel.  A set bit becomes the element 1, a clear bit 0.  array
 * must have at least rows x cols "unsigned char" elements.  Returns 0.
 *
 * Notes:
 *  1. This is the layout of uncompressed 1-bit TIFF rows and of the 72-byte
 *     glyph records (24 columns, 3 bytes a row).
 *  2. Filler bits after the last column of a row are ignored; the next row
 *     starts with the next byte.
 *  3. Every element of the region is written, so nothing is cleared first.
 *  4. The row length is cols / 8 rounded up, in integers.  Taking "cols / 8
 *     in single precision differs from the integer quotient" as the test for
 *     a partial byte gives the same length for every cols up to 2^24, and
 *     the integer test stays right beyond.
 */
#include "scan.h"

int bit2arr2(const unsigned char *src, int rows, int cols, unsigned char **array)
{
    if (rows <= 0 || cols <= 0)
        return 0;

    int row_bytes = cols / 8 + (cols % 8 != 0);
    for (int r = 0; r < rows; r++) {
        const unsigned char *row = src + (size_t)r * (size_t)row_bytes;
        unsigned char *out = array[r];
        for (int k = 0; k < cols; k++)
            out[k] = (row[k / 8] >> (7 - k % 8)) & 1;
    }
    return 0;
}
