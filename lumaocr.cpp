/*
 * lumaocr - optical character recognition of printed Chinese.
 *
 *   lumaocr setup                        build the five typeface libraries
 *   lumaocr input font style [check]     recognise one TIFF page
 *
 * main is the run, stage after stage: start-up, reference library, page
 * analysis, classification and output.  It owns every buffer of the run and
 * releases them all before it returns; every failure prints one line and
 * ends the process with status -1 (the usage banner for a wrong command
 * line).  The recogniser writes input.gb (GB 2312, CR LF line ends) and
 * input.hz (the same text in HZ).
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "lumaocr.h"
#include "scan.h"

/* Reference set: 281 symbols, then 4414 characters from record 846 of the
 * typeface library.  Fixed code indices: the first 17 are the only glyphs a
 * small cell is compared with; flat and tall cells get one code each. */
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

/* First-pass score of a reference glyph that is not a candidate: it beats
 * no shortlist entry. */
static const float NOT_A_CANDIDATE = INFINITY;

/* Cell kinds, as segmentation sets them. */
enum { BLANK = 0, FLAT = 1, TALL = 2, SMALL = 3, FULL = 4 };


/*
 * The usage banner: an empty line, the 23 framed lines and an empty line on
 * standard output, then exit with status -1.
 */
void msg_exit(void)
{
    printf("\n");
    printf("*---------------------------------------------------------*\n");
    printf("|              WELCOME TO LUMA CHINESE OCR                |\n");
    printf("|                                                         |\n");
    printf("|            .----------.      ___________                |\n");
    printf("|           /  ( o )  ( o ) --|  -- --- - |  ~~>  GB + HZ |\n");
    printf("|          |     '----'       |  --- -- --|               |\n");
    printf("|           \\_  scan  _/      |  - ---- --|               |\n");
    printf("|             '------'        '-----------'               |\n");
    printf("|                                                         |\n");
    printf("| If it's first time you use lumaocr, setup fonts by:     |\n");
    printf("|        lumaocr setup                                    |\n");
    printf("|                                                         |\n");
    printf("| Otherwise, usage:                                       |\n");
    printf("|        lumaocr input font style [check]                 |\n");
    printf("|                                                         |\n");
    printf("| Where: input - input tiff file name                     |\n");
    printf("|        font  - font name, which is one of these:        |\n");
    printf("|                kai, fangsong, song, hei, or fan         |\n");
    printf("|        style - printing style, 1-horizontal, 2-vertical |\n");
    printf("|        check - dump fonts on screen to check(optional)  |\n");
    printf("|                                                         |\n");
    printf("| For example: lumaocr myfile.tif song 1                  |\n");
    printf("*---------------------------------------------------------*\n\n");
    exit(-1);
}

/*
 * pick_smr: put candidate into the shortlist of length entries if its score
 * beats the worst one.  The worst is the first position holding the highest
 * score; an equal score does not enter.  Ties decide the output, so both
 * comparisons stay strict.
 */
int pick_smr(float *scores, float score, int *candidates, int candidate, int length)
{
    int worst = 0;
    for (int i = 0; i < length; i++)
        if (scores[i] > scores[worst])
            worst = i;
    if (score < scores[worst]) {
        scores[worst] = score;
        candidates[worst] = candidate;
    }
    return 0;
}

/*
 * sort_smr: exchange sort of the shortlist by ascending score, each
 * candidate moving with its score.  Among the lowest scores the entry that
 * stood first ends at position 0.
 */
int sort_smr(float *scores, int *candidates, int length)
{
    for (int i = 0; i < length; i++)
        for (int j = i; j < length; j++)
            if (scores[i] > scores[j]) {
                float score = scores[i];
                scores[i] = scores[j];
                scores[j] = score;
                int candidate = candidates[i];
                candidates[i] = candidates[j];
                candidates[j] = candidate;
            }
    return 0;
}

/* argv[0] up to and including its last '/', or "" when it has none. */
static std::string program_directory(const char *program)
{
    const char *slash = strrchr(program, '/');
    return slash ? std::string(program, (size_t)(slash - program + 1)) : std::string();
}

