/*
 * raw_col - find the text lines of a page and the character cells of each
 * line by smoothed projection profiles; min - the smaller of two ints.
 *
 *   raw_col(page, rows, cols, line_width, cell_width,
 *           line_count, line_start, cell_count, cell_start)
 *   min(a, b)
 *
 * page is a rows x cols page array (rows before cols), ink where a pixel is
 * exactly 1.  line_width and cell_width are the smoothing widths of the row
 * profile and of the column profiles.  The line table is filled:
 * *line_count = L; line_start[0 ... L-1] the first row of each line and
 * line_start[L] the end bound; cell_count[0 ... TABLE_SIZE-1] (0 past L);
 * for line i, cell_start[i * TABLE_SIZE + k] the first column of cell k and
 * entry cell_count[i] the end bound.  Returns 0; a work area that cannot be
 * had prints "Not enough memory, exit\n" and ends the process with status -1
 * (smooth may end it with "MMAX TOO SMALL\n").
 *
 * Notes:
 *  1. A line starts at row j when the smoothed row profile rises from j to
 *     j+1 by more than 0.5 after having fallen by more than 0.5 from one row
 *     to the next (or before any start).  The comparisons are made in
 *     double on the single-precision values, so a rise of exactly 0.5 starts
 *     nothing.  Cells start the same way on the column profile of the line's
 *     rows, with no margin: any strict rise after a strict fall.
 *  2. The end bounds are capped at the last start + CELL_MAX (105), the
 *     largest line height and cell width that segmentation accepts, and at
 *     the page edge.
 *  3. The table never overflows: at most TABLE_SIZE - 1 (399) lines and
 *     399 cells a line are recorded, further starts are dropped, and the end
 *     bound is still formed after the last recorded start.
 *  4. Starts strictly increase and lie on 0 ... rows-2 (cols-2): the last
 *     position of a profile only ever ends a compared pair.  Entries past
 *     those written keep what they held.
 */
#include <stdlib.h>

#include "scan.h"

int min(int a, int b)
{
    return a < b ? a : b;
}

/* A zeroed block of count elements of size bytes, never a null pointer. */
static void *zeroed(int count, size_t size)
{
    void *block = calloc(count > 0 ? (size_t)count : 1, size);
    if (block == NULL)
        fail("Not enough memory, exit\n");
    return block;
}

/* Row starts where the smoothed profile s[0 ... n-1] climbs out of a
 * valley by more than 0.5 a row; returns how many were stored in start. */
static int find_lines(const float *s, int n, int *start)
{
    int count = 0;
    int falling = 1;
    for (int j = 0; j + 1 < n; j++) {
        if ((double)s[j] < (double)s[j + 1] - 0.5 && falling) {
            if (count < TABLE_SIZE - 1)
                start[count++] = j;
            falling = 0;
        }
        if ((double)s[j] - 0.5 > (double)s[j + 1])
            falling = 1;
    }
    return count;
}

/* Column starts where the smoothed profile t[0 ... n-1] climbs strictly
 * after a strict drop; returns how many were stored in start. */
static int find_cells(const float *t, int n, int *start)
{
    int count = 0;
    int falling = 1;
    for (int x = 0; x + 1 < n; x++) {
        if (t[x] < t[x + 1] && falling) {
            if (count < TABLE_SIZE - 1)
                start[count++] = x;
            falling = 0;
        }
        if (t[x] > t[x + 1])
            falling = 1;
    }
    return count;
}

int raw_col(unsigned char **page, int rows, int cols, int line_width, int cell_width,
            int *line_count, int *line_start, int *cell_count, int *cell_start)
{
    int *row_ink = (int *)zeroed(rows, sizeof(int));
    int *col_ink = (int *)zeroed(cols, sizeof(int));
    float *profile = (float *)zeroed(rows > cols ? rows : cols, sizeof(float));

    /* Lines, from the row profile. */
    /* Each row is read through a pointer of its own and counted in a local
     * sum, so that the counting loops run over whole vectors of bytes. */
    for (int r = 0; r < rows; r++) {
        const unsigned char *row = page[r];
        int ink = 0;
        for (int x = 0; x < cols; x++)
            ink += row[x] == 1;
        row_ink[r] = ink;
    }
    for (int r = 0; r < rows; r++)
        profile[r] = (float)row_ink[r];
    smooth(profile, rows, line_width);
    int lines = find_lines(profile, rows, line_start);
    if (lines >= 1)
        line_start[lines] = min(rows, line_start[lines - 1] + CELL_MAX);
    *line_count = lines;

    /* Cells of every line, from the column profile of its rows. */
    for (int i = 0; i < TABLE_SIZE; i++)
        cell_count[i] = 0;
    for (int i = 0; i < lines; i++) {
        int *start = cell_start + i * TABLE_SIZE;
        for (int x = 0; x < cols; x++)
            col_ink[x] = 0;
        for (int r = line_start[i]; r < line_start[i + 1]; r++) {
            const unsigned char *row = page[r];
            for (int x = 0; x < cols; x++)
                col_ink[x] += row[x] == 1;
        }
        for (int x = 0; x < cols; x++)
            profile[x] = (float)col_ink[x];
        smooth(profile, cols, cell_width);
        int cells = find_cells(profile, cols, start);
        if (cells >= 1)
            start[cells] = min(cols, start[cells - 1] + CELL_MAX);
        cell_count[i] = cells;
    }

    free(row_ink);
    free(col_ink);
    free(profile);
    return 0;
}
