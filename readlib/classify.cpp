/*
 * classify.cpp - a glyph's features -> its likeliest characters.
 *
 *   classify_project      features to the discriminant space
 *   classify_scores       shortlist and quadratic discriminant scores
 *   classify_confidences  scores to characters with probabilities
 *   classify_glyphs       the whole run on glyph images, many at once
 *   classify_glyph        the same on one
 *
 * Takes the feature vector of features.cpp (and, when the line is known,
 * the glyph's place in it) and a loaded model (model.cpp); hands on the
 * best characters, each with the probability that it is the right one.
 * The run:
 *   1. project the features onto the model's discriminant axes;
 *   2. first shortlist: the first_list prototypes nearest by the leading
 *      `coarse` axes, in 1-byte integers (every prototype is looked at
 *      here, so this is the loop that has to be fast: only those under a
 *      bound taken from a sample of them are kept, never sorted);
 *   3. second shortlist: of those, the `shortlist` nearest by all axes,
 *      cut to the SCORED_AT_LEAST nearest and any others within
 *      NEAR_RATIO of the nearest one's squared distance;
 *   4. each scored by the modified quadratic discriminant (squared
 *      distances along the prototype's principal axes over their
 *      variances, the rest of the distance over one residual variance, the
 *      log determinant), plus the Gaussian score of the place, counted
 *      PLACE_WEIGHT times;
 *   5. softmax of the scores at the fitted temperature; the prototypes of
 *      one character (a simplified character and its traditional forms)
 *      are added together.
 * Ties are broken by prototype index, so the same glyph always gives the
 * same candidates.
 *
 * Speed.  The inner loops run on eight lanes at once (GCC's vector
 * extension: eight running sums, added in a fixed order at the end),
 * over several rows at once, each row with its own sums;
 * target_clones builds the projection and the scoring, with the loops
 * inlined, once more for AVX2 and picks that form at load time where the
 * processor has it.  The coarse distances are integers, computed by
 * AVX-512's byte dot products, or AVX2 eight rows at a time, where the
 * processor has them (chosen once, at the first glyph), else plainly: the
 * same integers every way.  The shortlists' rows, scattered over the
 * model, are fetched ahead.  Glyphs classified together (the segments of
 * a line) share the passes over the projection and the coarse table,
 * which one glyph alone reads from the far caches: each part of a table
 * serves every glyph while it is near.  Each glyph's sums are added as
 * they are when it is alone, so its candidates are the same bits.  Floating-point contraction is off and the
 * lane order is the source's, so both forms give the same bits.
 */
#include <float.h>
#include <stdint.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "read.h"

