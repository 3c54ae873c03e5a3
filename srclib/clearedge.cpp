/* Placeholder until the routine is written. */
#include "scan.h"

int clearedge(unsigned char **page, int rows, int cols, int *line_count, int *line_start, int *cell_count, int *cell_start)
{
    fail("clearedge: not built yet\n");
}
