/*
 * strip_clean - crop a page cell to its ink box, trimming specks, in place.
 *
 *   strip_clean(array, cols, rows, &width, &height)
 *
 * array is a typed 2-D "unsigned char" array of rows x cols holding 0 for
 * paper and 1 for ink; note that the column count comes before the row
 * count.  The box is moved to the top-left corner, every other element
 * becomes 0, and the box's width (columns) and height (rows) are stored
 * through the two pointers.  Returns 0; ends the process with "Not enough
 * memory, exit\n" when the work array cannot be had.
 *
 * Notes:
 *  1. Speck trim: on each side, a little ink (a running total of at most 4
 *     pixels from the side's first inked line) that an empty line separates
 *     from the rest is cut away with the empty lines around it.  The cut
 *     goes through the last empty line met before the total exceeds 4, so
 *     a first inked line of 5 or more pixels trims nothing, and a speck
 *     that touches the character stays.
 *  2. All four cuts are worked out on the array as it came in; no side sees
 *     another side's trim.  A column kept by the left and right cuts may
 *     therefore hold ink only in rows that the top or bottom trim removed,
 *     and the box then has an empty border column (likewise across).
 *  3. The trims of two opposite sides can cross, when all ink along one
 *     direction is small specks parted by empty lines (two dots one above
 *     the other): the box would have no rows (or no columns).  On such an
 *     axis the speck trim is dropped and the plain ink-box cuts are used,
 *     so a cell with ink always has a width and a height of at least 1;
 *     the other axis keeps its trims.
 *  4. An array without ink reports width 0 and height 0 and is left as it
 *     is (all zero).  No caller passes one: segmentation crops only cells
 *     with at least 6 ink pixels.
 */
#include <stdlib.h>

#include "scan.h"

/* The four sides; lines are numbered from 0 at each side inwards. */
enum side { TOP, BOTTOM, LEFT, RIGHT };

static int line_ink(unsigned char **array, int cols, int rows, enum side side, int k)
{
    int ink = 0;
    if (side == TOP || side == BOTTOM) {
        int r = side == TOP ? k : rows - 1 - k;
        for (int c = 0; c < cols; c++)
            ink += array[r][c];
    } else {
        int c = side == LEFT ? k : cols - 1 - k;
        for (int r = 0; r < rows; r++)
            ink += array[r][c];
    }
    return ink;
}

/* The cut of one side: its gap (stored through plain, the cut of a crop
 * without trim) enlarged by the speck trim.  The array holds ink. */
static int trimmed_cut(unsigned char **array, int cols, int rows, enum side side,
                       int *plain)
{
    int lines = side == TOP || side == BOTTOM ? rows : cols;
    int gap = 0;
    while (line_ink(array, cols, rows, side, gap) == 0)
        gap++;
    *plain = gap;

    int total = line_ink(array, cols, rows, side, gap);
    int extra = 0;
    if (total <= 4)
        for (int k = gap + 1; k < lines; k++) {
            int ink = line_ink(array, cols, rows, side, k);
            total += ink;
            if (total > 4)
                break;
            if (ink == 0)
                extra = k - gap + 1;
        }
    return gap + extra;
}

/* A rows x cols array of ints laid out as a typed 2-D array, all zero. */
static int **zeroed_work(int rows, int cols)
{
    int **work = (int **)malloc((size_t)rows * sizeof(int *));
    if (work == NULL)
        fail("Not enough memory, exit\n");
    for (int r = 0; r < rows; r++) {
        work[r] = (int *)malloc((size_t)cols * sizeof(int));
        if (work[r] == NULL)
            fail("Not enough memory, exit\n");
    }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            work[r][c] = 0;
    return work;
}

int strip_clean(unsigned char **array, int cols, int rows, int *width, int *height)
{
    int inked = 0;
    while (inked < rows && line_ink(array, cols, rows, TOP, inked) == 0)
        inked++;
    if (inked == rows) {
        *width = 0;
        *height = 0;
        return 0;
    }

    int **work = zeroed_work(rows, cols);

    int top_gap, bottom_gap, left_gap, right_gap;
    int top = trimmed_cut(array, cols, rows, TOP, &top_gap);
    int bottom = trimmed_cut(array, cols, rows, BOTTOM, &bottom_gap);
    int left = trimmed_cut(array, cols, rows, LEFT, &left_gap);
    int right = trimmed_cut(array, cols, rows, RIGHT, &right_gap);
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

    for (int r = 0; r < *height; r++)
        for (int c = 0; c < *width; c++)
            work[r][c] = array[top + r][left + c];
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            array[r][c] = (unsigned char)work[r][c];

    free2(work, rows, cols);
    return 0;
}
