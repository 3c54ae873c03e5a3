/* Placeholder until the routine is written. */
#include "scan.h"

int setfont(const char *dir)
{
    fail("setfont: not built yet\n");
}

int convert_fill(unsigned char *record, int rows, int cols, unsigned char **a, unsigned char **b)
{
    fail("convert_fill: not built yet\n");
}
