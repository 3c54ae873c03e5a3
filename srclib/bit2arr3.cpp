/*
 * bit2arr3 - unpack a packed bit stream into one item of a typed 3-D array.
 *
 *   bit2arr3(src, item, rows, cols, set)
 *
 * src holds the rows x cols pixels of item `item` of set (sizes rows before
 * cols) in row-major order, 8 to a byte, most significant bit first, with no
 * filler at row ends: (rows * cols) / 8 bytes, truncating.  A set bit
 * becomes the element 1, a clear bit 0; the other items are not touched.
 * Returns 0.
 *
 * Notes:
 *  1. Rows wrap inside a byte: with 5 columns the sixth bit of the first
 *     byte is pixel [1][0].
 *  2. When rows * cols is not a multiple of 8 the last pixels have no bits;
 *     they are left 0.
 *  3. For 24 x 24 the stream is also a 72-byte glyph record, so bit2arr2
 *     and bit2arr3 read a record alike.
 */
#include <string.h>

#include "scan.h"

int bit2arr3(const unsigned char *src, int item, int rows, int cols, unsigned char ***set)
{
    if (rows <= 0 || cols <= 0)
        return 0;

    unsigned char **glyph = set[item];
    if (cols % 8 == 0) {
        /* Rows of whole bytes (the 24 x 24 glyphs): a byte at a time. */
        for (int r = 0; r < rows; r++) {
            unsigned char *out = glyph[r];
            const unsigned char *in = src + (size_t)r * (size_t)(cols / 8);
            for (int byte = 0; byte < cols / 8; byte++)
                for (int bit = 0; bit < 8; bit++)
                    out[8 * byte + bit] = (in[byte] >> (7 - bit)) & 1;
        }
        return 0;
    }
    for (int r = 0; r < rows; r++)
        memset(glyph[r], 0, (size_t)cols);

    long pixels = (long)rows * cols / 8 * 8;
    for (int r = 0; r < rows; r++) {
        unsigned char *out = glyph[r];
        long first = (long)r * cols;
        for (int k = 0; k < cols && first + k < pixels; k++) {
            long p = first + k;
            out[k] = (src[p / 8] >> (7 - p % 8)) & 1;
        }
    }
    return 0;
}
