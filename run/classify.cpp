/*
 * classify.cpp - the classification engine (see classify.h): glyph
 * layouts, the first-pass sums in three instruction sets, the shortlist's
 * tournament, clear_winner, the batches and choose_codes; and the
 * classification stage of the run (run.h), classify_cells, which makes a
 * page's cells ready for it.
 */
#include "classify.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "lumaocr.h"
#include "run.h"
#include "scan.h"

/* First-pass score of a reference glyph that is not a candidate: it beats
 * no shortlist entry. */
static const float NOT_A_CANDIDATE = INFINITY;

int ink_count(unsigned char **glyph)
{
    int ink = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            if (glyph[r][c] == 1)
                ink++;
    return ink;
}

GlyphLayout lay_out(unsigned char ***glyphs, short ***maps, const int *inks, int count)
{
    GlyphLayout layout;
    size_t elements = (size_t)count * GLYPH_ELEMENTS;
    layout.count = count;
    layout.inks = inks;
    layout.ink = (signed char *)allocate(elements);
    layout.map_low = (unsigned char *)allocate(elements);
    layout.map_high = (unsigned char *)allocate(elements);
    layout.wide = (unsigned char *)allocate((size_t)count);
    for (int g = 0; g < count; g++) {
        int high_bits = 0;
        for (int r = 0; r < GLYPH_SIZE; r++) {
            size_t e = (size_t)g * GLYPH_ELEMENTS + (size_t)(r * GLYPH_SIZE);
            const unsigned char *glyph_row = glyphs[g][r];
            const short *map_row = maps[g][r];
            for (int c = 0; c < GLYPH_SIZE; c++) {
                layout.ink[e + c] = glyph_row[c] == 1;
                layout.map_low[e + c] = (unsigned char)(map_row[c] & 255);
                high_bits |= map_row[c] >> 8;
            }
        }
        layout.wide[g] = high_bits != 0;
        /* The high bytes start as 0 and are only read for a wide map: the
         * others are never written, and most of the block's pages are
         * never touched. */
        if (layout.wide[g])
            for (int r = 0; r < GLYPH_SIZE; r++)
                for (int c = 0; c < GLYPH_SIZE; c++)
                    layout.map_high[(size_t)g * GLYPH_ELEMENTS + (size_t)(r * GLYPH_SIZE + c)] =
                        (unsigned char)(maps[g][r][c] >> 8);
    }
    return layout;
}

void release_layout(GlyphLayout *layout)
{
    free(layout->ink);
    free(layout->map_low);
    free(layout->map_high);
    free(layout->wide);
}

/*
 * The int sum of D(X -> Y), Y's map over X's ink: flag x value over all
 * 576 elements, a dot product of bytes that compilers turn into a few
 * vector instructions.  A map value is low + 256 x high, so the sum is the
 * low bytes' sum plus 256 times the high bytes' sum, and the high bytes
 * (all 0 unless the map is wide) are only added for a wide map.  An int
 * sum does not depend on the order of its terms: every instruction set
 * gives the same value as the element-by-element walk.
 */
static inline __attribute__((always_inline)) int ink_sum(const GlyphLayout &x, int gx,
                                                         const GlyphLayout &y, int gy)
{
    const signed char *ink = x.ink + (size_t)gx * GLYPH_ELEMENTS;
    const unsigned char *low = y.map_low + (size_t)gy * GLYPH_ELEMENTS;
    int sum = 0;
    for (int e = 0; e < GLYPH_ELEMENTS; e++)
        sum += ink[e] * low[e];
    if (y.wide[gy]) {
        const unsigned char *high = y.map_high + (size_t)gy * GLYPH_ELEMENTS;
        int high_sum = 0;
        for (int e = 0; e < GLYPH_ELEMENTS; e++)
            high_sum += ink[e] * high[e];
        sum += 256 * high_sum;
    }
    return sum;
}

/* D(X -> Y): the int sum divided by X's ink count, rounded to single
 * precision. */
static inline __attribute__((always_inline)) float directed_distance(const GlyphLayout &x,
                                                                     int gx,
                                                                     const GlyphLayout &y,
                                                                     int gy)
{
    return single((double)ink_sum(x, gx, y, gy) / (double)x.inks[gx]);
}

