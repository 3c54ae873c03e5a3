/* Placeholder until the routine is written. */
#include "scan.h"

int normarr(unsigned char **array, int rows, int cols)
{
    fail("normarr: not built yet\n");
}