namespace {

/*
 * How many times the place's score counts beside the shape's.  Both are
 * Gaussian scores (-2 log likelihood), but the shape's is summed over the
 * discriminant dimensions, where the Gaussians are far surer than they
 * are right (the softmax's fitted temperature is about 16), and a shape a
 * few tens nearer outweighed a place several deviations off: the rings of
 * 。 (trained 0.28 +- 0.09 of the line's em high) and o (0.55 +- 0.11)
 * are one shape, and a 。 of 0.21 em whose ring stood 33 nearer the
 * trained o's than the trained 。's was read as o, the place's 22 in
 * favour of 。 notwithstanding (AR PL SungtiL GB at 36 px: every 。 of
 * bench/classify's page in that face).  Counted twice, the classifier
 * reads 94 of the 9000 cells of bench/classify's pages in lumaocr's
 * typefaces wrong instead of 169 (。 no longer o); on the trained
 * faces' glyphs with their lines (20 to 64 px, clean, blurred, speckled)
 * the marks read wrong go from 11.8 to 9.0 % clean, letters and digits
 * from 19.7 to 18.0 %, hanzi stay at 0.05 %; bench/read's 84 pages 4.41
 * -> 4.39 % (strict).  Three times
 * read those pages better still (71) but bench/read's pages of 24 to 32 px
 * worse (1.38 -> 1.50 %: Latin letters of a kai face cut apart, rn for
 * m).  The trainer fits the temperature with the line on these weighted
 * scores (16.3; 16 with the place counted once).
 */
const float PLACE_WEIGHT = 2.0f;

/* How many of a prototype's principal axes are taken at once in the
 * quadratic discriminant (the trainer's ten in two goes). */
const int AXES_AT_ONCE = 5;

const int LANES = 8;

/* Eight lanes as one value: GCC and Clang build the arithmetic on it as
 * vector instructions (two SSE registers, or one AVX register in the
 * AVX2 form), lane by lane, in the order written. */
#pragma GCC diagnostic ignored "-Wpsabi"  /* the helpers below are internal and inlined: no ABI to keep */
typedef float Lanes __attribute__((vector_size(LANES * sizeof(float))));
typedef int8_t ByteLanes __attribute__((vector_size(LANES * sizeof(int8_t))));
typedef int16_t ShortLanes __attribute__((vector_size(LANES * sizeof(int16_t))));

inline Lanes load(const float *p)
{
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes load(const int8_t *p)
{
    ByteLanes v;
    memcpy(&v, p, sizeof v);
    /* Through 2-byte integers: straight to floats (or to 4-byte
     * integers), GCC converts the bytes one at a time. */
    return __builtin_convertvector(__builtin_convertvector(v, ShortLanes), Lanes);
}

/* The lanes added in a fixed order. */
inline float sum(const Lanes &v)
{
    return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

/* The helpers below are inlined into the functions that call them, which
 * are built in both forms: a call through the form picker for every
 * prototype would cost more than the loop it runs. */
#define READ_INLINE inline __attribute__((always_inline))

/*
 * The sums of rows[r][i] * x[i] over n, for R rows at once.  Each row
 * keeps its own eight lanes, added as one row alone would add them, so
 * the sums do not depend on how many rows go together; the rows go
 * together so that the multiplications of one wait on no other's (one
 * row's running sum is a chain of additions, each waiting for the last).
 * A row is floats or 1-byte integers.
 */
template <int R, typename T> READ_INLINE void dots(const T *const *rows, const float *x, int n, float *out)
{
    Lanes total[R] = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        Lanes xi = load(x + i);
        for (int r = 0; r < R; r++)
            total[r] += load(rows[r] + i) * xi;
    }
    for (int l = 0; i + l < n; l++)
        for (int r = 0; r < R; r++)
            total[r][l] += (float)rows[r][i + l] * x[i + l];
    for (int r = 0; r < R; r++)
        out[r] = sum(total[r]);
}

/* dots of count rows, R at a time (the last few one at a time): out[k]
 * is the sum for row(k). */
template <int R, typename Row> READ_INLINE void dots_each(int count, Row row, const float *x, int n, float *out)
{
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(row(0))>>;
    int k = 0;
    for (; k + R <= count; k += R) {
        const T *rows[R];
        for (int r = 0; r < R; r++)
            rows[r] = row(k + r);
        dots<R>(rows, x, n, out + k);
    }
    for (; k < count; k++) {
        const T *one = row(k);
        dots<1>(&one, x, n, out + k);
    }
}

/* The sums of (x[i] - rows[r][i])^2 over n floats, for R rows at once,
 * each as one row alone would give it. */
template <int R> READ_INLINE void distances(const float *const *rows, const float *x, int n, float *out)
{
    Lanes total[R] = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        Lanes xi = load(x + i);
        for (int r = 0; r < R; r++) {
            Lanes d = xi - load(rows[r] + i);
            total[r] += d * d;
        }
    }
    for (int l = 0; i + l < n; l++)
        for (int r = 0; r < R; r++) {
            float d = x[i + l] - rows[r][i + l];
            total[r][l] += d * d;
        }
    for (int r = 0; r < R; r++)
        out[r] = sum(total[r]);
}

/* Squared integer distance of q to one row m of n. */
READ_INLINE int32_t coarse_distance(const int16_t *q, const int8_t *m, int n)
{
    int32_t total = 0;
    for (int i = 0; i < n; i++) {
        int16_t d = (int16_t)(q[i] - m[i]);
        total += (int32_t)d * d;
    }
    return total;
}

/*
 * The first list: the k prototypes nearest to q by the coarse integers,
 * ties going to the lower index.  Prototypes are offered in index order
 * and kept while their distance is below the bound; when 2k are kept, the
 * k smallest (distance, index) pairs stay and the largest of them sets
 * the bound (a later prototype of the same distance has the higher index,
 * so it cannot enter).  What is left at the end, cut to the k smallest,
 * is the first list, whatever order the distances were computed in.
 */
/*
 * A (distance, index) pair as one number, the distance's 32 bits above
 * the index, so that comparing the numbers compares the pairs: the
 * selections below then compare once instead of twice.  The distances
 * are never negative, integers or finite floats, and the bits of such a
 * float order as the float does.
 */
inline uint64_t ranked(uint32_t distance_bits, int index) { return (uint64_t)distance_bits << 32 | (uint32_t)index; }
inline int ranked_index(uint64_t r) { return (int)(uint32_t)r; }
inline uint32_t float_bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}
inline float ranked_float(uint64_t r)
{
    uint32_t bits = (uint32_t)(r >> 32);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

struct FirstList {
    std::vector<uint64_t> kept;  /* ranked pairs */
    size_t k = 0;
    int32_t bound = INT32_MAX;

    void start(int want)
    {
        k = (size_t)std::max(want, 0);
        kept.clear();
        kept.reserve(2 * k + 1);
        bound = k > 0 ? INT32_MAX : INT32_MIN;
    }
    void offer(int32_t d, int p)
    {
        kept.push_back(ranked((uint32_t)d, p));
        if (kept.size() == 2 * k)
            cut();
    }
    /* Keeps the k smallest pairs; the bound is then the largest one's distance. */
    void cut()
    {
        if (kept.size() <= k)
            return;
        std::nth_element(kept.begin(), kept.begin() + (k - 1), kept.end());
        bound = (int32_t)(kept[k - 1] >> 32);
        kept.resize(k);
    }
};

/* The plain form: each row's distance, offered in turn. */
READ_INLINE void coarse_nearest_rows(const int16_t *q, const int8_t *rows, int from, int count, int n,
                                     FirstList *list)
{
    for (int p = from; p < count; p++) {
        int32_t d = coarse_distance(q, rows + (size_t)p * n, n);
        if (d < list->bound)
            list->offer(d, p);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define READ_COARSE_AVX2 1
/* The AVX2 form, for rows of a multiple of 16 coordinates: eight rows at
 * a time, each as 16-coordinate pieces (widen to 2 bytes, subtract, then
 * multiply and add pairwise into eight 4-byte sums), the eight rows' sums then added
 * across in one tree that leaves row r's distance in lane r.  Integers,
 * so the distances are those of the plain form; the rows that do not
 * fill a last group of eight go through the plain form.  Returns the
 * first row not done. */
__attribute__((target("avx2"))) int coarse_nearest_avx2(const int16_t *q, const int8_t *rows, int count,
                                                         int n, FirstList *list)
{
    int p = 0;
    for (; p + 8 <= count; p += 8) {
        const int8_t *row = rows + (size_t)p * n;
        __m256i acc[8];
        for (int r = 0; r < 8; r++)
            acc[r] = _mm256_setzero_si256();
        for (int i = 0; i < n; i += 16) {
            __m256i qi = _mm256_loadu_si256((const __m256i *)(q + i));
            for (int r = 0; r < 8; r++) {
                __m256i m = _mm256_cvtepi8_epi16(_mm_loadu_si128((const __m128i *)(row + (size_t)r * n + i)));
                __m256i d = _mm256_sub_epi16(qi, m);
                acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(d, d));
            }
        }
        __m256i h01 = _mm256_hadd_epi32(acc[0], acc[1]), h23 = _mm256_hadd_epi32(acc[2], acc[3]);
        __m256i h45 = _mm256_hadd_epi32(acc[4], acc[5]), h67 = _mm256_hadd_epi32(acc[6], acc[7]);
        __m256i h0123 = _mm256_hadd_epi32(h01, h23), h4567 = _mm256_hadd_epi32(h45, h67);
        __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                                        _mm256_permute2x128_si256(h0123, h4567, 0x31));
        int below = _mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(list->bound), sums)));
        if (below == 0)
            continue;
        alignas(32) int32_t d[8];
        _mm256_store_si256((__m256i *)d, sums);
        for (int r = 0; r < 8; r++)
            if ((below >> r & 1) && d[r] < list->bound)
                list->offer(d[r], p + r);
    }
    return p;
}

