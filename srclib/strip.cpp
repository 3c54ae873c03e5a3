/*
 * strip - crop a clean glyph to its ink box, in place.
 *
 *   strip(array, cols, rows, &width, &height)
 *
 * array is a typed 2-D "unsigned char" array of rows x cols holding 0 for
 * paper and 1 for ink; note that the column count comes before the row
 * count.  The ink box is moved to the top-left corner, every other element
 * becomes 0, and the box's width (columns) and height (rows) are stored
 * through the two pointers.  Returns 0; ends the process with "Not enough
 * memory, exit\n" when its two ink profiles cannot be had.
 *
 * Notes:
 *  1. No speck is trimmed: every inked pixel stays in the box.  Font glyphs
 *     are clean, so the font library builder crops them with this routine;
 *     page cells go through strip_clean instead.
 *  2. The ink of a line is the sum of its element values.
 *  3. An array without ink reports width 0 and height 0 and is left as it
 *     is (all zero).  No caller passes one: the font builder crops only
 *     glyphs with at least 4 ink pixels.
 *  4. The ink of every row and column is counted once, in one pass over
 *     the array, and the cuts are read from these profiles.
 *  5. The box is moved in place, row by row from the top: element
 *     (top + r, left + c) goes to (r, c), which never comes after it in
 *     row order, so every element is read before anything is written over
 *     it.  This gives what copying the box out to a zeroed work array of
 *     the array's size and back gives, without the work array.
 */
#include <stdlib.h>
#include <string.h>

#include "scan.h"

/* Empty lines before the first inked one in a profile of `lines` line
 * inks, counted from its start or, from_end, from its end.  The profile
 * holds ink. */
static int gap(const int *profile, int lines, bool from_end)
{
    int k = 0;
    while (profile[from_end ? lines - 1 - k : k] == 0)
        k++;
    return k;
}

/*
 * ink_profiles: the ink of every row (entries 0 ... rows - 1) and every
 * column (entries rows ... rows + cols - 1) of a rows x cols array, counted
 * in one pass; NULL when the array holds no ink.  The caller frees the
 * block.  Shared by strip and strip_clean.
 */
int *ink_profiles(unsigned char **array, int cols, int rows)
{
    int *row_ink = (int *)calloc((size_t)rows + (size_t)cols, sizeof(int));
    if (row_ink == NULL)
        fail("Not enough memory, exit\n");
    int *col_ink = row_ink + rows;
    int ink = 0;
    for (int r = 0; r < rows; r++) {
        int in_row = 0;
        for (int c = 0; c < cols; c++) {
            in_row += array[r][c];
            col_ink[c] += array[r][c];
        }
        row_ink[r] = in_row;
        ink += in_row;
    }
    if (ink == 0) {
        free(row_ink);
        return NULL;
    }
    return row_ink;
}

/*
 * move_box: move the width x height box at (top, left) of a rows x cols
 * array to its top-left corner and clear the rest.  Row by row from the
 * top, element (top + r, left + c) goes to (r, c), which never comes after
 * it in row order, so every element is read before it is written over.
 * Shared by strip and strip_clean.
 */
void move_box(unsigned char **array, int cols, int rows, int left, int top, int width,
              int height)
{
    for (int r = 0; r < height; r++) {
        memmove(array[r], array[top + r] + left, (size_t)width);
        memset(array[r] + width, 0, (size_t)(cols - width));
    }
    for (int r = height; r < rows; r++)
        memset(array[r], 0, (size_t)cols);
}

int strip(unsigned char **array, int cols, int rows, int *width, int *height)
{
    *width = 0;
    *height = 0;
    if (rows < 1 || cols < 1)
        return 0;
    int *row_ink = ink_profiles(array, cols, rows);
    if (row_ink == NULL)
        return 0;
    int *col_ink = row_ink + rows;

    /* Ink box: a cut is the number of empty lines before the first inked
     * line, counted from its own side. */
    int top = gap(row_ink, rows, false);
    *height = rows - top - gap(row_ink, rows, true);
    int left = gap(col_ink, cols, false);
    *width = cols - left - gap(col_ink, cols, true);
    free(row_ink);

    move_box(array, cols, rows, left, top, *width, *height);
    return 0;
}
