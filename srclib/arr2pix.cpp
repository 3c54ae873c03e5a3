/* Placeholder until the routine is written. */
#include "scan.h"

int arr2pix(unsigned char **array, int rows, int cols, unsigned char *dst)
{
    fail("arr2pix: not built yet\n");
}