/* The AVX-512 form, on blocks of COARSE_BLOCK rows laid out as
 * classify_ready lays them: q shifted by 128 into unsigned bytes, each
 * block's dot products with it four axes at a time (one instruction for
 * 64 byte products), and the squared distance from them:
 *   |q - m|^2 = |q|^2 - 2 (q + 128) . m + (|m|^2 + 256 sum m),
 * the last term the block's norm; integers, so the distances are those
 * of the plain form.  GROUPS is the number of four-axis groups when it
 * is known when compiling (0: read at run time): the known count lets
 * the compiler keep the broadcast q and the running sums in registers
 * for the whole pass. */
#define READ_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

template <int GROUPS> struct CoarseQuery {
    int groups;
    __m512i shifted[COARSE_AXES / 4];
    __m512i squares;

    READ_VNNI READ_INLINE CoarseQuery(const int16_t *q, int coarse)
    {
        groups = GROUPS > 0 ? GROUPS : coarse / 4;
        int32_t sum = 0;
        for (int g = 0; g < groups; g++) {
            uint32_t w = 0;
            for (int t = 0; t < 4; t++) {
                int v = q[4 * g + t];
                sum += v * v;
                w |= (uint32_t)(uint8_t)(v + 128) << (8 * t);
            }
            shifted[g] = _mm512_set1_epi32((int32_t)w);
        }
        squares = _mm512_set1_epi32(sum);
    }

    /* The squared distances of the block's 16 rows, lane by lane. */
    READ_VNNI READ_INLINE __m512i distances(const int8_t *block, const int32_t *norms) const
    {
        const int n = GROUPS > 0 ? GROUPS : groups;
        /* Four running sums, so that each product waits for no other. */
        __m512i dot0 = _mm512_setzero_si512(), dot1 = _mm512_setzero_si512(), dot2 = _mm512_setzero_si512(),
                dot3 = _mm512_setzero_si512();
        int g = 0;
        for (; g + 4 <= n; g += 4) {
            dot0 = _mm512_dpbusd_epi32(dot0, shifted[g], _mm512_loadu_si512(block + g * 64));
            dot1 = _mm512_dpbusd_epi32(dot1, shifted[g + 1], _mm512_loadu_si512(block + (g + 1) * 64));
            dot2 = _mm512_dpbusd_epi32(dot2, shifted[g + 2], _mm512_loadu_si512(block + (g + 2) * 64));
            dot3 = _mm512_dpbusd_epi32(dot3, shifted[g + 3], _mm512_loadu_si512(block + (g + 3) * 64));
        }
        for (; g < n; g++)
            dot0 = _mm512_dpbusd_epi32(dot0, shifted[g], _mm512_loadu_si512(block + g * 64));
        __m512i dot = _mm512_add_epi32(_mm512_add_epi32(dot0, dot1), _mm512_add_epi32(dot2, dot3));
        return _mm512_sub_epi32(_mm512_add_epi32(squares, _mm512_loadu_si512(norms)), _mm512_add_epi32(dot, dot));
    }
};

