/*
 * normarr - turn a page array of raw pixel values into ink (1) and paper (0).
 *
 *   normarr(array, rows, cols)
 *
 * array is a typed 2-D "unsigned char" array of rows x cols (rows before
 * cols) holding raw values 0 ... 255; it is rewritten in place.  Returns 0.
 *
 * The first pixel's value F is set against S, the first value that differs
 * from it in row-major order (S = F on a one-valued page).  Each element is
 * counted for S when it lies strictly nearer S than F, otherwise for F.  If
 * F has more elements, F becomes paper and every other value ink; otherwise
 * F becomes ink and every other value paper.
 *
 * Notes:
 *  1. On a two-valued page the commoner value is paper, whichever the file
 *     uses for black, so the TIFF photometric tag is not needed; an exact
 *     tie makes the first pixel's value ink.
 *  2. The final step goes by equality with F, not by nearness: on a page of
 *     more than two values with F the commoner, every value but F is ink
 *     (light grey on a white page included).
 *  3. A one-valued page (also a page never filled) becomes all paper.
 */
#include <stdlib.h>

#include "scan.h"

/* The first element value that differs from first, or first when none. */
static int second_value(unsigned char **array, int rows, int cols, int first)
{
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < cols; k++)
            if (array[r][k] != first)
                return array[r][k];
    return first;
}

int normarr(unsigned char **array, int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        return 0;

    int first = array[0][0];
    int second = second_value(array, rows, cols, first);

    /* Rows are read through a pointer of their own and counted in a local
     * sum, so that the loops run over whole vectors of bytes. */
    long first_count = 0, second_count = 0;
    for (int r = 0; r < rows; r++) {
        const unsigned char *row = array[r];
        int nearer_second = 0;
        for (int k = 0; k < cols; k++) {
            int v = row[k];
            nearer_second += abs(v - first) > abs(v - second);
        }
        second_count += nearer_second;
        first_count += cols - nearer_second;
    }

    unsigned char first_becomes = first_count > second_count ? 0 : 1;
    for (int r = 0; r < rows; r++) {
        unsigned char *row = array[r];
        for (int k = 0; k < cols; k++)
            row[k] = row[k] == first ? first_becomes : (unsigned char)!first_becomes;
    }
    return 0;
}
