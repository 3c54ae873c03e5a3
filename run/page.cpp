/*
 * page.cpp - the page analysis stage (see run.h): a TIFF page in, its
 * line table and every cell's 24 x 24 glyph and kind out, handed to
 * classify_cells as a Page.
 *
 * Every block is stored in the Page as soon as it is allocated, so that
 * release_page frees what a failure left behind (the page fuzzer turns
 * failures into jumps back to its harness).
 */
#include <stdlib.h>

#include "run.h"
#include "scan.h"

void analyse_page(const char *input, int style, Page *page)
{
    /* Pixels, ink and paper. */
    int rows = 0, cols = 0, bits = 1;
    tiffinfo(input, &rows, &cols, &bits);
    tiffcheck(input, rows, cols, bits);
    page->rows = rows;
    page->cols = cols;
    page->bits = bits;
    page->style = style;
    page->pixels = (unsigned char *)allocate((size_t)rows * (size_t)cols * (size_t)bits);
    readtif(input, page->pixels);
    page->bitmap = (unsigned char **)malloc2("unsigned char", rows, cols);
    if (bits == 8)
        byte2arr2(page->pixels, rows, cols, page->bitmap);
    else if (bits == 1)
        bit2arr2(page->pixels, rows, cols, page->bitmap);
    normarr(page->bitmap, rows, cols);

    /* A vertical page is turned a quarter turn anticlockwise, so that its
     * columns, read right to left, become lines read top to bottom. */
    unsigned char **work = page->bitmap;
    int work_rows = rows, work_cols = cols;
    if (style == 2) {
        page->turned = (unsigned char **)malloc2("unsigned char", cols, rows);
        for (int i = 0; i < cols; i++)
            for (int j = 0; j < rows; j++)
                page->turned[i][j] = page->bitmap[j][cols - 1 - i];
        work = page->turned;
        work_rows = cols;
        work_cols = rows;
    } else if (style != 1) {
        fail("Invalid printing style, type lumaocr for help\n");
    }

    /* Two passes of line finding, then cell edge clearing.  A page on
     * which the first pass finds no line has no cells. */
    page->line_start = (int *)allocate(TABLE_SIZE * sizeof(int));
    page->cell_count = (int *)allocate(TABLE_SIZE * sizeof(int));
    page->cell_start = (int *)allocate((size_t)TABLE_SIZE * TABLE_SIZE * sizeof(int));
    page->line_height = segment(work, work_rows, work_cols, &page->line_count, page->line_start,
                                page->cell_count, page->cell_start);

    /* Every cell's glyph and kind. */
    int slots = 1;
    for (int i = 0; i < page->line_count; i++)
        if (page->cell_count[i] > 0)
            slots += page->cell_count[i];
    page->cells = (unsigned char ***)malloc3("unsigned char", slots, 24, 24);
    page->slots = slots;
    page->kinds = (unsigned char *)allocate((size_t)slots);
    parse(work, page->line_count, page->line_start, page->cell_count, page->cell_start,
          page->line_height, page->cells, 24, 24, page->kinds);

    /* On the turned page a flat mark stands tall and a tall one lies flat. */
    if (style == 2)
        for (int k = 0; k < slots; k++)
            if (page->kinds[k] == CELL_FLAT || page->kinds[k] == CELL_TALL)
                page->kinds[k] = page->kinds[k] == CELL_FLAT ? CELL_TALL : CELL_FLAT;
}

void release_page(Page *page)
{
    free(page->pixels);
    free2(page->bitmap, page->rows, page->cols);
    free2(page->turned, page->cols, page->rows);
    free(page->line_start);
    free(page->cell_count);
    free(page->cell_start);
    free3(page->cells, page->slots, 24, 24);
    free(page->kinds);
    *page = Page{};
}
