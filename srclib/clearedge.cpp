/*
 * clearedge - refine the cells of the line table: move inner cell
 * boundaries onto blank columns, then split cells much wider than the mean
 * at their widest blank gap.
 *
 *   clearedge(page, rows, cols, line_count, line_start, cell_count,
 *             cell_start)
 *
 * page is a rows x cols page array (rows before cols), ink where a pixel is
 * exactly 1; the line table is the one raw_col fills (line_count by
 * pointer, cell_start TABLE_SIZE ints a line).  Only cell_start and
 * cell_count change.  Within line i, column x is blank when none of the
 * line's rows line_start[i] ... line_start[i+1]-1 holds ink in it.
 * Returns 0; nothing is reported.
 *
 * The three passes, each over the lines in order:
 *   1. Every inner boundary b moves to the nearest blank column among
 *      b, b-1, b+1, b-2, b+2, ... b-4, b+4 (the left one first at equal
 *      distance), or stays when all nine are inked.
 *   2. W = the mean cell width over the whole page, in integers.
 *   3. A cell wider than W + W/3 is split at the inked column that closes
 *      the longest blank run between its first and last inked columns (the
 *      leftmost of equal runs); the two halves are not examined again.
 *
 * Notes:
 *  1. The first boundary of a line and its end bound never move.
 *  2. Nothing off the page is read: a line's rows are clipped to
 *     0 ... rows-1, and columns outside 0 ... cols-1 count as inked.  So
 *     no boundary moves off the page in pass 1.  In pass 3 a wide cell
 *     without ink is scanned through the column at its end bound; when that
 *     bound is the page edge, the column there counts as inked just as an
 *     inked first column of a next cell does: the cell is split at cols,
 *     leaving a cell of zero width [cols, cols), which segmentation finds
 *     without ink.  Boundaries stay within 0 ... cols.
 *  3. Boundaries move independently, so two of them fewer than nine columns
 *     apart can meet or cross, leaving a cell of zero or negative width.
 *  4. A table without cells has no mean width: nothing is split.  A line
 *     that already holds TABLE_SIZE - 1 (399) cells has no entry for one
 *     more, and its cells are not split.
 */
#include "scan.h"

/* The rows of one line on the page, clipped to the page. */
struct band {
    unsigned char **page;
    int cols;
    int top, bottom;
};

static band line_band(unsigned char **page, int rows, int cols, int top, int bottom)
{
    return {page, cols, top < 0 ? 0 : top, bottom > rows ? rows : bottom};
}

/* Whether column x holds ink in the band; a column off the page counts as
 * inked. */
static int inked(const band &line, int x)
{
    if (x < 0 || x >= line.cols)
        return 1;
    for (int r = line.top; r < line.bottom; r++)
        if (line.page[r][x] == 1)
            return 1;
    return 0;
}

/* Pass 1 for one line: inner boundaries onto the nearest blank column. */
static void move_boundaries(const band &line, int *start, int count)
{
    for (int k = 1; k < count; k++) {
        int b = start[k];
        for (int d = 0; d <= 4; d++) {
            if (!inked(line, b - d)) {
                start[k] = b - d;
                break;
            }
            if (!inked(line, b + d)) {
                start[k] = b + d;
                break;
            }
        }
    }
}

/* The inked column that closes the longest blank run within x0 ... x1-1,
 * counted from its first to its last inked column; -1 when there is none.
 * A cell without ink is scanned from x0 through x1 itself. */
static int split_column(const band &line, int x0, int x1)
{
    int left = x0;
    for (int x = x0; x < x1; x++)
        if (inked(line, x)) {
            left = x;
            break;
        }
    int right = x1;
    for (int x = x1 - 1; x >= x0; x--)
        if (inked(line, x)) {
            right = x;
            break;
        }

    int split = -1;
    int run = 0, best = 0;
    for (int x = left; x <= right; x++) {
        if (inked(line, x)) {
            if (run > best) {
                best = run;
                split = x;
            }
            run = 0;
        } else {
            run++;
        }
    }
    return split;
}

int clearedge(unsigned char **page, int rows, int cols, int *line_count, int *line_start,
              int *cell_count, int *cell_start)
{
    int lines = *line_count;

    for (int i = 0; i < lines; i++)
        move_boundaries(line_band(page, rows, cols, line_start[i], line_start[i + 1]),
                        cell_start + i * TABLE_SIZE, cell_count[i]);

    /* A line's widths add up to its end bound less its first start, at
     * most the page width, so the sum cannot overflow. */
    int cells = 0, width_sum = 0;
    for (int i = 0; i < lines; i++) {
        int *start = cell_start + i * TABLE_SIZE;
        for (int k = 0; k < cell_count[i]; k++)
            width_sum += start[k + 1] - start[k];
        cells += cell_count[i];
    }
    if (cells == 0)
        return 0;
    int mean = width_sum / cells;
    int threshold = mean + mean / 3;

    for (int i = 0; i < lines; i++) {
        band line = line_band(page, rows, cols, line_start[i], line_start[i + 1]);
        int *start = cell_start + i * TABLE_SIZE;
        int k = 0;
        while (k < cell_count[i]) {
            int x0 = start[k], x1 = start[k + 1];
            int split = -1;
            if (x1 - x0 > threshold && cell_count[i] < TABLE_SIZE - 1)
                split = split_column(line, x0, x1);
            if (split < 0) {
                k++;
                continue;
            }
            for (int e = cell_count[i]; e > k; e--)
                start[e + 1] = start[e];
            start[k + 1] = split;
            cell_count[i]++;
            k += 2;
        }
    }
    return 0;
}
