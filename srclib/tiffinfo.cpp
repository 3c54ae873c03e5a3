/* Placeholder until the routine is written. */
#include "scan.h"

int tiffinfo(const char *path, int *rows, int *cols, int *bits)
{
    fail("tiffinfo: not built yet\n");
}

int fread_inv4(unsigned int *dst, int size, int count, FILE *stream)
{
    fail("fread_inv4: not built yet\n");
}

int fread_inv2(unsigned short *dst, int size, int count, FILE *stream)
{
    fail("fread_inv2: not built yet\n");
}
