/* Placeholder until the routine is written. */
#include "scan.h"

int bit2arr2(const unsigned char *src, int rows, int cols, unsigned char **array)
{
    fail("bit2arr2: not built yet\n");
}
