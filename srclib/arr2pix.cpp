/*
 * arr2pix - pack a typed 2-D array into a packed bit stream.
 *
 *   arr2pix(array, rows, cols, dst)
 *
 * Writes the rows x cols elements of array (rows before cols) in row-major
 * order, 8 to a byte, most significant bit first, with no filler at row
 * ends: (rows * cols) / 8 bytes at dst, truncating.  Returns 0.
 *
 * Notes:
 *  1. Only an element equal to 1 gives a set bit; 0 and values of 2 and
 *     above give a clear bit.
 *  2. The last (rows * cols) mod 8 elements are not written anywhere.
 *  3. For 24 x 24 the stream is a 72-byte glyph record that bit2arr3 (and
 *     bit2arr2) read back unchanged.
 */
#include "scan.h"

int arr2pix(unsigned char **array, int rows, int cols, unsigned char *dst)
{
    if (rows <= 0 || cols <= 0)
        return 0;

    long bytes = (long)rows * cols / 8;
    int r = 0, k = 0;
    for (long i = 0; i < bytes; i++) {
        unsigned char byte = 0;
        for (int bit = 7; bit >= 0; bit--) {
            if (array[r][k] == 1)
                byte |= (unsigned char)(1 << bit);
            if (++k == cols) {
                k = 0;
                r++;
            }
        }
        dst[i] = byte;
    }
    return 0;
}
