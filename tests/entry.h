/* The entry program's own routines, compiled into the tests from
 * lumaocr.cpp (tests/entry.cpp) with its main renamed lumaocr_main. */
#ifndef LUMAOCR_TEST_ENTRY_H
#define LUMAOCR_TEST_ENTRY_H

int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
/* A glyph set laid out for comparison (the same definition as in
 * lumaocr.cpp). */
struct GlyphLayout {
    int count;
    const int *inks;
    signed char *ink;
    unsigned char *map_low;
    unsigned char *map_high;
    unsigned char *wide;
};
GlyphLayout lay_out(unsigned char ***glyphs, short ***maps, const int *inks, int count);
void release_layout(GlyphLayout *layout);
/* classify_batch and the forms it chooses from: for any processor, AVX2,
 * AVX-512 (byte dot products). */
typedef void Classifier(const GlyphLayout &cells, const int *batch, const int *widths, int size,
                        const GlyphLayout &refs, int *sums, float *first_scores, float *scores,
                        int *candidates, int *codes);
Classifier classify_batch, classify_batch_plain;
#if defined(__x86_64__)
Classifier classify_batch_avx2, classify_batch_vnni;
#endif
/* The code index of every cell slot (kinds 0 blank, 1 flat, 2 tall, 3 small,
 * 4 full) into codes. */
void choose_codes(const unsigned char *kinds, int slots, const GlyphLayout &cells,
                  const GlyphLayout &refs, float *scores, int *candidates, int *codes);
int line_ends_after(int slot, int line_count, const int *cell_count);
int lumaocr_main(int argc, char **argv);

#endif
