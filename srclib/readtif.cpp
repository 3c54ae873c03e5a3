/* Placeholder until the routine is written. */
#include "scan.h"

int readtif(const char *path, unsigned char *pix)
{
    fail("readtif: not built yet\n");
}