/*
 * The int sum of the first-pass distance of cell c to reference glyph g:
 * the glyph with more ink (the cell when both are equal) measured in the
 * other's map.  The direction follows the ink counts, which vary from
 * reference to reference without pattern, so it is chosen by selecting the
 * operands rather than by a branch.
 */
static inline __attribute__((always_inline)) int first_sum(const GlyphLayout &cells, int c,
                                                           const GlyphLayout &refs, int g)
{
    const GlyphLayout *sets[2] = {&refs, &cells};
    const int glyphs[2] = {g, c};
    int measured = cells.inks[c] >= refs.inks[g];
    return ink_sum(*sets[measured], glyphs[measured], *sets[1 - measured], glyphs[1 - measured]);
}

/*
 * First-pass scores of a cell with ink count a from its sums against
 * reference glyphs 0 ... width - 1: the square of the distance, whose
 * divisor is the ink count of the glyph measured, the larger of the two;
 * NOT_A_CANDIDATE where the smaller ink count is 5 or less.  Loops of
 * their own, element by element, so that the divisions run side by side
 * in vector instructions.
 */
static inline __attribute__((always_inline)) void first_scores_of(const int *sums, int a,
                                                                  const int *ref_inks,
                                                                  int width, float *scores)
{
    for (int g = 0; g < width; g++) {
        int b = ref_inks[g];
        int divisor = a >= b ? a : b;
        scores[g] = (float)((double)sums[g] / (double)(divisor > 0 ? divisor : 1));
    }
    /* The distances are rounded by their store and squared as read back
     * from memory behind stored_singles (scan.h): the rounding holds under
     * any optimiser and the divisions stay vectorised. */
    stored_singles(scores);
    for (int g = 0; g < width; g++)
        scores[g] = (float)((double)scores[g] * (double)scores[g]);
    for (int g = 0; g < width; g++)
        if (a <= 5 || ref_inks[g] <= 5)
            scores[g] = NOT_A_CANDIDATE;
}

/*
 * The shortlist entry that pick_smr replaces, the first position holding
 * the highest score, kept up to date by a tournament: leaf i is entry i,
 * each node holds the worse of its two children (the higher score; the
 * left child on a tie, its positions coming first), so the root holds that
 * entry.  A change of entry i replays the seven matches above its leaf
 * instead of a scan of all 100 entries.  Leaves beyond the shortlist hold
 * -1, lower than any score, and never win.
 */
struct Entry {
    float score;
    int position;
};

enum { LEAVES = 128 };

/* Node n's match: the right child wins only with a higher score. */
static inline __attribute__((always_inline)) void play(Entry *tree, int n)
{
    tree[n] = tree[2 * n + (tree[2 * n + 1].score > tree[2 * n].score)];
}

/* Entry `position` takes `score`; the winner climbs from its leaf, meeting
 * at each node the winner of the other child. */
static inline __attribute__((always_inline)) void replay(Entry *tree, int position, float score)
{
    Entry winner = {score, position};
    for (int n = LEAVES + position; n > 1; n /= 2) {
        tree[n] = winner;
        Entry other = tree[n ^ 1];
        bool other_wins = n & 1 ? other.score >= winner.score : other.score > winner.score;
        winner = other_wins ? other : winner;
    }
    tree[1] = winner;
}

/*
 * The final score of a shortlist entry holding reference glyph g with
 * first-pass score p: p squared plus the square of the distance measured
 * the other way (the glyph with less ink, the cell when both are equal, in
 * the other's map); p as it is when the smaller ink count is 5 or less.
 */
static inline __attribute__((always_inline)) float final_score(float p,
                                                               const GlyphLayout &cells,
                                                               int cell,
                                                               const GlyphLayout &refs, int g)
{
    int a = cells.inks[cell], b = refs.inks[g];
    float t;
    if (a < b && a > 5)
        t = directed_distance(cells, cell, refs, g);
    else if (b <= a && b > 5)
        t = directed_distance(refs, g, cells, cell);
    else
        return p;
    return (float)((double)p * (double)p + (double)t * (double)t);
}

