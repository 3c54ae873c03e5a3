/* Placeholder until the routine is written. */
#include "scan.h"

int pixsq(unsigned char ***glyphs, int rows, int cols, int count, short ***maps)
{
    fail("pixsq: not built yet\n");
}
