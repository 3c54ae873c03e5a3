/* Placeholder until the routine is written. */
#include "scan.h"

int CR2LF = 0;
int termStyle = 0;
int MAXLEN = 77;

void gb2hz(FILE *in, FILE *out)
{
    fail("gb2hz: not built yet\n");
}

void dos2gb(int first, int second, int *out_first, int *out_second)
{
    fail("dos2gb: not built yet\n");
}
