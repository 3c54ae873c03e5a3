/* Placeholder until the routine is written. */
#include "scan.h"

int bit2arr3(const unsigned char *src, int item, int rows, int cols, unsigned char ***set)
{
    fail("bit2arr3: not built yet\n");
}
