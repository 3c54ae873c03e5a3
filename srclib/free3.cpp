/* Placeholder until the routine is written. */
#include "scan.h"

int free3(void *array, int items, int rows, int cols)
{
    fail("free3: not built yet\n");
}
