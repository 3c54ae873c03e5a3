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
 * The page is read as lumaocr reads it; a failure ends the program the
 * way the library's routines end it.
 */
#include <stdio.h>
#include <stdlib.h>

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
    int rows = 0, cols = 0, bits = 1;
    tiffinfo(argv[1], &rows, &cols, &bits);
    tiffcheck(argv[1], rows, cols, bits);
    unsigned char *pixels = (unsigned char *)malloc((size_t)rows * cols * bits);
    if (pixels == NULL)
        fail("Not enough memory, exit\n");
    readtif(argv[1], pixels);
    unsigned char **page = (unsigned char **)malloc2("unsigned char", rows, cols);
    if (bits == 8)
        byte2arr2(pixels, rows, cols, page);
    else
        bit2arr2(pixels, rows, cols, page);
    normarr(page, rows, cols);

    static int line_start[TABLE_SIZE], cell_count[TABLE_SIZE];
    static int cell_start[TABLE_SIZE * TABLE_SIZE];
    int line_count = 0;
    int line_height = segment(page, rows, cols, &line_count, line_start, cell_count,
                              cell_start);

    const int widths[2] = {16, 3 * line_height / 5};
    for (int w : widths) {
        print_profile(page, rows, cols, 1, w);
        print_profile(page, rows, cols, 0, w);
    }

    printf("%d lines, height %d\n", line_count, line_height);
    int slots = 1;
    for (int i = 0; i < line_count; i++) {
        printf("line %d: rows %d to %d, cells", i, line_start[i], line_start[i + 1]);
        for (int k = 0; k <= cell_count[i] && cell_count[i] > 0; k++)
            printf(" %d", cell_start[i * TABLE_SIZE + k]);
        printf("\n");
        if (cell_count[i] > 0)
            slots += cell_count[i];
    }

    unsigned char ***glyphs = (unsigned char ***)malloc3("unsigned char", slots, 24, 24);
    unsigned char *kinds = (unsigned char *)calloc((size_t)slots, 1);
    if (kinds == NULL)
        fail("Not enough memory, exit\n");
    parse(page, line_count, line_start, cell_count, cell_start, line_height, glyphs, 24, 24,
          kinds);
    printf("kinds:");
    for (int k = 1; k < slots; k++)
        printf(" %d", kinds[k]);
    printf("\n");

    free3(glyphs, slots, 24, 24);
    free(kinds);
    free2(page, rows, cols);
    free(pixels);
    return 0;
}
