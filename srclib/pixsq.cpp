/*
 * pixsq - distance maps of a glyph set.
 *
 *   pixsq(glyphs, rows, cols, count, maps)
 *
 * glyphs is a typed 3-D "unsigned char" array [count][rows][cols]; maps is
 * a typed 3-D "short int" array of the same sizes, allocated by the caller.
 * Map element [g][y][x] becomes 0 where glyph element [g][y][x] is ink (the
 * value 1), the squared distance (drow^2 + dcol^2) to the nearest ink on the
 * first square ring around it that holds any ink, or 3000 when no ring
 * does.  Returns 0; ends the process with "Not enough memory, exit\n" when
 * its row words cannot be had.
 *
 * Notes:
 *  1. Only the value 1 is ink; 0, 2 and anything else are paper.
 *  2. The search stops at the first ring with ink and keeps the smallest
 *     distance on that ring only, so a corner of ring m (2m^2) wins over an
 *     element straight ahead on ring m + 1 ((m + 1)^2, smaller from m = 3
 *     on).  The comparison scores are built on these values: keep them.
 *  3. Rings go up to rows - 1, whatever the column count; with one row no
 *     ring is searched and paper stays at 3000.
 *  4. 3000 exceeds any real distance in a 24 x 24 glyph (at most 1058).  In
 *     a larger glyph a ring whose nearest ink lies 3000 or more away does
 *     not end the search: only a distance below the value held so far (at
 *     first 3000) is taken.
 *  5. Glyphs up to 64 columns wide (the system's are 24) are searched with
 *     each row held as the bits of one word, all elements at once.  An ink
 *     element on ring m around (j, k) lies either m rows away and g <= m
 *     columns away (top and bottom sides) or g rows and m columns away
 *     (left and right sides), at squared distance m^2 + g^2.  So with the
 *     ink rows j - m, j + m shifted g columns either way and the ink rows
 *     j - g, j + g shifted m columns either way, the bits set mark every
 *     element of row j that has ink at offset g on its ring m.  Trying
 *     m = 1, 2, ... and, within a ring, g = 0, 1, ..., m (distances in
 *     rising order), the first hit of an element is the smallest distance on
 *     its first ring with ink: the value the ring-by-ring search gives.
 *     Wider glyphs are searched ring by ring, element by element.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <bit>

#include "scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

enum { NO_INK = 3000, WORD_BITS = 64 };

typedef uint64_t Bits;

/* ---- Ring by ring, element by element --------------------------------- */

/* Lower *best to the squared distance from (j, k) to (y, x) when (y, x)
 * lies inside the glyph, holds ink and is nearer than *best. */
static void try_ink(unsigned char **glyph, int rows, int cols, int j, int k, int y, int x,
                    int *best)
{
    if (y < 0 || y >= rows || x < 0 || x >= cols || glyph[y][x] != 1)
        return;
    int d = (k - x) * (k - x) + (j - y) * (j - y);
    if (d < *best)
        *best = d;
}

/* Distance of paper element (j, k) to ink by the ring search. */
static int ring_search(unsigned char **glyph, int rows, int cols, int j, int k)
{
    int best = NO_INK;
    for (int m = 1; m < rows; m++) {
        /* Top and bottom sides, then left and right; corners come twice. */
        for (int x = k - m; x <= k + m; x++) {
            try_ink(glyph, rows, cols, j, k, j - m, x, &best);
            try_ink(glyph, rows, cols, j, k, j + m, x, &best);
        }
        for (int y = j - m; y <= j + m; y++) {
            try_ink(glyph, rows, cols, j, k, y, k - m, &best);
            try_ink(glyph, rows, cols, j, k, y, k + m, &best);
        }
        if (best < NO_INK)
            break;
    }
    return best;
}

static void map_by_elements(unsigned char **glyph, int rows, int cols, short **map)
{
    for (int j = 0; j < rows; j++)
        for (int k = 0; k < cols; k++)
            map[j][k] = (short)(glyph[j][k] == 1 ? 0 : ring_search(glyph, rows, cols, j, k));
}

