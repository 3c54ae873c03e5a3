/*
 * page_layout - print what page analysis makes of a horizontal page, for
 * comparing builds of the library made with different compiler options.
 *
 *   page_layout PAGE.tif
 *
 * Prints, as text: the smoothed row and column ink profiles of the whole
 * page at the two widths segmentation uses (16 and three fifths of the
 * line height), every value as the hex digits of its single-precision
 * bits; then the line table that segment makes (each line's first row,
 * its end bound and its cell starts) and the kind parse gives every cell.
 * Two builds that follow the same rounding rules print the same bytes.
 * The page is read and cut up by lumaocr's page analysis stage
 * (analyse_page, compiled into each build); a failure ends the program the
 * way the library's routines end it.
 */
#include <stdio.h>
#include <stdlib.h>

#include "run.h"
#include "scan.h"

/* The ink counts of the page's rows (by_rows) or columns, smoothed with
 * width w, printed one line a profile. */
static void print_profile(unsigned char **page, int rows, int cols, int by_rows, int w)
{
    int n = by_rows ? rows : cols;
    float *profile = (float *)calloc((size_t)n, sizeof(float));
    if (profile == NULL)
        fail("Not enough memory, exit\n");
    for (int r = 0; r < rows; r++)
        for (int x = 0; x < cols; x++)
            profile[by_rows ? r : x] += page[r][x] == 1;
    smooth(profile, n, w);
    printf("%s profile, width %d:", by_rows ? "row" : "column", w);
    for (int i = 0; i < n; i++) {
        union {
            float value;
            unsigned bits;
        } u = {profile[i]};
        printf(" %08x", u.bits);
    }
    printf("\n");
    free(profile);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: page_layout PAGE.tif\n");
        return 2;
    }
    Page page;
    analyse_page(argv[1], 1, &page);

    const int widths[2] = {16, 3 * page.line_height / 5};
    for (int w : widths) {
        print_profile(page.bitmap, page.rows, page.cols, 1, w);
        print_profile(page.bitmap, page.rows, page.cols, 0, w);
    }

    printf("%d lines, height %d\n", page.line_count, page.line_height);
    for (int i = 0; i < page.line_count; i++) {
        printf("line %d: rows %d to %d, cells", i, page.line_start[i], page.line_start[i + 1]);
        for (int k = 0; k <= page.cell_count[i] && page.cell_count[i] > 0; k++)
            printf(" %d", page.cell_start[i * TABLE_SIZE + k]);
        printf("\n");
    }
    printf("kinds:");
    for (int k = 1; k < page.slots; k++)
        printf(" %d", page.kinds[k]);
    printf("\n");
    release_page(&page);
    return 0;
}
