/*
 * lumaocr.h - the entry program's own routines beside main (lumaocr.cpp),
 * for the tests and the benchmarks that call them one by one.
 */
#ifndef LUMAOCR_H
#define LUMAOCR_H

/* The shortlist rules and the usage banner. */
int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
void msg_exit(void) __attribute__((noreturn));

/*
 * A glyph set laid out for comparison: glyph g's 576 elements, row after
 * row, as ink flags (1 where the glyph holds 1, else 0) and as its distance
 * map split into low and high bytes (value = low + 256 x high), each glyph
 * one contiguous block of each; wide[g] is 1 when a map value of g exceeds
 * 255 (most maps stay below).  inks points to the glyphs' ink counts.
 */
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

/* How many CR LF pairs follow slot `slot` of the GB file. */
int line_ends_after(int slot, int line_count, const int *cell_count);

#endif