/* ---- All elements of a row at once ------------------------------------ */

/* v shifted s columns towards each side, kept within `all` (the glyph's
 * columns). */
static Bits spread(Bits v, int s, Bits all)
{
    if (s >= WORD_BITS)
        return 0;
    return ((v << s) | (v >> s)) & all;
}

/* Row j of the map: paper elements (the bits of `paper`) searched ring
 * after ring, all at once.  at[y] is row y of the glyph's ink as bits, 0
 * for rows beyond the glyph.  The ink at offset up to g on ring m is
 * gathered offset by offset, so an element's first hit is at its smallest
 * offset; elements hit earlier have left `paper`. */
static void search_row(const Bits *at, int rows, int j, Bits paper, Bits all, short *map_row)
{
    for (int m = 1; m < rows && m * m < NO_INK && paper != 0; m++) {
        Bits ends = at[j - m] | at[j + m];
        Bits near = 0;
        for (int g = 0; g <= m && m * m + g * g < NO_INK && paper != 0; g++) {
            near |= spread(ends, g, all) | spread(at[j - g] | at[j + g], m, all);
            Bits hit = paper & near;
            paper &= ~hit;
            for (; hit != 0; hit &= hit - 1)
                map_row[std::countr_zero(hit)] = (short)(m * m + g * g);
        }
    }
}

/* ink holds 3 x rows words: row y of the glyph's ink at ink[rows + y], and
 * rows of no ink above and below it, so that rows j - m and j + m can be
 * read for any ring. */
static void map_by_rows(unsigned char **glyph, int rows, int cols, short **map, Bits *ink)
{
    Bits all = cols == WORD_BITS ? ~(Bits)0 : ((Bits)1 << cols) - 1;
    Bits any = 0;
    for (int y = -rows; y < 2 * rows; y++)
        ink[rows + y] = 0;
    for (int j = 0; j < rows; j++) {
        const unsigned char *in = glyph[j];
        short *out = map[j];
        Bits row = 0;
        for (int k = 0; k < cols; k++)
            row |= (Bits)(in[k] == 1) << k;
        for (int k = 0; k < cols; k++)
            out[k] = in[k] == 1 ? 0 : NO_INK;
        ink[rows + j] = row;
        any |= row;
    }
    if (any == 0)
        return;
    for (int j = 0; j < rows; j++)
        search_row(ink + rows, rows, j, ~ink[rows + j] & all, all, map[j]);
}

/* ---- All rows of a 24 x 24 glyph at once ----------------------------- */

#if defined(__x86_64__)
enum { SIDE = GLYPH_SIZE, ROW_VECTORS = GLYPH_SIZE / 8 };

/*
 * map_by_rows for a 24 x 24 glyph with AVX-512: the 24 row words stand in
 * three vectors of eight, so that each step of the search (ring m, offset
 * g, in the same order) is taken for every row at once, and the values of
 * a step go into a row with one masked store.  Rings stop at 23 as the
 * rows do; every distance within 24 x 24 is below NO_INK.  Rows are read
 * and written exactly (16 + 8 bytes, 48 bytes), never beyond their block.
 */
