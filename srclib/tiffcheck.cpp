/* Placeholder until the routine is written. */
#include "scan.h"

int tiffcheck(const char *path, int rows, int cols, int bits)
{
    fail("tiffcheck: not built yet\n");
}
