/*
 * scl_arr - stretch a cropped glyph over a destination by exact area vote.
 * xiaogb  - least common multiple of two positive ints.
 *
 *   scl_arr(src, width, height, dst, dst_cols, dst_rows)
 *   xiaogb(a, b)
 *
 * scl_arr reads the top-left box of height rows and width columns of the
 * typed 2-D "unsigned char" array src (0 paper, 1 ink) and overwrites the
 * top-left dst_rows x dst_cols region of dst; both sizes are given width
 * first.  The box is stretched over the whole region in each direction on
 * its own: no aspect ratio, margin or centring.  Returns 0; ends the
 * process with "Not enough memory, exit\n" when its row of column balances
 * cannot be had.  src is not changed.
 *
 * Notes:
 *  1. Box and destination are both refined to a common grid whose sides are
 *     the least common multiples of their sides, so every destination pixel
 *     covers a whole number of grid cells; it becomes ink when ink covers
 *     at least half of its area (a tie goes to ink).  Only the value 1 is
 *     ink and only 0 is paper; any other value weighs for neither.
 *  2. The grid is not built.  A grid cell takes the value of the source
 *     pixel it lies in, so the grid cells of a destination pixel that lie
 *     in source pixel (r, c) form a block of (rows shared by the two) x
 *     (columns shared by the two) cells, all of one value.  Adding each
 *     source pixel the destination pixel overlaps, weighted by that block,
 *     gives the same balance of ink against paper as counting the cells one
 *     by one.  The weight being a product of a row part and a column part,
 *     the sum is taken down the columns first, once per destination row,
 *     then across.  A destination pixel overlaps at most height / dst_rows
 *     + 2 source rows and width / dst_cols + 2 source columns, where the
 *     grid would hold up to 2472 x 2472 ints (for a 103 x 103 box).
 *  3. A box or destination with a side below 1 has no least common multiple
 *     to build the grid on; the destination region (whatever of it exists)
 *     is then filled with paper, so a caller handing on such sizes gets a
 *     blank glyph rather than a crash.
 *  4. xiaogb steps through the multiples of the larger value until the
 *     smaller one divides it; both must be positive (scl_arr sees to it).
 */
#include <stdlib.h>

#include "scan.h"

int xiaogb(int a, int b)
{
    if (a == b)
        return a;
    int larger = a > b ? a : b;
    int smaller = a > b ? b : a;
    int multiple = larger;
    while (multiple % smaller != 0)
        multiple += larger;
    return multiple;
}

/* Grid cells shared by destination line d, which covers the cells
 * d * dst_step ... (d + 1) * dst_step - 1, and source line k, which covers
 * k * src_step ... (k + 1) * src_step - 1. */
static int shared(int d, int dst_step, int k, int src_step)
{
    int first = d * dst_step > k * src_step ? d * dst_step : k * src_step;
    int end = (d + 1) * dst_step < (k + 1) * src_step ? (d + 1) * dst_step : (k + 1) * src_step;
    return end > first ? end - first : 0;
}

/* +1 for ink, -1 for paper, 0 for any other value. */
static int weight_of(unsigned char v)
{
    return (v == 1) - (v == 0);
}

int scl_arr(unsigned char **src, int width, int height, unsigned char **dst, int dst_cols,
            int dst_rows)
{
    if (width < 1 || height < 1 || dst_cols < 1 || dst_rows < 1) {
        for (int y = 0; y < dst_rows; y++)
            for (int x = 0; x < dst_cols; x++)
                dst[y][x] = 0;
        return 0;
    }

    /* Grid cells per source pixel (src_down x src_across) and per
     * destination pixel (dst_down x dst_across). */
    int grid_rows = xiaogb(height, dst_rows);
    int grid_cols = xiaogb(width, dst_cols);
    int src_down = grid_rows / height, src_across = grid_cols / width;
    int dst_down = grid_rows / dst_rows, dst_across = grid_cols / dst_cols;

    /* The weight of source pixel (r, c) in destination pixel (y, x) is
     * (rows shared) x (columns shared), so the balance is taken in two
     * steps: down each source column over the rows that y covers, then
     * across the columns that x covers. */
    int *column_balance = (int *)malloc((size_t)width * sizeof(int));
    if (column_balance == NULL)
        fail("Not enough memory, exit\n");
    for (int y = 0; y < dst_rows; y++) {
        for (int c = 0; c < width; c++)
            column_balance[c] = 0;
        int first_row = y * dst_down / src_down;
        int last_row = ((y + 1) * dst_down - 1) / src_down;
        for (int r = first_row; r <= last_row; r++) {
            int down = shared(y, dst_down, r, src_down);
            const unsigned char *row = src[r];
            for (int c = 0; c < width; c++)
                column_balance[c] += down * weight_of(row[c]);
        }
        unsigned char *out = dst[y];
        for (int x = 0; x < dst_cols; x++) {
            int first_col = x * dst_across / src_across;
            int last_col = ((x + 1) * dst_across - 1) / src_across;
            int balance = 0;
            for (int c = first_col; c <= last_col; c++)
                balance += shared(x, dst_across, c, src_across) * column_balance[c];
            out[x] = balance >= 0 ? 1 : 0;
        }
    }
    free(column_balance);
    return 0;
}
