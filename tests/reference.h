/*
 * reference - the straightforward forms of the routines that the library
 * and the entry program run in a faster form.  Each one follows its
 * algorithm step by step, as the routine first did; the tests compare the
 * fast routine with it on many random inputs, and the benchmarks time
 * both.  They allocate their work arrays as the plain forms do and end the
 * process with "Not enough memory, exit\n" when they cannot.
 *
 *   reference::pixsq           distance maps by visiting every ring element
 *   reference::scl_arr         scaling on the least-common-multiple grid
 *   reference::strip           crop through a zeroed work array
 *   reference::strip_clean     the same with the speck trim
 *   reference::best_reference  the two-pass classification, every element
 *                              of every glyph visited
 */
#ifndef LUMAOCR_TEST_REFERENCE_H
#define LUMAOCR_TEST_REFERENCE_H

#include <stdlib.h>

#include "lumaocr.h"
#include "scan.h"

namespace reference {

/* ---- Distance maps ---------------------------------------------------- */

inline void try_ink(unsigned char **glyph, int rows, int cols, int j, int k, int y, int x,
                    short *best)
{
    if (y < 0 || y >= rows || x < 0 || x >= cols || glyph[y][x] != 1)
        return;
    int d = (k - x) * (k - x) + (j - y) * (j - y);
    if (d < *best)
        *best = (short)d;
}

/* Visit ring m = 1, 2, ... around (j, k), top and bottom sides then left
 * and right (corners twice), until a ring lowers the value below 3000. */
inline short ring_search(unsigned char **glyph, int rows, int cols, int j, int k)
{
    short best = 3000;
    for (int m = 1; m < rows; m++) {
        for (int x = k - m; x <= k + m; x++)
            try_ink(glyph, rows, cols, j, k, j - m, x, &best);
        for (int x = k - m; x <= k + m; x++)
            try_ink(glyph, rows, cols, j, k, j + m, x, &best);
        for (int y = j - m; y <= j + m; y++) {
            try_ink(glyph, rows, cols, j, k, y, k - m, &best);
            try_ink(glyph, rows, cols, j, k, y, k + m, &best);
        }
        if (best < 3000)
            break;
    }
    return best;
}

inline int pixsq(unsigned char ***glyphs, int rows, int cols, int count,
                           short ***maps)
{
    for (int g = 0; g < count; g++)
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < cols; x++)
                maps[g][y][x] = 3000;
    for (int g = 0; g < count; g++)
        for (int j = 0; j < rows; j++)
            for (int k = 0; k < cols; k++)
                maps[g][j][k] =
                    glyphs[g][j][k] == 1 ? 0 : ring_search(glyphs[g], rows, cols, j, k);
    return 0;
}

/* ---- Scaling ---------------------------------------------------------- */

/* A rows x cols array of ints laid out as a typed 2-D array, not cleared. */
inline int **int_rows(int rows, int cols)
{
    int **a = (int **)malloc((size_t)rows * sizeof(int *));
    if (a == NULL)
        fail("Not enough memory, exit\n");
    for (int r = 0; r < rows; r++) {
        a[r] = (int *)malloc((size_t)cols * sizeof(int));
        if (a[r] == NULL)
            fail("Not enough memory, exit\n");
    }
    return a;
}

/* Fill the least-common-multiple grid from the source box, then let every
 * destination pixel count ink against paper over its grid cells. */
