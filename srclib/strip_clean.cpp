/* Placeholder until the routine is written. */
#include "scan.h"

int strip_clean(unsigned char **array, int cols, int rows, int *width, int *height)
{
    fail("strip_clean: not built yet\n");
}
