/* Placeholder until the routine is written. */
#include "scan.h"

int combo(unsigned char **array, int cols, int rows, unsigned char **dst, int dst_cols, int dst_rows)
{
    fail("combo: not built yet\n");
}
