/* Placeholder until the routine is written. */
#include "scan.h"

int free2(void *array, int rows, int cols)
{
    fail("free2: not built yet\n");
}