/*
 * The winner of the two passes found without replaying the first pass,
 * or -1 when the scores leave it in doubt; width > SHORTLIST.
 *
 * Why it is the same winner:
 *  1. Let v be the SHORTLIST-th lowest first-pass score.  When exactly
 *     SHORTLIST scores are at most v and v is below the starting score
 *     50000, the first pass ends with exactly those references in the
 *     shortlist.  A score s <= v is refused or replaced only when all
 *     SHORTLIST entries are at most s, starting entries included; with
 *     s itself that would make more than SHORTLIST scores at most v.  So
 *     each of them enters and stays, and they fill every entry.
 *  2. Where each one stands in the shortlist only matters between equal
 *     final scores: sort_smr brings the lowest to position 0, the first of
 *     several equal ones.  A lowest final score held by one entry alone
 *     wins wherever it stands.
 */
static inline __attribute__((always_inline)) int clear_winner(const float *first_scores,
                                                              int width,
                                                              const GlyphLayout &cells,
                                                              int cell,
                                                              const GlyphLayout &refs)
{
    /* A bound a little above v, guessed from every SAMPLE_STEP-th score:
     * the references scoring at most it are gathered, and the bound is
     * doubled until they are enough, so v is among them.  The guess only
     * decides how many are gathered. */
    enum { SAMPLE_STEP = 16 };
    float values[REFERENCES];
    int sampled = 0;
    for (int g = 0; g < width; g += SAMPLE_STEP)
        values[sampled++] = first_scores[g];
    int rank = std::min(sampled * 3 * SHORTLIST / (2 * width), sampled - 1);
    std::nth_element(values, values + rank, values + sampled);
    float bound = values[rank];

    int picked[REFERENCES];
    int count;
    for (;;) {
        count = 0;
        for (int g = 0; g < width; g++) {
            picked[count] = g;
            count += first_scores[g] <= bound;
        }
        if (count >= SHORTLIST)
            break;
        if (!(bound < 50000.0f))
            return -1;
        bound = bound > 0.0f ? 2.0f * bound : 1.0f;
    }
    for (int i = 0; i < count; i++)
        values[i] = first_scores[picked[i]];
    std::nth_element(values, values + SHORTLIST - 1, values + count);
    float v = values[SHORTLIST - 1];
    if (!(v < 50000.0f))
        return -1;
    for (int i = SHORTLIST; i < count; i++)
        if (values[i] == v)
            return -1;

    float lowest = INFINITY;
    int winner = -1;
    bool shared = false;
    for (int i = 0; i < count; i++) {
        int g = picked[i];
        if (first_scores[g] > v)
            continue;
        float score = final_score(first_scores[g], cells, cell, refs, g);
        if (score < lowest) {
            lowest = score;
            winner = g;
            shared = false;
        } else if (score == lowest) {
            shared = true;
        }
    }
    return shared ? -1 : winner;
}

/*
 * The code index of one small or full cell from its first-pass scores
 * against reference glyphs 0 ... width - 1: the first pass fills the
 * shortlist, the other direction re-scores it, and the lowest final score
 * wins.  In both passes the smaller of the two ink counts must exceed 5.
 *
 * The first pass applies pick_smr's rule, a score replaces the worst entry
 * when it is strictly lower, with the worst entry taken from the
 * tournament.  A reference glyph that is not a candidate has the score
 * NOT_A_CANDIDATE, which beats no entry.  sort_smr then ranks the
 * shortlist, and the entry it brings to position 0 wins.  A search wider
 * than the shortlist first tries clear_winner, which finds the same
 * winner with far less work whenever no tie can decide it; the shortlist
 * is only filled when the passes are replayed.
 */
static inline __attribute__((always_inline)) int best_reference(const float *first_scores,
                                                                int width,
                                                                const GlyphLayout &cells,
                                                                int cell,
                                                                const GlyphLayout &refs,
                                                                float *scores,
                                                                int *candidates)
{
    if (width > SHORTLIST) {
        int winner = clear_winner(first_scores, width, cells, cell, refs);
        if (winner >= 0)
            return winner;
    }

    Entry tree[2 * LEAVES];
    for (int m = 0; m < LEAVES; m++)
        tree[LEAVES + m] = {m < SHORTLIST ? 50000.0f : -1.0f, m};
    for (int n = LEAVES - 1; n >= 1; n--)
        play(tree, n);
    for (int m = 0; m < SHORTLIST; m++) {
        scores[m] = 50000.0f;
        candidates[m] = 0;
    }

    for (int g = 0; g < width; g++)
        if (first_scores[g] < tree[1].score) {
            int worst = tree[1].position;
            scores[worst] = first_scores[g];
            candidates[worst] = g;
            replay(tree, worst, first_scores[g]);
        }

    /* Second pass, the opposite direction, over every shortlist entry. */
    for (int m = 0; m < SHORTLIST; m++)
        scores[m] = final_score(scores[m], cells, cell, refs, candidates[m]);

    sort_smr(scores, candidates, SHORTLIST);
    return candidates[0];
}