/* The distances of q to the model's sample (every COARSE_SAMPLE-th
 * prototype), in sample order, into d (room for whole blocks). */
template <int GROUPS>
READ_VNNI void coarse_sample_blocks(const ClassifyModel &model, const int16_t *q, int32_t *d)
{
    const CoarseQuery<GROUPS> query(q, model.coarse);
    const int blocks = (int)(model.sample_norms.size() / COARSE_BLOCK);
    const size_t block_bytes = (size_t)query.groups * 64;
    for (int b = 0; b < blocks; b++)
        _mm512_storeu_si512(d + (size_t)b * COARSE_BLOCK,
                            query.distances(&model.sample_blocks[b * block_bytes], &model.sample_norms[(size_t)b * 16]));
}

/* Every prototype's distance to each of count queries, offered to the
 * query's list in index order where it is under the list's bound.  The
 * blocks go a tile at a time (16 KB), every query over the tile while it
 * stays in the nearest cache: the pass over all of them is a read of the
 * whole coarse table (600 KB for the trainer's model), which one query
 * alone waits on. */
template <int GROUPS>
READ_VNNI void coarse_nearest_blocks(const ClassifyModel &model, const int16_t *const *q, int count, FirstList *lists)
{
    static_assert(COARSE_BLOCK == 16, "a block is the 16 lanes of one register");
    const int TILE = 16;
    const int blocks = (model.prototypes + COARSE_BLOCK - 1) / COARSE_BLOCK;
    /* The queries' broadcast forms, on 64 bytes (a vector of them would
     * not be: its allocator is built without AVX-512). */
    thread_local std::vector<char> room;
    room.resize((size_t)count * sizeof(CoarseQuery<GROUPS>) + 64);
    CoarseQuery<GROUPS> *queries = (CoarseQuery<GROUPS> *)(((uintptr_t)room.data() + 63) & ~(uintptr_t)63);
    for (int j = 0; j < count; j++)
        new (&queries[j]) CoarseQuery<GROUPS>(q[j], model.coarse);
    const size_t block_bytes = (size_t)(GROUPS > 0 ? GROUPS : model.coarse / 4) * 64;
    /* The rows of a tile under the bound as it stood at the tile's start,
     * in index order, packed without a branch a block. */
    int32_t staged_d[TILE * 16 + 16], staged_p[TILE * 16 + 16];
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int first = 0; first < blocks; first += TILE) {
        const int end = std::min(blocks, first + TILE);
        for (int j = 0; j < count; j++) {
            const CoarseQuery<GROUPS> &query = queries[j];
            FirstList *list = &lists[j];
            const __m512i bound = _mm512_set1_epi32(list->bound);
            const int8_t *block = model.coarse_blocks.data() + (size_t)first * block_bytes;
            int staged = 0;
            for (int b = first; b < end; b++, block += block_bytes) {
                __m512i d = query.distances(block, model.coarse_norms.data() + (size_t)b * 16);
                __mmask16 below = _mm512_cmplt_epi32_mask(d, bound);
                _mm512_storeu_si512(staged_d + staged, _mm512_maskz_compress_epi32(below, d));
                _mm512_storeu_si512(staged_p + staged,
                                    _mm512_maskz_compress_epi32(below, _mm512_add_epi32(lanes, _mm512_set1_epi32(b * 16))));
                staged += __builtin_popcount(below);
            }
            /* Offered in order (a cut on the way may lower the bound). */
            for (int i = 0; i < staged; i++)
                if (staged_p[i] < model.prototypes && staged_d[i] < list->bound)
                    list->offer(staged_d[i], staged_p[i]);
        }
    }
}

