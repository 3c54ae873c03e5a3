/* The entry program's own routines, compiled into the tests from
 * lumaocr.cpp (tests/entry.cpp) with its main renamed lumaocr_main. */
#ifndef LUMAOCR_TEST_ENTRY_H
#define LUMAOCR_TEST_ENTRY_H

int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
int best_reference(unsigned char **cell, short **cell_map, int cell_ink, int width,
                   unsigned char ***refs, short ***ref_maps, const int *ref_inks,
                   float *scores, int *candidates);
int line_ends_after(int slot, int line_count, const int *cell_count);
int lumaocr_main(int argc, char **argv);

#endif