/* GCC 12 warns, wrongly, that the vector operations read an uninitialised
 * value: its headers pass an undefined vector as the unused merge operand. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vl"))) static void map_glyph_avx512(
    unsigned char **glyph, short **map)
{
    alignas(64) Bits at[3 * SIDE] = {};  /* no ink, the glyph's rows, no ink */
    alignas(64) short values[SIDE][32];  /* a row's values, one vector each */
    Bits any = 0;
    for (int j = 0; j < SIDE; j++) {
        const unsigned char *in = glyph[j];
        __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)in)),
            _mm_loadl_epi64((const __m128i *)(in + 16)), 1);
        __mmask32 ink = _mm256_cmpeq_epi8_mask(bytes, _mm256_set1_epi8(1));
        at[SIDE + j] = ink;
        any |= ink;
        _mm512_store_si512(values[j], _mm512_maskz_mov_epi16(~ink, _mm512_set1_epi16(NO_INK)));
    }

    if (any != 0) {
        const __m512i all = _mm512_set1_epi64((long long)(((Bits)1 << SIDE) - 1));
        __m512i paper[ROW_VECTORS], near[ROW_VECTORS];
        for (int v = 0; v < ROW_VECTORS; v++)
            paper[v] = _mm512_andnot_si512(_mm512_load_si512(at + SIDE + 8 * v), all);
        bool left = true;
        for (int m = 1; m < SIDE && left; m++) {
            __m512i ends[ROW_VECTORS];
            __m128i by_m = _mm_cvtsi32_si128(m);
            for (int v = 0; v < ROW_VECTORS; v++) {
                ends[v] = _mm512_or_si512(_mm512_loadu_si512(at + SIDE + 8 * v - m),
                                          _mm512_loadu_si512(at + SIDE + 8 * v + m));
                near[v] = _mm512_setzero_si512();
            }
            for (int g = 0; g <= m && left; g++) {
                __m128i by_g = _mm_cvtsi32_si128(g);
                __m512i value = _mm512_set1_epi16((short)(m * m + g * g));
                left = false;
                for (int v = 0; v < ROW_VECTORS; v++) {
                    __m512i sides = _mm512_or_si512(_mm512_loadu_si512(at + SIDE + 8 * v - g),
                                                    _mm512_loadu_si512(at + SIDE + 8 * v + g));
                    __m512i reach = _mm512_or_si512(
                        _mm512_or_si512(_mm512_sll_epi64(ends[v], by_g),
                                        _mm512_srl_epi64(ends[v], by_g)),
                        _mm512_or_si512(_mm512_sll_epi64(sides, by_m),
                                        _mm512_srl_epi64(sides, by_m)));
                    near[v] = _mm512_or_si512(near[v], _mm512_and_si512(reach, all));
                    __m512i hit = _mm512_and_si512(paper[v], near[v]);
                    paper[v] = _mm512_andnot_si512(hit, paper[v]);
                    __mmask8 rows_hit = _mm512_test_epi64_mask(hit, hit);
                    if (rows_hit) {
                        alignas(64) Bits hits[8];
                        _mm512_store_si512(hits, hit);
                        for (; rows_hit; rows_hit &= (__mmask8)(rows_hit - 1)) {
                            int r = std::countr_zero((unsigned)rows_hit);
                            _mm512_mask_storeu_epi16(values[8 * v + r], (__mmask32)hits[r],
                                                     value);
                        }
                    }
                    left |= _mm512_test_epi64_mask(paper[v], paper[v]) != 0;
                }
            }
        }
    }
    for (int j = 0; j < SIDE; j++)
        memcpy(map[j], values[j], SIDE * sizeof(short));
}
#pragma GCC diagnostic pop
#endif

int pixsq(unsigned char ***glyphs, int rows, int cols, int count, short ***maps)
{
    if (rows < 1 || cols < 1)
        return 0;
#if defined(__x86_64__)
    if (rows == SIDE && cols == SIDE && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
        for (int g = 0; g < count; g++)
            map_glyph_avx512(glyphs[g], maps[g]);
        return 0;
    }
#endif
    if (cols > WORD_BITS) {
        for (int g = 0; g < count; g++)
            map_by_elements(glyphs[g], rows, cols, maps[g]);
        return 0;
    }

    Bits *ink = (Bits *)malloc(3 * (size_t)rows * sizeof(Bits));
    if (ink == NULL)
        fail("Not enough memory, exit\n");
    for (int g = 0; g < count; g++)
        map_by_rows(glyphs[g], rows, cols, maps[g], ink);
    free(ink);
    return 0;
}
