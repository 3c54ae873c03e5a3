/* Placeholder until the routine is written. */
#include "scan.h"

void *malloc2(const char *type, int rows, int cols)
{
    fail("malloc2: not built yet\n");
}
