/*
 * parse     - cut every cell of the line table out of the page, give it
 *             a kind and store its scaled glyph.
 * cell_kind - the kind of a cell with ink, from its cropped box.
 * zeroit    - clear the 105 x 105 cell buffer.
 *
 *   parse(page, line_count, line_start, cell_count, cell_start, line_height,
 *         glyphs, glyph_rows, glyph_cols, kinds)
 *   cell_kind(width, height, line_height)
 *   zeroit(buffer)
 *
 * page is the 0/1 page as a typed 2-D "unsigned char" array (the turned
 * page for vertical text).  Line i covers rows line_start[i] up to
 * line_start[i + 1]; its cell j covers columns cell_start[i * TABLE_SIZE + j]
 * up to the next entry.  line_height is the typical line height M.  glyphs
 * is a typed 3-D "unsigned char" array of glyph_rows x glyph_cols items
 * (rows before columns here) and kinds a byte per item; both have one slot
 * per cell plus slot 0.  Returns 0; allocation failures end the process in
 * the allocating routines.
 *
 * Notes:
 *  1. Cells are numbered from 1 in table order, running on across lines,
 *     and every cell takes its number whatever becomes of it, so the
 *     numbers stay in step with the line table that places the line ends.
 *     Slot 0 is never written.
 *  2. A line over 105 rows high or a cell over 105 columns wide does not fit
 *     the cell buffer: it is skipped with "Skip sample that is too big\n"
 *     (once per cell) and is blank.  Exactly 105 fits.
 *  3. Kinds, tried in this order on the cropped box of w columns by h rows
 *     (integer quotients): blank under 6 ink pixels in the whole cell
 *     before cropping; flat when w / h >= 3; tall when h / w >= 4; small
 *     when w and h are both below M / 2; full otherwise.  With M below 2 no
 *     cell is small.
 *  4. Only cells of kinds 1 to 4 get a glyph; blank cells keep the zeros
 *     the caller allocated.  A cell whose end bound is not beyond its start
 *     copies nothing and is blank.
 *  5. strip_clean reports a width and height of at least 1 for any cell
 *     with ink (where speck trims cross it keeps the plain ink box on that
 *     axis), so the kind rules never divide by zero and the scaler always
 *     gets a box.
 */
#include <stdio.h>
#include <string.h>

#include "scan.h"

void zeroit(unsigned char **buffer)
{
    for (int r = 0; r < CELL_MAX; r++)
        memset(buffer[r], 0, CELL_MAX);
}

/* Copy the cell's rows top .. bottom - 1 and columns left .. right - 1 of the
 * page into the top-left of the buffer; returns the number of ink (1)
 * elements copied. */
static int copy_cell(unsigned char **page, int top, int bottom, int left, int right,
                     unsigned char **buffer)
{
    int ink = 0;
    for (int r = top; r < bottom; r++) {
        const unsigned char *from = page[r] + left;
        unsigned char *to = buffer[r - top];
        for (int x = 0; x < right - left; x++) {
            to[x] = from[x];
            ink += from[x] == 1;
        }
    }
    return ink;
}

/* Kind of a cell with enough ink, from its cropped box (note 3). */
int cell_kind(int width, int height, int line_height)
{
    if (width / height >= 3)
        return CELL_FLAT;
    if (height / width >= 4)
        return CELL_TALL;
    if (width < line_height / 2 && height < line_height / 2)
        return CELL_SMALL;
    return CELL_FULL;
}

int parse(unsigned char **page, int line_count, int *line_start, int *cell_count,
          int *cell_start, int line_height, unsigned char ***glyphs, int glyph_rows,
          int glyph_cols, unsigned char *kinds)
{
    unsigned char **buffer = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", glyph_rows, glyph_cols);

    int number = 0;
    for (int i = 0; i < line_count; i++) {
        int top = line_start[i];
        int bottom = line_start[i + 1];
        const int *bounds = cell_start + i * TABLE_SIZE;
        for (int j = 0; j < cell_count[i]; j++) {
            number++;
            int left = bounds[j];
            int right = bounds[j + 1];
            if (bottom - top > CELL_MAX || right - left > CELL_MAX) {
                printf("Skip sample that is too big\n");
                kinds[number] = CELL_BLANK;
                continue;
            }

            zeroit(buffer);
            if (copy_cell(page, top, bottom, left, right, buffer) < CELL_MIN_INK) {
                kinds[number] = CELL_BLANK;
                continue;
            }

            int width, height;
            strip_clean(buffer, CELL_MAX, CELL_MAX, &width, &height);
            kinds[number] = (unsigned char)cell_kind(width, height, line_height);
            scl_arr(buffer, width, height, glyph, glyph_cols, glyph_rows);
            for (int r = 0; r < glyph_rows; r++)
                memcpy(glyphs[number][r], glyph[r], (size_t)glyph_cols);
        }
    }

    free2(buffer, CELL_MAX, CELL_MAX);
    free2(glyph, glyph_rows, glyph_cols);
    return 0;
}
