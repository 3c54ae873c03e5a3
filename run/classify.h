/*
 * classify.h - the classification engine: a code index for every cell of
 * a page, from the cells' 24 x 24 glyphs and the reference glyphs, both
 * with their distance maps (pixsq).
 *
 * A cell is compared one way with every reference it may match to fill a
 * shortlist of the SHORTLIST best (pick_smr's rule), the shortlist is
 * scored again both ways and ranked (sort_smr), and the first entry wins.
 * The engine does that in a faster form with the same result: glyphs laid
 * out as bytes for vector instructions, the first pass for BATCH cells at
 * a time, the shortlist's worst entry kept by a tournament, a winner that
 * no tie can change found without filling the shortlist (clear_winner),
 * and every distinct glyph of a page classified once.  tests/reference.h
 * holds the plain form the tests compare it with.
 *
 * It hands the code indices to the text writer (run.h), which turns them
 * into GB codes through the reference library's tables.
 */
#ifndef LUMAOCR_CLASSIFY_H
#define LUMAOCR_CLASSIFY_H

#include "scan.h"

/* The reference set: 281 symbols, then 4414 characters from record 846 of
 * the typeface library.  Fixed code indices: the first 17 are the only
 * glyphs a small cell is compared with; flat and tall cells get one code
 * each. */
enum {
    SYMBOLS = 281,
    REFERENCES = 4695,
    LEADING_RECORDS = 846,
    SMALL_SEARCH = 17,
    TALL_CODE = 204,
    FLAT_CODE = 3503,
    SHORTLIST = 100,
    BATCH = 16,             /* cells classified together, see classify_batch */
    GLYPH_ELEMENTS = GLYPH_SIZE * GLYPH_SIZE
};

/* Ink elements (value 1) of a 24 x 24 glyph. */
int ink_count(unsigned char **glyph);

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
 * AVX-512 (byte dot products).  The code indices of `size` cells (cell
 * numbers in batch, search widths in widths) into codes; sums holds
 * BATCH x REFERENCES ints and first_scores REFERENCES floats, scores and
 * candidates SHORTLIST entries. */
typedef void Classifier(const GlyphLayout &cells, const int *batch, const int *widths, int size,
                        const GlyphLayout &refs, int *sums, float *first_scores, float *scores,
                        int *candidates, int *codes);
Classifier classify_batch, classify_batch_plain;
#if defined(__x86_64__)
Classifier classify_batch_avx2, classify_batch_vnni;
#endif

/* The scores of cell `cell` against reference g as the classification
 * forms them: the first-pass score into *first, the final score (the one
 * the shortlist is ranked by) returned; both INFINITY when the smaller ink
 * count is 5 or less.  A reference whose first-pass score is not below
 * the shortlist's starting 50000 never enters it.  For studies of the
 * references, which score many pairs once and choose among them. */
float pair_score(const GlyphLayout &cells, int cell, const GlyphLayout &refs, int g,
                 float *first);

/* The code index of every cell slot (kinds CELL_BLANK ... CELL_FULL) into
 * codes: fixed codes for flat and tall cells, the best reference among the
 * first SMALL_SEARCH for small cells and among all for full cells. */
void choose_codes(const unsigned char *kinds, int slots, const GlyphLayout &cells,
                  const GlyphLayout &refs, float *scores, int *candidates, int *codes);

#endif