inline int scl_arr(unsigned char **src, int width, int height, unsigned char **dst,
                   int dst_cols, int dst_rows)
{
    if (width < 1 || height < 1 || dst_cols < 1 || dst_rows < 1) {
        for (int y = 0; y < dst_rows; y++)
            for (int x = 0; x < dst_cols; x++)
                dst[y][x] = 0;
        return 0;
    }
    int grid_rows = xiaogb(height, dst_rows);
    int grid_cols = xiaogb(width, dst_cols);
    int **grid = int_rows(grid_rows, grid_cols);
    int src_down = grid_rows / height, src_across = grid_cols / width;
    for (int y = 0; y < grid_rows; y++)
        for (int x = 0; x < grid_cols; x++)
            grid[y][x] = src[y / src_down][x / src_across];
    int dst_down = grid_rows / dst_rows, dst_across = grid_cols / dst_cols;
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

/* ---- Cropping --------------------------------------------------------- */

inline int line_ink(unsigned char **array, int cols, int rows, bool across, int k)
{
    int ink = 0;
    if (across)
        for (int r = 0; r < rows; r++)
            ink += array[r][k];
    else
        for (int c = 0; c < cols; c++)
            ink += array[k][c];
    return ink;
}

/* Line k of one side: rows from the top or the bottom, columns (across)
 * from the left or the right. */
inline int side_ink(unsigned char **array, int cols, int rows, bool across, bool from_end,
                    int k)
{
    int lines = across ? cols : rows;
    return line_ink(array, cols, rows, across, from_end ? lines - 1 - k : k);
}

inline int trimmed_cut(unsigned char **array, int cols, int rows, bool across, bool from_end,
                       int *plain)
{
    int lines = across ? cols : rows;
    int gap = 0;
    while (side_ink(array, cols, rows, across, from_end, gap) == 0)
        gap++;
    *plain = gap;
    int total = side_ink(array, cols, rows, across, from_end, gap);
    int extra = 0;
    if (total <= 4)
        for (int k = gap + 1; k < lines; k++) {
            int ink = side_ink(array, cols, rows, across, from_end, k);
            total += ink;
            if (total > 4)
                break;
            if (ink == 0)
                extra = k - gap + 1;
        }
    return gap + extra;
}

/* Copy the box out to a zeroed int work array of the array's size, then
 * the whole work array back. */
inline void move_box(unsigned char **array, int cols, int rows, int top, int left, int width,
                     int height)
{
    int **work = int_rows(rows, cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            work[r][c] = 0;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            work[r][c] = array[top + r][left + c];
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            array[r][c] = (unsigned char)work[r][c];
    free2(work, rows, cols);
}

inline bool has_ink(unsigned char **array, int cols, int rows)
{
    for (int r = 0; r < rows; r++)
        if (line_ink(array, cols, rows, false, r) > 0)
            return true;
    return false;
}

inline int strip(unsigned char **array, int cols, int rows, int *width, int *height)
{
    *width = *height = 0;
    if (!has_ink(array, cols, rows))
        return 0;
    int top, bottom, left, right;
    trimmed_cut(array, cols, rows, false, false, &top);
    trimmed_cut(array, cols, rows, false, true, &bottom);
    trimmed_cut(array, cols, rows, true, false, &left);
    trimmed_cut(array, cols, rows, true, true, &right);
    *height = rows - top - bottom;
    *width = cols - left - right;
    move_box(array, cols, rows, top, left, *width, *height);
    return 0;
}

/* The speck trims of the four sides, each worked out on the array as it
 * came in; an axis whose trims cross falls back to its plain cuts. */
inline int strip_clean(unsigned char **array, int cols, int rows, int *width, int *height)
{
    *width = *height = 0;
    if (!has_ink(array, cols, rows))
        return 0;
    int top_gap, bottom_gap, left_gap, right_gap;
    int top = trimmed_cut(array, cols, rows, false, false, &top_gap);
    int bottom = trimmed_cut(array, cols, rows, false, true, &bottom_gap);
    int left = trimmed_cut(array, cols, rows, true, false, &left_gap);
    int right = trimmed_cut(array, cols, rows, true, true, &right_gap);
    if (rows - top - bottom < 1) {
        top = top_gap;
        bottom = bottom_gap;
    }
    if (cols - left - right < 1) {
        left = left_gap;
        right = right_gap;
    }
    *height = rows - top - bottom;
    *width = cols - left - right;
    move_box(array, cols, rows, top, left, *width, *height);
    return 0;
}

/* ---- Classification --------------------------------------------------- */

/* D(X -> Y): Y's map summed over X's ink, element by element, divided by
 * X's ink count. */
inline float directed_distance(unsigned char **x, int x_ink, short **y_map)
{
    int sum = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            if (x[r][c] == 1)
                sum += y_map[r][c];
    return (float)((double)sum / (double)x_ink);
}

/* One cell against reference glyphs 0 ... width - 1: the first pass offers
 * every candidate to pick_smr on the whole shortlist of 100, the second
 * re-scores every entry the other way, sort_smr ranks them. */
inline int best_reference(unsigned char **cell, short **cell_map, int cell_ink, int width,
                          unsigned char ***refs, short ***ref_maps, const int *ref_inks,
                          float *scores, int *candidates)
{
    for (int m = 0; m < 100; m++) {
        scores[m] = 50000.0f;
        candidates[m] = 0;
    }
    for (int g = 0; g < width; g++) {
        int a = cell_ink, b = ref_inks[g];
        float t;
        if (a >= b && b > 5)
            t = directed_distance(cell, a, ref_maps[g]);
        else if (b > a && a > 5)
            t = directed_distance(refs[g], b, cell_map);
        else
            continue;
        pick_smr(scores, (float)((double)t * (double)t), candidates, g, 100);
    }
    for (int m = 0; m < 100; m++) {
        int g = candidates[m];
        int a = cell_ink, b = ref_inks[g];
        float t;
        if (a < b && a > 5)
            t = directed_distance(cell, a, ref_maps[g]);
        else if (b <= a && b > 5)
            t = directed_distance(refs[g], b, cell_map);
        else
            continue;
        double p = (double)scores[m];
        scores[m] = (float)(p * p + (double)t * (double)t);
    }
    sort_smr(scores, candidates, 100);
    return candidates[0];
}

}  // namespace reference

#endif
