/* Placeholder until the routine is written. */
#include "scan.h"

int checkarr2(unsigned char ***cells, unsigned char ***refs, int cell, int ref, int rows, int cols)
{
    fail("checkarr2: not built yet\n");
}
