/*
 * checkarr2 - print a cell glyph beside its reference glyph.
 *
 *   checkarr2(cells, refs, cell, ref, rows, cols)
 *
 * cells and refs are typed 3-D "unsigned char" glyph sets; glyph cells[cell]
 * and glyph refs[ref], each rows x cols (rows first), are printed side by
 * side on standard output as two boxes of text: "0" for ink (the value 1),
 * a space for anything else.  Returns 0.
 *
 * Notes:
 *  1. Each glyph row gives one line "| A | B |"; a closing line of three bars
 *     follows, so R rows print R + 1 lines.  With 24 x 24 glyphs every line
 *     is 55 characters and the bars stand in columns 0, 27 and 54.
 *  2. There is no heading line: the closing line is what separates one dump
 *     from the next.
 *  3. Indices and sizes are trusted; output is left in stdout's buffer.
 */
#include "scan.h"

/* One glyph row: "0" for ink, space for everything else. */
static void print_row(const unsigned char *row, int cols)
{
    for (int x = 0; x < cols; x++)
        putchar(row[x] == 1 ? '0' : ' ');
}

/* n spaces. */
static void print_spaces(int n)
{
    for (int i = 0; i < n; i++)
        putchar(' ');
}

int checkarr2(unsigned char ***cells, unsigned char ***refs, int cell, int ref, int rows,
              int cols)
{
    unsigned char **a = cells[cell];
    unsigned char **b = refs[ref];

    for (int r = 0; r < rows; r++) {
        fputs("| ", stdout);
        print_row(a[r], cols);
        fputs(" | ", stdout);
        print_row(b[r], cols);
        fputs(" |\n", stdout);
    }

    putchar('|');
    print_spaces(cols + 2);
    putchar('|');
    print_spaces(cols + 2);
    fputs("|\n", stdout);
    return 0;
}
