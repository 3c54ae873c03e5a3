/* Placeholder until the routine is written. */
#include "scan.h"

int raw_col(unsigned char **page, int rows, int cols, int line_width, int cell_width, int *line_count, int *line_start, int *cell_count, int *cell_start)
{
    fail("raw_col: not built yet\n");
}

int min(int a, int b)
{
    fail("min: not built yet\n");
}