/* The typeface library of a font argument, NULL for an unknown name. */
static const char *typeface_library(const char *font)
{
    static const char *const names[][2] = {
        {"kai", "fonts/luma24.alib"},  {"fangsong", "fonts/luma24.blib"},
        {"song", "fonts/luma24.clib"}, {"hei", "fonts/luma24.dlib"},
        {"fan", "fonts/luma24.flib"},
    };
    for (const auto &name : names)
        if (strcmp(font, name[0]) == 0)
            return name[1];
    return NULL;
}

/* The style argument as a decimal integer: leading blanks, a sign, digits;
 * the rest is ignored, no digits give 0. */
static int read_style(const char *text)
{
    long value = strtol(text, NULL, 10);
    if (value > 1000000 || value < -1000000)
        return 0;
    return (int)value;
}

/* Read count bytes or fail naming the file: a short font file or GB table
 * must not leave records repeated or codes unset. */
static void read_exactly(void *buffer, size_t count, FILE *file, const std::string &path)
{
    if (fread(buffer, 1, count, file) != count)
        fail("Error: File %s is too short\n", path.c_str());
}

static void *allocate(size_t bytes)
{
    void *block = calloc(bytes > 0 ? bytes : 1, 1);
    if (!block)
        fail("Not enough memory, exit\n");
    return block;
}

/* Ink elements of a 24 x 24 glyph. */
static int ink_count(unsigned char **glyph)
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
        if (kinds[k] != SMALL && kinds[k] != FULL)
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
        if (kinds[k] == FLAT)
            codes[k] = FLAT_CODE;
        else if (kinds[k] == TALL)
            codes[k] = TALL_CODE;
        else if ((kinds[k] == SMALL || kinds[k] == FULL) && model[k] == k) {
            Batch *batch = kinds[k] == SMALL ? &small : &full;
            batch->cells[batch->size++] = k;
            if (batch->size == BATCH)
                run_batch(batch, cells, refs, sums, first_scores, scores, candidates, codes);
        }
    }
    run_batch(&small, cells, refs, sums, first_scores, scores, candidates, codes);
    run_batch(&full, cells, refs, sums, first_scores, scores, candidates, codes);
    for (int k = 0; k < slots; k++)
        if (kinds[k] == SMALL || kinds[k] == FULL)
            codes[k] = codes[model[k]];
    free(sums);
    free(first_scores);
    free(model);
}

/*
 * How many CR LF pairs follow slot `slot` of the GB file: one for every
 * line whose running cell sum equals the slot.  Cells are numbered from 1,
 * so the sum after line i is the number of its last cell; a line without
 * cells ends at the same slot as the line before it.
 */
int line_ends_after(int slot, int line_count, const int *cell_count)
{
    int ends = 0, sum = 0;
    for (int i = 0; i < line_count; i++) {
        sum += cell_count[i];
        if (sum == slot)
            ends++;
    }
    return ends;
}

/* Write bytes to the GB file or fail naming it. */
static void write_bytes(const void *bytes, size_t count, FILE *file, const std::string &path)
{
    if (fwrite(bytes, 1, count, file) != count)
        fail("Error: Cannot write %s!\n", path.c_str());
}