float pair_score(const GlyphLayout &cells, int cell, const GlyphLayout &refs, int g,
                 float *first)
{
    int sum = first_sum(cells, cell, refs, g);
    first_scores_of(&sum, cells.inks[cell], refs.inks + g, 1, first);
    if (*first == NOT_A_CANDIDATE)
        return NOT_A_CANDIDATE;
    return final_score(*first, cells, cell, refs, g);
}

/*
 * The first-pass sums of a batch of `size` cells (cell numbers in batch,
 * search widths in widths) into sums, REFERENCES ints a cell: reference
 * after reference, each against every cell of the batch, so that a
 * reference glyph's bytes are fetched from memory once per batch while the
 * batch's own stay in the cache.
 */
static inline __attribute__((always_inline)) void first_sums(const GlyphLayout &cells,
                                                             const int *batch,
                                                             const int *widths, int size,
                                                             const GlyphLayout &refs, int *sums)
{
    int width = 0;
    for (int q = 0; q < size; q++)
        if (widths[q] > width)
            width = widths[q];
    for (int g = 0; g < width; g++)
        for (int q = 0; q < size; q++)
            if (g < widths[q])
                sums[(size_t)q * REFERENCES + g] = first_sum(cells, batch[q], refs, g);
}

/* The scores and code index of every cell of a batch from its sums. */
static inline __attribute__((always_inline)) void rank_batch(
    const GlyphLayout &cells, const int *batch, const int *widths, int size,
    const GlyphLayout &refs, const int *sums, float *first_scores, float *scores,
    int *candidates, int *codes)
{
    for (int q = 0; q < size; q++) {
        first_scores_of(sums + (size_t)q * REFERENCES, cells.inks[batch[q]], refs.inks,
                        widths[q], first_scores);
        codes[q] = best_reference(first_scores, widths[q], cells, batch[q], refs, scores,
                                  candidates);
    }
}

/*
 * Both passes for a batch of `size` cells, their code indices into codes;
 * sums holds BATCH x REFERENCES ints and first_scores REFERENCES floats for
 * it.  The shortlist (scores, candidates) is left as the last replayed cell
 * leaves it.
 */
static inline __attribute__((always_inline)) void classify_batch_with(
    const GlyphLayout &cells, const int *batch, const int *widths, int size,
    const GlyphLayout &refs, int *sums, float *first_scores, float *scores, int *candidates,
    int *codes)
{
    first_sums(cells, batch, widths, size, refs, sums);
    rank_batch(cells, batch, widths, size, refs, sums, first_scores, scores, candidates, codes);
}

/* classify_batch_with compiled for any processor, and for processors with
 * wider vector instructions. */
