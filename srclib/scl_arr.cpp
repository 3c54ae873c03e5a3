/* Placeholder until the routine is written. */
#include "scan.h"

int scl_arr(unsigned char **src, int width, int height, unsigned char **dst, int dst_cols, int dst_rows)
{
    fail("scl_arr: not built yet\n");
}

int xiaogb(int a, int b)
{
    fail("xiaogb: not built yet\n");
}
