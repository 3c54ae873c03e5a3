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
 * memory, exit\n" when the work array cannot be had.
 *
 * Notes:
 *  1. No speck is trimmed: every inked pixel stays in the box.  Font glyphs
 *     are clean, so the font library builder crops them with this routine;
 *     page cells go through strip_clean instead.
 *  2. The ink of a line is the sum of its element values.
 *  3. An array without ink reports width 0 and height 0 and is left as it
 *     is (all zero).  No caller passes one: the font builder crops only
 *     glyphs with at least 4 ink pixels.
 *  4. The box is copied out to an int work array of the array's full size
 *     and the whole work array is copied back, which clears everything
 *     outside the box in the same pass.
 */
#include <stdlib.h>

#include "scan.h"

static int row_ink(unsigned char **array, int cols, int r)
{
    int ink = 0;
    for (int c = 0; c < cols; c++)
        ink += array[r][c];
    return ink;
}

static int col_ink(unsigned char **array, int rows, int c)
{
    int ink = 0;
    for (int r = 0; r < rows; r++)
        ink += array[r][c];
    return ink;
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

int strip(unsigned char **array, int cols, int rows, int *width, int *height)
{
    int top = 0;
    while (top < rows && row_ink(array, cols, top) == 0)
        top++;
    if (top == rows) {
        *width = 0;
        *height = 0;
        return 0;
    }

    int **work = zeroed_work(rows, cols);

    /* Ink box: a cut is the number of empty lines before the first inked
     * line, counted from its own side. */
    int bottom = 0;
    while (row_ink(array, cols, rows - 1 - bottom) == 0)
        bottom++;
    *height = rows - top - bottom;
    int left = 0;
    while (col_ink(array, rows, left) == 0)
        left++;
    int right = 0;
    while (col_ink(array, rows, cols - 1 - right) == 0)
        right++;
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
