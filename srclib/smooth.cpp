/* Placeholder until the routine is written. */
#include "scan.h"

int smooth(float *profile, int n, int w)
{
    fail("smooth: not built yet\n");
}

int REALFT(float *data, int h, int sign)
{
    fail("REALFT: not built yet\n");
}

int FOUR1(float *data, int nn, int sign)
{
    fail("FOUR1: not built yet\n");
}