void classify_batch_plain(const GlyphLayout &cells, const int *batch, const int *widths, int size,
                          const GlyphLayout &refs, int *sums, float *first_scores, float *scores,
                          int *candidates, int *codes)
{
    classify_batch_with(cells, batch, widths, size, refs, sums, first_scores, scores, candidates,
                        codes);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void classify_batch_avx2(
    const GlyphLayout &cells, const int *batch, const int *widths, int size,
    const GlyphLayout &refs, int *sums, float *first_scores, float *scores, int *candidates,
    int *codes)
{
    classify_batch_with(cells, batch, widths, size, refs, sums, first_scores, scores, candidates,
                        codes);
}

/* GCC 12 warns, wrongly, that the shuffles read an uninitialised value:
 * their headers pass an undefined vector as the unused merge operand. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
/*
 * The sums of sixteen vectors of sixteen ints, sum j in element j: the
 * vectors are added pairwise while their elements are interleaved, so that
 * 15 additions and 30 shuffles do the work of 16 separate reductions.
 */
__attribute__((target("avx512f"))) static inline __m512i add_across(const __m512i *v)
{
    __m512i quads[4];
    for (int h = 0; h < 4; h++) {
        const __m512i *u = v + 4 * h;
        __m512i p01 = _mm512_add_epi32(_mm512_unpacklo_epi32(u[0], u[1]),
                                       _mm512_unpackhi_epi32(u[0], u[1]));
        __m512i p23 = _mm512_add_epi32(_mm512_unpacklo_epi32(u[2], u[3]),
                                       _mm512_unpackhi_epi32(u[2], u[3]));
        /* Each 128-bit lane now holds a partial sum of u[0] ... u[3]. */
        quads[h] = _mm512_add_epi32(_mm512_unpacklo_epi64(p01, p23),
                                    _mm512_unpackhi_epi64(p01, p23));
    }
    const int EVEN = _MM_SHUFFLE(2, 0, 2, 0), ODD = _MM_SHUFFLE(3, 1, 3, 1);
    __m512i q01 = _mm512_add_epi32(_mm512_shuffle_i32x4(quads[0], quads[1], EVEN),
                                   _mm512_shuffle_i32x4(quads[0], quads[1], ODD));
    __m512i q23 = _mm512_add_epi32(_mm512_shuffle_i32x4(quads[2], quads[3], EVEN),
                                   _mm512_shuffle_i32x4(quads[2], quads[3], ODD));
    return _mm512_add_epi32(_mm512_shuffle_i32x4(q01, q23, EVEN),
                            _mm512_shuffle_i32x4(q01, q23, ODD));
}
#pragma GCC diagnostic pop

enum { GLYPH_VECTORS = GLYPH_ELEMENTS / 64 };

/*
 * first_sums with AVX-512 byte dot products, the reference glyph held in
 * registers: its nine 64-byte vectors of ink flags and of map low bytes
 * are loaded once and met with every cell of the batch.  The cells are
 * taken in ascending order of ink, so that those measured in the
 * reference's map (ink at least the reference's) follow those whose map
 * measures the reference, and no pair needs a branch of its own.  Every
 * pair's 64 partial sums are added across by add_across, sixteen pairs at
 * once.  The high bytes of a wide map are added afterwards, pair by pair,
 * as ink_sum adds them.  The int sums are those of first_sum.
 */
__attribute__((target("avx512f,avx512bw,avx512vnni"))) static void first_sums_vnni(
    const GlyphLayout &cells, const int *batch, const int *widths, int size,
    const GlyphLayout &refs, int *sums)
{
    int width = 0;
    int order[BATCH];
    for (int q = 0; q < size; q++) {
        if (widths[q] > width)
            width = widths[q];
        order[q] = q;
    }
    std::sort(order, order + size,
              [&](int x, int y) { return cells.inks[batch[x]] < cells.inks[batch[y]]; });

    for (int g = 0; g < width; g++) {
        const signed char *ref_ink = refs.ink + (size_t)g * GLYPH_ELEMENTS;
        const unsigned char *ref_map = refs.map_low + (size_t)g * GLYPH_ELEMENTS;
        __m512i ink[GLYPH_VECTORS], map[GLYPH_VECTORS];
        for (int k = 0; k < GLYPH_VECTORS; k++) {
            ink[k] = _mm512_loadu_si512(ref_ink + 64 * k);
            map[k] = _mm512_loadu_si512(ref_map + 64 * k);
        }
        int b = refs.inks[g];
        __m512i pair_sums[BATCH];
        int i = 0;
        for (; i < size && cells.inks[batch[order[i]]] < b; i++) {
            const unsigned char *cell_map =
                cells.map_low + (size_t)batch[order[i]] * GLYPH_ELEMENTS;
            __m512i acc[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(),
                              _mm512_setzero_si512()};
            for (int k = 0; k < GLYPH_VECTORS; k++)
                acc[k % 3] = _mm512_dpbusd_epi32(acc[k % 3],
                                                 _mm512_loadu_si512(cell_map + 64 * k), ink[k]);
            pair_sums[i] = _mm512_add_epi32(_mm512_add_epi32(acc[0], acc[1]), acc[2]);
        }
        for (; i < size; i++) {
            const signed char *cell_ink = cells.ink + (size_t)batch[order[i]] * GLYPH_ELEMENTS;
            __m512i acc[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(),
                              _mm512_setzero_si512()};
            for (int k = 0; k < GLYPH_VECTORS; k++)
                acc[k % 3] = _mm512_dpbusd_epi32(acc[k % 3], map[k],
                                                 _mm512_loadu_si512(cell_ink + 64 * k));
            pair_sums[i] = _mm512_add_epi32(_mm512_add_epi32(acc[0], acc[1]), acc[2]);
        }
        for (; i < BATCH; i++)
            pair_sums[i] = _mm512_setzero_si512();
        int low[BATCH];
        _mm512_storeu_si512(low, add_across(pair_sums));

        for (i = 0; i < size; i++) {
            int q = order[i], c = batch[q];
            int sum = low[i];
            if (cells.inks[c] < b ? cells.wide[c] : refs.wide[g])
                sum = first_sum(cells, c, refs, g);
            sums[(size_t)q * REFERENCES + g] = sum;
        }
    }
}

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void classify_batch_vnni(
    const GlyphLayout &cells, const int *batch, const int *widths, int size,
    const GlyphLayout &refs, int *sums, float *first_scores, float *scores, int *candidates,
    int *codes)
{
    first_sums_vnni(cells, batch, widths, size, refs, sums);
    rank_batch(cells, batch, widths, size, refs, sums, first_scores, scores, candidates, codes);
}
#endif

/*
 * classify_batch: classify_batch_with in the form compiled for the widest
 * vector instructions the processor has (AVX-512 with its byte dot
 * products, AVX2, or none).  The sums are ints and the floating-point
 * steps are the same in every form, so every form gives the same codes.
 */
void classify_batch(const GlyphLayout &cells, const int *batch, const int *widths, int size,
                    const GlyphLayout &refs, int *sums, float *first_scores, float *scores,
                    int *candidates, int *codes)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw")) {
        classify_batch_vnni(cells, batch, widths, size, refs, sums, first_scores, scores,
                            candidates, codes);
        return;
    }
    if (__builtin_cpu_supports("avx2")) {
        classify_batch_avx2(cells, batch, widths, size, refs, sums, first_scores, scores,
                            candidates, codes);
        return;
    }
