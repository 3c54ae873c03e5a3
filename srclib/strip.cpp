/* Placeholder until the routine is written. */
#include "scan.h"

int strip(unsigned char **array, int cols, int rows, int *width, int *height)
{
    fail("strip: not built yet\n");
}
