/*
 * combo - crop a clean glyph to its ink box and stretch it over a
 * destination.
 *
 *   combo(array, cols, rows, dst, dst_cols, dst_rows)
 *
 * array is a typed 2-D "unsigned char" array of rows x cols (0 paper,
 * 1 ink); dst receives the stretched glyph in its top-left dst_rows x
 * dst_cols region.  Both sizes are given width first.  Returns 0; failures
 * end the process inside strip or scl_arr.
 *
 * Notes:
 *  1. array is changed: strip leaves the ink box in its top-left corner and
 *     zeros elsewhere, and scl_arr reads that box with the width and height
 *     strip reports.
 *  2. No speck trim: this serves font glyphs, which are clean.
 *  3. An array without ink gives an all-paper destination (strip reports
 *     0 x 0, which scl_arr turns into paper).
 */
#include "scan.h"

int combo(unsigned char **array, int cols, int rows, unsigned char **dst, int dst_cols,
          int dst_rows)
{
    int width, height;

    strip(array, cols, rows, &width, &height);
    scl_arr(array, width, height, dst, dst_cols, dst_rows);
    return 0;
}