/* dots<R> over rows of bytes in AVX2's own instructions: each eight bytes
 * widened to floats in one (GCC widens the vector extension's bytes in
 * halves, eleven instructions for eight), then the same multiplications
 * and additions lane by lane as dots, so the same sums. */
template <int R>
__attribute__((target("avx2"))) READ_INLINE void byte_dots_avx2(const int8_t *const *rows, const float *x, int n,
                                                                  float *out)
{
    __m256 total[R];
    for (int r = 0; r < R; r++)
        total[r] = _mm256_setzero_ps();
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        __m256 xi = _mm256_loadu_ps(x + i);
        for (int r = 0; r < R; r++) {
            __m256 row = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64((const __m128i *)(rows[r] + i))));
            total[r] = _mm256_add_ps(total[r], _mm256_mul_ps(row, xi));
        }
    }
    for (int r = 0; r < R; r++) {
        Lanes lanes;
        memcpy(&lanes, &total[r], sizeof lanes);
        for (int l = 0; i + l < n; l++)
            lanes[l] += (float)rows[r][i + l] * x[i + l];
        out[r] = sum(lanes);
    }
}

/* The projections of x on a prototype's `eigen` axes (rows of n bytes
 * one after another), AXES_AT_ONCE at a time as dots_each takes them. */
__attribute__((target("avx2"))) void axes_along_avx2(const int8_t *axes, int eigen, const float *x, int n,
                                                     float *along)
{
    int k = 0;
    for (; k + AXES_AT_ONCE <= eigen; k += AXES_AT_ONCE) {
        const int8_t *rows[AXES_AT_ONCE];
        for (int r = 0; r < AXES_AT_ONCE; r++)
            rows[r] = axes + (size_t)(k + r) * n;
        byte_dots_avx2<AXES_AT_ONCE>(rows, x, n, along + k);
    }
    for (; k < eigen; k++) {
        const int8_t *one = axes + (size_t)k * n;
        byte_dots_avx2<1>(&one, x, n, along + k);
    }
}
#endif

/* Whether the processor has AVX-512's byte dot products and the model
 * its blocks for them. */
READ_INLINE bool coarse_vnni(const ClassifyModel &model)
{
#ifdef READ_COARSE_AVX2
    static const bool vnni = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    return vnni && !model.coarse_blocks.empty() && !model.sample_blocks.empty();
#else
    (void)model;
    return false;
#endif
}

/* The coarse distances of each of count queries to every prototype,
 * offered to its list in index order: in the model's blocks where the
 * processor has AVX-512's byte dot products, else a query at a time,
 * eight rows at a time where it has AVX2. */
READ_INLINE void coarse_offer(const ClassifyModel &model, const int16_t *const *q, int count, FirstList *lists)
{
    const int n = model.coarse;
    const int8_t *rows = model.coarse_means.data();
#ifdef READ_COARSE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (coarse_vnni(model)) {
        /* The trainer's 64 axes, or any other count. */
        if (n == COARSE_AXES)
            coarse_nearest_blocks<COARSE_AXES / 4>(model, q, count, lists);
        else
            coarse_nearest_blocks<0>(model, q, count, lists);
        return;
    }
#endif
    for (int j = 0; j < count; j++) {
        int from = 0;
#ifdef READ_COARSE_AVX2
        if (avx2 && n % 16 == 0)
            from = coarse_nearest_avx2(q[j], rows, model.prototypes, n, &lists[j]);
#endif
        coarse_nearest_rows(q[j], rows, from, model.prototypes, n, &lists[j]);
    }
}

/* The distances of q to every COARSE_SAMPLE-th row, in order, into d
 * (room for the sample's whole blocks). */
READ_INLINE void coarse_sample(const ClassifyModel &model, const int16_t *q, int32_t *d)
{
    const int count = model.prototypes, n = model.coarse;
#ifdef READ_COARSE_AVX2
    if (coarse_vnni(model)) {
        if (n == COARSE_AXES)
            coarse_sample_blocks<COARSE_AXES / 4>(model, q, d);
        else
            coarse_sample_blocks<0>(model, q, d);
        return;
    }
#endif
    for (int p = 0, i = 0; p < count; p += COARSE_SAMPLE)
        d[i++] = coarse_distance(q, model.coarse_means.data() + (size_t)p * n, n);
}

/*
 * The first lists of count queries over the model's prototypes, the k
 * pairs of query j in lists[j].kept.  A bound is taken first from every
 * COARSE_SAMPLE-th row: the distance that 2k / COARSE_SAMPLE of those
 * undercut lets about 2k of all rows in.  A query of which fewer than k
 * get under it has the rows offered again with no bound.
 */
