/*
 * lumaocr.h - the entry program's own routines beside main (lumaocr.cpp):
 * the shortlist rules that the classification engine applies and the
 * usage banner.
 */
#ifndef LUMAOCR_H
#define LUMAOCR_H

/* pick_smr: candidate enters the shortlist of length entries if its score
 * beats the worst one.  sort_smr: the shortlist by ascending score. */
int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
/* The usage banner, then exit with status -1. */
void msg_exit(void) __attribute__((noreturn));

#endif