#endif
    classify_batch_plain(cells, batch, widths, size, refs, sums, first_scores, scores,
                         candidates, codes);
}

/* A hash of a glyph's 576 ink flags, taken eight at a time. */
static uint64_t glyph_hash(const signed char *ink)
{
    uint64_t hash = 0;
    for (int e = 0; e < GLYPH_ELEMENTS; e += 8) {
        uint64_t word;
        memcpy(&word, ink + e, sizeof word);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
        hash ^= hash >> 29;
    }
    return hash;
}

/*
 * For every cell slot of kind 3 or 4, the first slot of the same kind whose
 * glyph has the same ink, into model (the slot itself when no earlier one
 * has; other slots get themselves too).  A cell's code depends on nothing
 * but its ink and its kind, which sets the search width, so such cells
 * share one classification; a page holds its frequent characters many
 * times over, and after cropping and scaling to 24 x 24 most of their
 * cells are alike to the element.  Glyphs are found by their hash and
 * compared in full.
 */
static void find_models(const unsigned char *kinds, int slots, const GlyphLayout &cells,
                        int *model)
{
    size_t capacity = 1;
    while (capacity < 2 * (size_t)slots)
        capacity *= 2;
    int *table = (int *)allocate(capacity * sizeof(int));
    for (size_t i = 0; i < capacity; i++)
        table[i] = -1;
    for (int k = 0; k < slots; k++) {
        model[k] = k;
        if (kinds[k] != CELL_SMALL && kinds[k] != CELL_FULL)
            continue;
        const signed char *ink = cells.ink + (size_t)k * GLYPH_ELEMENTS;
        size_t i = (size_t)(glyph_hash(ink) + kinds[k]) & (capacity - 1);
        for (;; i = (i + 1) & (capacity - 1)) {
            int other = table[i];
            if (other < 0) {
                table[i] = k;
                break;
            }
            if (kinds[other] == kinds[k] &&
                memcmp(cells.ink + (size_t)other * GLYPH_ELEMENTS, ink, GLYPH_ELEMENTS) == 0) {
                model[k] = other;
                break;
            }
        }
    }
    free(table);
}

