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
 * process with "Not enough memory, exit\n" when the work grid cannot be
 * had.  src is not changed.
 *
 * Notes:
 *  1. Box and destination are both refined to a common grid whose sides are
 *     the least common multiples of their sides, so every destination pixel
 *     covers a whole number of grid cells; it becomes ink when ink covers
 *     at least half of its area (a tie goes to ink).
 *  2. The grid holds up to 2472 x 2472 ints for a 103 x 103 page cell; it is
 *     built and released on every call.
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

/* A rows x cols array of ints laid out as a typed 2-D array, not cleared. */
static int **grid_of(int rows, int cols)
{
    int **grid = (int **)malloc((size_t)rows * sizeof(int *));
    if (grid == NULL)
        fail("Not enough memory, exit\n");
    for (int r = 0; r < rows; r++) {
        grid[r] = (int *)malloc((size_t)cols * sizeof(int));
        if (grid[r] == NULL)
            fail("Not enough memory, exit\n");
    }
    return grid;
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

    int grid_rows = xiaogb(height, dst_rows);
    int grid_cols = xiaogb(width, dst_cols);
    int **grid = grid_of(grid_rows, grid_cols);

    /* Each source pixel becomes a block of src_down x src_across cells. */
    int src_down = grid_rows / height;
    int src_across = grid_cols / width;
    for (int y = 0; y < grid_rows; y++)
        for (int x = 0; x < grid_cols; x++)
            grid[y][x] = src[y / src_down][x / src_across];

    /* Each destination pixel weighs ink against paper over its
     * dst_down x dst_across cells; other values count for neither. */
    int dst_down = grid_rows / dst_rows;
    int dst_across = grid_cols / dst_cols;
    for (int y = 0; y < dst_rows; y++)
        for (int x = 0; x < dst_cols; x++) {
            int balance = 0;
            for (int i = 0; i < dst_down; i++)
                for (int j = 0; j < dst_across; j++) {
                    int v = grid[y * dst_down + i][x * dst_across + j];
                    if (v == 1)
                        balance++;
                    else if (v == 0)
                        balance--;
                }
            dst[y][x] = balance >= 0 ? 1 : 0;
        }

    free2(grid, grid_rows, grid_cols);
    return 0;
}