READ_INLINE void coarse_nearest(const ClassifyModel &model, const int16_t *const *q, int count, int k,
                                FirstList *lists)
{
    const int prototypes = model.prototypes, stride = COARSE_SAMPLE;
    const bool bounded = k > 0 && prototypes / stride > 2 * k / stride;
    for (int j = 0; j < count; j++) {
        lists[j].start(k);
        if (!bounded)
            continue;
        /* The rank + 1 smallest sampled distances, in order, by insertion
         * (few of the samples get in, so this is cheaper than a selection). */
        int rank = 2 * k / stride, samples = (prototypes + stride - 1) / stride;
        thread_local std::vector<int32_t> sampled, least;
        sampled.resize((size_t)(samples + COARSE_BLOCK));
        coarse_sample(model, q[j], sampled.data());
        least.clear();
        for (int i = 0; i < samples; i++) {
            int32_t d = sampled[i];
            if ((int)least.size() == rank + 1) {
                if (d >= least.back())
                    continue;
                least.pop_back();
            }
            least.insert(std::upper_bound(least.begin(), least.end(), d), d);
        }
        lists[j].bound = least[rank];
    }
    coarse_offer(model, q, count, lists);
    for (int j = 0; j < count; j++) {
        lists[j].cut();
        if (bounded && lists[j].kept.size() < (size_t)k) {
            lists[j].start(k);
            coarse_offer(model, &q[j], 1, &lists[j]);
            lists[j].cut();
        }
    }
}

/* Asks for the bytes [p, p + n) to be fetched into the cache ahead of
 * their use: the rows of the prototypes on a shortlist lie scattered over
 * the model, and waiting for each in turn costs more than the arithmetic
 * on it. */
READ_INLINE void prefetch(const void *p, size_t n)
{
    for (size_t at = 0; at < n; at += 64)
        __builtin_prefetch((const char *)p + at);
}

/* A distance or score as it is when finite, else the worst there is:
 * the loader admits only finite numbers, but a model of huge ones can
 * still overflow, and the selections that follow need an order. */
float finite_or_worst(float v) { return std::isfinite(v) ? v : FLT_MAX; }

/* The scores of one query from its first list: the second shortlist,
 * the quadratic discriminant and the place (classify_scores). */