/* A batch of cells waiting for classify_batch, all of one search width. */
struct Batch {
    int size;
    int width;
    int cells[BATCH];
};

/* Classify the cells of a batch and empty it. */
static void run_batch(Batch *batch, const GlyphLayout &cells, const GlyphLayout &refs, int *sums,
                      float *first_scores, float *scores, int *candidates, int *codes)
{
    if (batch->size == 0)
        return;
    int widths[BATCH], found[BATCH];
    for (int q = 0; q < batch->size; q++)
        widths[q] = batch->width;
    classify_batch(cells, batch->cells, widths, batch->size, refs, sums, first_scores, scores,
                   candidates, found);
    for (int q = 0; q < batch->size; q++)
        codes[batch->cells[q]] = found[q];
    batch->size = 0;
}

/*
 * The code index of every cell slot of kind 1 ... 4 into codes: the fixed
 * codes of flat and tall cells, the best reference glyph for small cells
 * (among the first 17) and full cells (among all).  Each distinct small or
 * full cell is classified once, BATCH cells of one kind at a time; its
 * copies take its code.
 */
void choose_codes(const unsigned char *kinds, int slots, const GlyphLayout &cells,
                  const GlyphLayout &refs, float *scores, int *candidates, int *codes)
{
    int *sums = (int *)allocate((size_t)BATCH * REFERENCES * sizeof(int));
    float *first_scores = (float *)allocate((size_t)REFERENCES * sizeof(float));
    int *model = (int *)allocate((size_t)slots * sizeof(int));
    find_models(kinds, slots, cells, model);
    Batch small = {0, SMALL_SEARCH, {}}, full = {0, REFERENCES, {}};
    for (int k = 0; k < slots; k++) {
        if (kinds[k] == CELL_FLAT)
            codes[k] = FLAT_CODE;
        else if (kinds[k] == CELL_TALL)
            codes[k] = TALL_CODE;
        else if ((kinds[k] == CELL_SMALL || kinds[k] == CELL_FULL) && model[k] == k) {
            Batch *batch = kinds[k] == CELL_SMALL ? &small : &full;
            batch->cells[batch->size++] = k;
            if (batch->size == BATCH)
                run_batch(batch, cells, refs, sums, first_scores, scores, candidates, codes);
        }
    }
    run_batch(&small, cells, refs, sums, first_scores, scores, candidates, codes);
    run_batch(&full, cells, refs, sums, first_scores, scores, candidates, codes);
    for (int k = 0; k < slots; k++)
        if (kinds[k] == CELL_SMALL || kinds[k] == CELL_FULL)
            codes[k] = codes[model[k]];
    free(sums);
    free(first_scores);
    free(model);
}

void classify_cells(Page *page, const References &refs, Reading *reading)
{
    /* A vertical page's cells were cut from the turned page: each is turned
     * back upright, as the references stand. */
    int slots = page->slots;
    if (page->style == 2) {
        unsigned char **scratch = (unsigned char **)malloc2("unsigned char", 24, 24);
        for (int k = 0; k < slots; k++) {
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    scratch[r][q] = page->cells[k][23 - q][r];
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    page->cells[k][r][q] = scratch[r][q];
        }
        free2(scratch, 24, 24);
    }

    /* Ink, distance maps, layout, then a code index for every cell. */
    reading->slots = slots;
    reading->inks = (int *)allocate((size_t)slots * sizeof(int));
    for (int k = 0; k < slots; k++)
        reading->inks[k] = ink_count(page->cells[k]);
    reading->maps = (short ***)malloc3("short int", slots, 24, 24);
    pixsq(page->cells, 24, 24, slots, reading->maps);
    reading->layout = lay_out(page->cells, reading->maps, reading->inks, slots);
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    reading->codes = (int *)allocate((size_t)slots * sizeof(int));
    choose_codes(page->kinds, slots, reading->layout, refs.layout, scores, candidates,
                 reading->codes);
}

void release_reading(Reading *reading)
{
    free(reading->inks);
    free3(reading->maps, reading->slots, 24, 24);
    if (reading->layout.ink)
        release_layout(&reading->layout);
    free(reading->codes);
    *reading = Reading{};
}
