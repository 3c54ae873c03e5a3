/* Placeholder until the routine is written. */
#include "scan.h"

int byte2arr2(const unsigned char *src, int rows, int cols, unsigned char **array)
{
    fail("byte2arr2: not built yet\n");
}
