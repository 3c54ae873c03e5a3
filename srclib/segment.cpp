/*
 * segment - the line table of a working page: lines, then the cells of
 * every line.
 *
 *   segment(page, rows, cols, line_count, line_start, cell_count, cell_start)
 *
 * page is a typed 2-D array of rows x cols (rows before columns) holding 1
 * for ink.  Fills the line table as raw_col does (cell_start holds
 * TABLE_SIZE ints a line) and returns the typical line height, the span of
 * the first pass's line starts over their number.
 *
 * Notes:
 *  1. Two passes of raw_col: the first smooths both profiles with width 16;
 *     the second with three fifths of the typical line height the first
 *     measured.  clearedge then moves the inner cell boundaries of the
 *     second pass's table onto blank columns and splits wide cells.
 *  2. A page on which the first pass finds no line keeps that empty table:
 *     no second pass, no clearing, and a typical height of 0.
 */
#include "scan.h"

int segment(unsigned char **page, int rows, int cols, int *line_count, int *line_start,
            int *cell_count, int *cell_start)
{
    *line_count = 0;
    raw_col(page, rows, cols, 16, 16, line_count, line_start, cell_count, cell_start);
    if (*line_count == 0)
        return 0;
    int line_height = (line_start[*line_count - 1] - line_start[0]) / *line_count;
    int width = 3 * line_height / 5;
    raw_col(page, rows, cols, width, width, line_count, line_start, cell_count, cell_start);
    clearedge(page, rows, cols, line_count, line_start, cell_count, cell_start);
    return line_height;
}