int main(int argc, char **argv)
{
    /* ---- Start-up: command line, page header, font files ---- */
    std::string dir = program_directory(argv[0] ? argv[0] : "");
    if (argc == 2) {
        if (strcmp(argv[1], "setup") != 0)
            msg_exit();
        setfont(dir.c_str());
        return 0;
    }
    if (argc != 4 && argc != 5)
        msg_exit();
    const char *library = typeface_library(argv[2]);
    if (!library)
        msg_exit();
    const char *input = argv[1];
    bool has_fourth = argc == 5;
    bool check = has_fourth && strcmp(argv[4], "check") == 0;

    int rows = 0, cols = 0, bits = 1;
    tiffinfo(input, &rows, &cols, &bits);
    tiffcheck(input, rows, cols, bits);

    std::string symbol_path = dir + "fonts/luma24.symb";
    FILE *symbol_font = fopen(symbol_path.c_str(), "rb");
    if (!symbol_font)
        fail("Error: Cannot find font file %s\n", symbol_path.c_str());
    std::string library_path = dir + library;
    FILE *typeface = fopen(library_path.c_str(), "rb");
    if (!typeface)
        fail("Error: Cannot find font file %s\n", library_path.c_str());
    printf("LUMAOCR is initializing font and image ...\n");
    int style = read_style(argv[3]);

    float *scores = (float *)allocate(SHORTLIST * sizeof(float));
    int *candidates = (int *)allocate(SHORTLIST * sizeof(int));
    unsigned char *record = (unsigned char *)allocate(4 * RECORD_BYTES);

    /* ---- Reference library: glyphs, ink, distance maps, GB codes ---- */
    unsigned char ***refs = (unsigned char ***)malloc3("unsigned char", REFERENCES, 24, 24);
    short ***ref_maps = (short ***)malloc3("short int", REFERENCES, 24, 24);
    unsigned char **scratch = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (int k = 0; k < SYMBOLS; k++) {
        read_exactly(record, RECORD_BYTES, symbol_font, symbol_path);
        bit2arr3(record, k, 24, 24, refs);
    }
    if (fseek(typeface, (long)LEADING_RECORDS * RECORD_BYTES, SEEK_SET) != 0)
        fail("Error: File %s is too short\n", library_path.c_str());
    for (int k = SYMBOLS; k < REFERENCES; k++) {
        read_exactly(record, RECORD_BYTES, typeface, library_path);
        bit2arr3(record, k, 24, 24, refs);
    }
    fclose(symbol_font);
    fclose(typeface);
    static int ref_inks[REFERENCES];
    for (int k = 0; k < REFERENCES; k++)
        ref_inks[k] = ink_count(refs[k]);
    pixsq(refs, 24, 24, REFERENCES, ref_maps);
    GlyphLayout ref_layout = lay_out(refs, ref_maps, ref_inks, REFERENCES);

    std::string gb1_path = dir + "fonts/luma24.gb1";
    std::string gb2_path = dir + "fonts/luma24.gb2";
    FILE *gb1 = fopen(gb1_path.c_str(), "rb");
    FILE *gb2 = fopen(gb2_path.c_str(), "rb");
    if (!gb1 || !gb2)
        fail("Error: Cannot open Guo Biao dictionary!\n");
    unsigned char *codes = (unsigned char *)allocate(2 * REFERENCES);
    read_exactly(codes, 2 * SYMBOLS, gb1, gb1_path);
    read_exactly(codes + 2 * SYMBOLS, 2 * (REFERENCES - SYMBOLS), gb2, gb2_path);
    fclose(gb1);
    fclose(gb2);

    /* ---- Page analysis: pixels, ink and paper, lines, cells, glyphs ---- */
    /* The page is checked again: the file may have changed while the fonts
     * loaded, and readtif trusts the check to keep within the buffer. */
    tiffinfo(input, &rows, &cols, &bits);
    tiffcheck(input, rows, cols, bits);
    unsigned char *pixels = (unsigned char *)allocate((size_t)rows * (size_t)cols * (size_t)bits);
    readtif(input, pixels);
    unsigned char **page = (unsigned char **)malloc2("unsigned char", rows, cols);
    if (bits == 8)
        byte2arr2(pixels, rows, cols, page);
    else if (bits == 1)
        bit2arr2(pixels, rows, cols, page);
    normarr(page, rows, cols);

    /* A vertical page is turned a quarter turn anticlockwise, so that its
     * columns, read right to left, become lines read top to bottom. */
    unsigned char **turned = NULL;
    unsigned char **work = page;
    int work_rows = rows, work_cols = cols;
    if (style == 2) {
        turned = (unsigned char **)malloc2("unsigned char", cols, rows);
        for (int i = 0; i < cols; i++)
            for (int j = 0; j < rows; j++)
                turned[i][j] = page[j][cols - 1 - i];
        work = turned;
        work_rows = cols;
        work_cols = rows;
    } else if (style != 1) {
        fail("Invalid printing style, type lumaocr for help\n");
    }

    /* Two passes of line finding, then cell edge clearing.  A page on
     * which the first pass finds no line has no cells. */
    static int line_start[TABLE_SIZE], cell_count[TABLE_SIZE];
    static int cell_start[TABLE_SIZE * TABLE_SIZE];
    int line_count = 0;
    int line_height = segment(work, work_rows, work_cols, &line_count, line_start, cell_count,
                              cell_start);

    int slots = 1;
    for (int i = 0; i < line_count; i++)
        if (cell_count[i] > 0)
            slots += cell_count[i];
    unsigned char ***cells = (unsigned char ***)malloc3("unsigned char", slots, 24, 24);
    short ***cell_maps = (short ***)malloc3("short int", slots, 24, 24);
    int *cell_inks = (int *)allocate((size_t)slots * sizeof(int));
    unsigned char *kinds = (unsigned char *)allocate((size_t)slots);
    parse(work, line_count, line_start, cell_count, cell_start, line_height, cells, 24, 24,
          kinds);

    /* On the turned page a flat mark stands tall and a tall one lies flat. */
    if (style == 2)
        for (int k = 0; k < slots; k++)
            if (kinds[k] == FLAT || kinds[k] == TALL)
                kinds[k] = kinds[k] == FLAT ? TALL : FLAT;

    /* ---- Classification and output ---- */
    if (style == 2)
        for (int k = 0; k < slots; k++) {
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    scratch[r][q] = cells[k][23 - q][r];
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    cells[k][r][q] = scratch[r][q];
        }
    for (int k = 0; k < slots; k++)
        cell_inks[k] = ink_count(cells[k]);
    pixsq(cells, 24, 24, slots, cell_maps);
    GlyphLayout cell_layout = lay_out(cells, cell_maps, cell_inks, slots);

    if (!has_fourth)
        printf("LUMAOCR is scanning image, will create Guo Biao and HZ files ...\n");
    std::string gb_path = std::string(input) + ".gb";
    FILE *gb = fopen(gb_path.c_str(), "wb");
    if (!gb)
        fail("Error: Cannot open %s!\n", gb_path.c_str());
    int *chosen = (int *)allocate((size_t)slots * sizeof(int));
    choose_codes(kinds, slots, cell_layout, ref_layout, scores, candidates, chosen);
    for (int k = 0; k < slots; k++) {
        if (kinds[k] != BLANK) {
            if (check)
                checkarr2(cells, refs, k, chosen[k], 24, 24);
            write_bytes(codes + 2 * chosen[k], 2, gb, gb_path);
        }
        for (int ends = line_ends_after(k, line_count, cell_count); ends > 0; ends--)
            write_bytes("\r\n", 2, gb, gb_path);
    }
    if (fclose(gb) != 0)
        fail("Error: Cannot write %s!\n", gb_path.c_str());

    gb = fopen(gb_path.c_str(), "rb");
    if (!gb)
        fail("Error: Cannot open %s!\n", gb_path.c_str());
    std::string hz_path = std::string(input) + ".hz";
    FILE *hz = fopen(hz_path.c_str(), "wb");
    if (!hz)
        fail("Error: Cannot open %s!\n", hz_path.c_str());
    gb2hz(gb, hz);
    fclose(gb);
    if (ferror(hz) || fclose(hz) != 0)
        fail("Error: Cannot write %s!\n", hz_path.c_str());
    printf("LUMAOCR created Guo Bio File: %s%s !\n", input, ".gb");
    printf("LUMAOCR created HZ File: %s%s !\n", input, ".hz");

    free(scores);
    free(candidates);
    free(record);
    free3(refs, REFERENCES, 24, 24);
    free3(ref_maps, REFERENCES, 24, 24);
    release_layout(&ref_layout);
    free2(scratch, 24, 24);
    free(codes);
    free(pixels);
    free2(page, rows, cols);
    free3(cells, slots, 24, 24);
    free3(cell_maps, slots, 24, 24);
    release_layout(&cell_layout);
    free(chosen);
    free(cell_inks);
    free(kinds);
    free2(turned, cols, rows);
    return 0;
}
