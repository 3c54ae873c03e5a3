/* Placeholder until the routine is written. */
#include "scan.h"

void *malloc3(const char *type, int items, int rows, int cols)
{
    fail("malloc3: not built yet\n");
}
