/* Placeholder until the routine is written. */
#include "scan.h"

int parse(unsigned char **page, int line_count, int *line_start, int *cell_count, int *cell_start, int line_height, unsigned char ***glyphs, int glyph_rows, int glyph_cols, unsigned char *kinds)
{
    fail("parse: not built yet\n");
}

void zeroit(unsigned char **buffer)
{
    fail("zeroit: not built yet\n");
}