READ_INLINE std::vector<Scored> scored(const ClassifyModel &model, const float *projected, const float *place,
                                       const std::vector<uint64_t> &first)
{
    const int d = model.dims;

    /* Second shortlist by all axes, two rows at a time, the next two
     * asked for meanwhile: each prototype of the first list with its
     * squared distance. */
    auto row = [&](size_t i) { return &model.means[(size_t)ranked_index(first[i]) * d]; };
    const size_t AHEAD = 2;
    for (size_t i = 0; i < first.size() && i < AHEAD; i++)
        prefetch(row(i), d * sizeof(float));
    std::vector<uint64_t> second(first.size());
    for (size_t i = 0; i < first.size(); i += 2) {
        for (size_t j = i + AHEAD; j < i + AHEAD + 2 && j < first.size(); j++)
            prefetch(row(j), d * sizeof(float));
        const size_t n = std::min((size_t)2, first.size() - i);
        const float *rows[2] = {row(i), row(i + n - 1)};
        float out[2];
        if (n == 2)
            distances<2>(rows, projected, d, out);
        else
            distances<1>(rows, projected, d, out);
        for (size_t k = 0; k < n; k++)
            second[i + k] = ranked(float_bits(finite_or_worst(out[k])), ranked_index(first[i + k]));
    }
    /*
     * The nearest (ties to the lower index); the quadratic discriminant
     * scores the SCORED_AT_LEAST nearest and the others within NEAR_RATIO
     * times the nearest one's squared distance.  Its work is mostly
     * waiting for each prototype's axes, and the far ones hardly ever
     * win: of bench/classify's glyphs (every 24th hanzi, 60,059 glyphs)
     * the winner lay beyond 1.5 times the nearest's squared distance for
     * 0.18 % and beyond 2 times for 0.013 %, while 53 % of the shortlist
     * lay beyond 2 times.  With 2 and 10 the tables are the same but for
     * top-10 (97.12 -> 97.11 % for the never-seen faces), and 14 % more
     * glyphs a second (alternating runs); with 1.5, 17 % more and top-10
     * 0.06 points less.  The ten are what lumaocr-classify --top 10 and
     * bench/classify's top-10 report in the discriminant's order.
     */
    /* The pairs differ (in their index), so each selection below is of
     * one set whatever the algorithm; their order does not matter. */
    const size_t listed = std::min(second.size(), (size_t)std::max(model.shortlist, 0));
    std::nth_element(second.begin(), second.begin() + listed, second.end());
    second.resize(listed);
    const size_t nearest = std::min((size_t)SCORED_AT_LEAST, listed);
    if (nearest > 0 && nearest < listed) {
        std::nth_element(second.begin(), second.begin() + nearest, second.end());
        float bound = NEAR_RATIO * ranked_float(*std::min_element(second.begin(), second.begin() + nearest));
        second.erase(std::partition(second.begin() + nearest, second.end(),
                                    [bound](uint64_t x) { return ranked_float(x) <= bound; }),
                     second.end());
    }

    /* The quadratic discriminant, and the place. */
    thread_local std::vector<float> diff, along;
    diff.resize(d);
    along.resize(model.eigen);
    std::vector<Scored> out;
    const size_t axes_bytes = (size_t)model.eigen * d * sizeof(int8_t);
    /* The small numbers of every prototype on the list asked for at once
     * (a line or so each, else each would be waited for in turn), then
     * the axes AXES_AHEAD prototypes ahead. */
    for (uint64_t r : second) {
        const int p = ranked_index(r);
        prefetch(model.weights.data() + (size_t)p * model.eigen, model.eigen * sizeof(float));
        __builtin_prefetch(model.residual.data() + p);
        __builtin_prefetch(model.bias.data() + p);
        if (place != nullptr) {
            prefetch(model.place_mean.data() + (size_t)p * PLACE_SIZE, PLACE_SIZE * sizeof(float));
            prefetch(model.place_weight.data() + (size_t)p * PLACE_SIZE, PLACE_SIZE * sizeof(float));
            __builtin_prefetch(model.place_bias.data() + p);
        }
    }
    const size_t AXES_AHEAD = 2;
    for (size_t n = 0; n < second.size() && n < AXES_AHEAD; n++)
        prefetch(model.axes.data() + (size_t)ranked_index(second[n]) * model.eigen * d, axes_bytes);
    for (size_t n = 0; n < second.size(); n++) {
        const float squared = ranked_float(second[n]);
        const int p = ranked_index(second[n]);
        if (n + AXES_AHEAD < second.size())
            prefetch(model.axes.data() + (size_t)ranked_index(second[n + AXES_AHEAD]) * model.eigen * d, axes_bytes);
        const float *mean = &model.means[(size_t)p * d];
        for (int i = 0; i < d; i++)
            diff[i] = projected[i] - mean[i];
        float s = squared * model.residual[p] + model.bias[p];
        /* The projections on the axes AXES_AT_ONCE at a time, added in
         * the axes' order. */
        const size_t first_axis = (size_t)p * model.eigen;
#ifdef READ_COARSE_AVX2
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            axes_along_avx2(model.axes.data() + first_axis * d, model.eigen, diff.data(), d, along.data());
        else
#endif
            dots_each<AXES_AT_ONCE>(model.eigen, [&](int k) { return model.axes.data() + (first_axis + k) * d; },
                                    diff.data(), d, along.data());
        for (int k = 0; k < model.eigen; k++)
            s += model.weights[first_axis + k] * along[k] * along[k];
        if (place != nullptr) {
            float placed = model.place_bias[p];
            for (int i = 0; i < PLACE_SIZE; i++) {
                float e = place[i] - model.place_mean[(size_t)p * PLACE_SIZE + i];
                placed += model.place_weight[(size_t)p * PLACE_SIZE + i] * e * e;
            }
            s += PLACE_WEIGHT * placed;
        }
        out.push_back({p, finite_or_worst(s)});
    }
    std::sort(out.begin(), out.end(), [](const Scored &a, const Scored &b) {
        return a.score < b.score || (a.score == b.score && a.prototype < b.prototype);
    });
    return out;
}

}  // namespace

/*
 * classify_project(model, features, count, projected)
 *
 * features: count x FEATURE_SIZE floats; projected: count x model.dims
 * floats written.  The axes go four at a time, each four over every
 * glyph while they stay in the nearer cache; each glyph's sums are added
 * as one glyph alone would add them.
 */
READ_FAST_FORMS void classify_project(const ClassifyModel &model, const float *features, int count, float *projected)
{
    const int n = model.features, d = model.dims;
    thread_local std::vector<float> centred;
    centred.resize((size_t)count * n);
    for (int j = 0; j < count; j++)
        for (int i = 0; i < n; i++)
            centred[(size_t)j * n + i] = features[(size_t)j * FEATURE_SIZE + i] - model.center[i];
    for (int k = 0; k < d; k += 4) {
        const int at_once = std::min(4, d - k);
        for (int j = 0; j < count; j++)
            dots_each<4>(at_once, [&](int r) { return &model.projection[(size_t)(k + r) * n]; },
                         &centred[(size_t)j * n], n, projected + (size_t)j * d + k);
    }
}

void classify_project(const ClassifyModel &model, const float *features, float *projected)
{
    classify_project(model, features, 1, projected);
}

/*
 * classify_scores(model, projected, places, count, scores)
 *
 * projected: count x model.dims floats; places: count pointers, each to
 * PLACE_SIZE floats or null when the glyph's line is not known (the
 * place's score is counted PLACE_WEIGHT times); scores: count lists
 * written, each of the prototypes scored (at most model.shortlist, at
 * least SCORED_AT_LEAST when the model has as many), lowest score first.
 * Each glyph's list is what it would be alone.
 */
