/* The entry program's own routines, compiled into the tests from
 * lumaocr.cpp (tests/entry.cpp) with its main renamed lumaocr_main. */
#ifndef LUMAOCR_TEST_ENTRY_H
#define LUMAOCR_TEST_ENTRY_H

int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
void msg_exit(void);
int lumaocr_main(int argc, char **argv);

#endif
