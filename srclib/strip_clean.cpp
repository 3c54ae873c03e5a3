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
 * memory, exit\n" when its two ink profiles cannot be had.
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
 *  5. The ink of every row and column is counted once, in one pass over
 *     the array, and the four sides read their lines from these profiles.
 *  6. The box is moved in place, row by row from the top: element
 *     (top + r, left + c) goes to (r, c), which never comes after it in
 *     row order, so every element is read before anything is written over
 *     it.  This gives what copying the box out to a zeroed work array of
 *     the array's size and back gives, without the work array.
 */
#include <stdlib.h>
#include <string.h>

#include "scan.h"

/* The cut of one side of a profile of `lines` line inks, whose lines are
 * counted from its start or, from_end, from its end: the side's gap
 * (stored through plain, the cut of a crop without trim) enlarged by the
 * speck trim.  The profile holds ink. */
static int trimmed_cut(const int *profile, int lines, bool from_end, int *plain)
{
    auto ink = [&](int k) { return profile[from_end ? lines - 1 - k : k]; };
    int gap = 0;
    while (ink(gap) == 0)
        gap++;
    *plain = gap;

    int total = ink(gap);
    int extra = 0;
    if (total <= 4)
        for (int k = gap + 1; k < lines; k++) {
            total += ink(k);
            if (total > 4)
                break;
            if (ink(k) == 0)
                extra = k - gap + 1;
        }
    return gap + extra;
}

int strip_clean(unsigned char **array, int cols, int rows, int *width, int *height)
{
    *width = 0;
    *height = 0;
    if (rows < 1 || cols < 1)
        return 0;
    int *row_ink = ink_profiles(array, cols, rows);
    if (row_ink == NULL)
        return 0;
    int *col_ink = row_ink + rows;

    int top_gap, bottom_gap, left_gap, right_gap;
    int top = trimmed_cut(row_ink, rows, false, &top_gap);
    int bottom = trimmed_cut(row_ink, rows, true, &bottom_gap);
    int left = trimmed_cut(col_ink, cols, false, &left_gap);
    int right = trimmed_cut(col_ink, cols, true, &right_gap);
    free(row_ink);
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

    move_box(array, cols, rows, left, top, *width, *height);
    return 0;
}