READ_FAST_FORMS void classify_scores(const ClassifyModel &model, const float *projected, const float *const *places,
                                     int count, std::vector<Scored> *scores)
{
    const int d = model.dims, c = model.coarse;

    /* First shortlists by the leading axes, in integers. */
    thread_local std::vector<int16_t> q;
    thread_local std::vector<const int16_t *> queries;
    thread_local std::vector<FirstList> lists;
    q.resize((size_t)count * c);
    queries.resize(count);
    if (lists.size() < (size_t)count)
        lists.resize(count);
    for (int j = 0; j < count; j++) {
        for (int i = 0; i < c; i++) {
            float v = roundf(projected[(size_t)j * d + i] * model.coarse_scale);
            /* fmaxf and fminf take a NaN (a model whose numbers overflow) to the limit. */
            q[(size_t)j * c + i] = (int16_t)fminf(fmaxf(v, (float)-COARSE_LIMIT), (float)COARSE_LIMIT);
        }
        queries[j] = &q[(size_t)j * c];
    }
    coarse_nearest(model, queries.data(), count, model.first_list, lists.data());
    for (int j = 0; j < count; j++)
        scores[j] = scored(model, projected + (size_t)j * d, places[j], lists[j].kept);
}

std::vector<Scored> classify_scores(const ClassifyModel &model, const float *projected, const float *place)
{
    std::vector<Scored> scores;
    classify_scores(model, projected, &place, 1, &scores);
    return scores;
}

/*
 * classify_confidences(model, scores, with_place, top)
 *
 * scores: as classify_scores returns them; with_place: whether they
 * include the place (it picks the temperature).  Returns at most top
 * characters, likeliest first; their confidences are probabilities over
 * the prototypes scored, so all their characters together make 1.
 */
std::vector<Candidate> classify_confidences(const ClassifyModel &model,
                                            const std::vector<Scored> &scores, bool with_place,
                                            int top)
{
    std::vector<Candidate> out;
    if (scores.empty() || top <= 0)
        return out;
    double t = with_place ? model.temperature_line : model.temperature, total = 0;
    for (const Scored &s : scores) {
        double w = exp(-(double)(s.score - scores[0].score) / t);
        total += w;
        uint32_t code = model.labels[s.prototype];
        auto same = std::find_if(out.begin(), out.end(), [&](const Candidate &c) { return c.code == code; });
        if (same == out.end())
            out.push_back({(char32_t)code, w});
        else
            same->probability += w;
    }
    for (Candidate &c : out)
        c.probability /= total;
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate &a, const Candidate &b) { return a.probability > b.probability; });
    if ((int)out.size() > top)
        out.resize(top);
    return out;
}

/*
 * classify_glyphs(model, glyphs, lines, count, top)
 *
 * glyphs: count images; lines: their lines, em 0 for none; top: how many
 * characters to return for each.  Returns count lists, each empty when
 * its image holds no ink, each what classify_glyph gives its glyph.
 * Many glyphs at once (a line's segments) share the passes over the
 * projection and the coarse table.
 */
std::vector<std::vector<Candidate>> classify_glyphs(const ClassifyModel &model, const GlyphInk *glyphs,
                                                    const GlyphLine *lines, int count, int top)
{
    std::vector<std::vector<Candidate>> out((size_t)std::max(count, 0));
    thread_local std::vector<float> features, places, projected;
    thread_local std::vector<int> inked;
    thread_local std::vector<const float *> placed;
    thread_local std::vector<std::vector<Scored>> scores;
    features.resize((size_t)std::max(count, 0) * FEATURE_SIZE);
    places.resize((size_t)std::max(count, 0) * PLACE_SIZE);
    inked.clear();
    placed.clear();
    for (int j = 0; j < count; j++) {
        size_t at = inked.size();
        if (!glyph_features(glyphs[j], &features[at * FEATURE_SIZE]))
            continue;
        float *place = &places[at * PLACE_SIZE];
        placed.push_back(glyph_place(glyphs[j], lines[j], place) ? place : nullptr);
        inked.push_back(j);
    }
    const int n = (int)inked.size();
    projected.resize((size_t)n * model.dims);
    scores.resize(n);
    classify_project(model, features.data(), n, projected.data());
    classify_scores(model, projected.data(), placed.data(), n, scores.data());
    for (int i = 0; i < n; i++)
        out[(size_t)inked[i]] = classify_confidences(model, scores[(size_t)i], placed[(size_t)i] != nullptr, top);
    return out;
}

std::vector<Candidate> classify_glyph(const ClassifyModel &model, const GlyphInk &glyph, const GlyphLine &line,
                                      int top)
{
    return classify_glyphs(model, &glyph, &line, 1, top)[0];
}
