/*
 * classify.cpp - a glyph's features -> its likeliest characters.
 *
 *   classify_project      features to the discriminant space
 *   classify_scores       shortlist and quadratic discriminant scores
 *   classify_confidences  scores to characters with probabilities
 *   classify_glyph        the whole run on one glyph image
 *
 * Takes the feature vector of features.cpp (and, when the line is known,
 * the glyph's place in it) and a loaded model (model.cpp); hands on the
 * best characters, each with the probability that it is the right one.
 * The run:
 *   1. project the features onto the model's discriminant axes;
 *   2. first shortlist: the first_list prototypes nearest by the leading
 *      `coarse` axes, in integers (every prototype is looked at here, so
 *      this is the loop that has to be fast);
 *   3. second shortlist: of those, the `shortlist` nearest by all axes;
 *   4. each scored by the modified quadratic discriminant (squared
 *      distances along the prototype's principal axes over their
 *      variances, the rest of the distance over one residual variance, the
 *      log determinant), plus the Gaussian score of the place;
 *   5. softmax of the scores at the fitted temperature; the prototypes of
 *      one character (a simplified character and its traditional forms)
 *      are added together.
 * Ties are broken by prototype index, so the same glyph always gives the
 * same candidates.
 *
 * Speed.  The inner loops run on eight lanes at once (GCC's vector
 * extension: eight running sums, added in a fixed order at the end);
 * target_clones builds the projection and the scoring, with the loops
 * inlined, once more for AVX2 and picks that form at load time where the
 * processor has it.  The coarse distances are integers.  The shortlists'
 * rows are taken in the model's order and fetched ahead.  Floating-point contraction is off
 * and the lane order is the source's, so both forms give the same bits.
 */
#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "read.h"

namespace {

const int LANES = 8;

/* Eight lanes as one value: GCC and Clang build the arithmetic on it as
 * vector instructions (two SSE registers, or one AVX register in the
 * AVX2 form), lane by lane, in the order written. */
#pragma GCC diagnostic ignored "-Wpsabi"  /* the helpers below are internal and inlined: no ABI to keep */
typedef float Lanes __attribute__((vector_size(LANES * sizeof(float))));
typedef int16_t ShortLanes __attribute__((vector_size(LANES * sizeof(int16_t))));

inline Lanes load(const float *p)
{
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes load(const int16_t *p)
{
    ShortLanes v;
    memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Lanes);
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

/* Sum of a[i] * b[i] over n floats, lane by lane. */
READ_INLINE float dot(const float *a, const float *b, int n)
{
    Lanes total = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES)
        total += load(a + i) * load(b + i);
    for (int l = 0; i + l < n; l++)
        total[l] += a[i + l] * b[i + l];
    return sum(total);
}

/* Sum of (a[i] - b[i])^2 over n floats. */
READ_INLINE float distance(const float *a, const float *b, int n)
{
    Lanes total = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        Lanes d = load(a + i) - load(b + i);
        total += d * d;
    }
    for (int l = 0; i + l < n; l++) {
        float d = a[i + l] - b[i + l];
        total[l] += d * d;
    }
    return sum(total);
}

/* Sum of axis[i] * x[i] over n, the axis in 2-byte integers. */
READ_INLINE float dot_axis(const int16_t *axis, const float *x, int n)
{
    Lanes total = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES)
        total += load(axis + i) * load(x + i);
    for (int l = 0; i + l < n; l++)
        total[l] += (float)axis[i + l] * x[i + l];
    return sum(total);
}

/* Squared integer distance of q to one row m of n. */
READ_INLINE int32_t coarse_distance(const int16_t *q, const int16_t *m, int n)
{
    int32_t total = 0;
    for (int i = 0; i < n; i++) {
        int16_t d = (int16_t)(q[i] - m[i]);
        total += (int32_t)d * d;
    }
    return total;
}

/* Squared integer distances of q to each of count rows of n.  The
 * coordinates lie within +-COARSE_LIMIT, so each difference fits in 2
 * bytes and the compiler multiplies and adds them pairwise into 4-byte
 * sums (one instruction for 16 of them in the AVX2 form); integers, so
 * any order gives the same sums. */
READ_INLINE void coarse_distances(const int16_t *q, const int16_t *rows, int count, int n, int32_t *out)
{
    for (int p = 0; p < count; p++)
        out[p] = coarse_distance(q, rows + (size_t)p * n, n);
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

/*
 * The indices of the k smallest values, in ascending order (of two equal
 * values the one first in the array counts as the smaller).  Selecting
 * among all the values would cost more than computing them, so a bound is
 * taken first from every 16th of them: the value that 2k / 16 of those
 * undercut keeps about 2k of all, and the k-th smallest is found among
 * those (among all of them when the bound keeps fewer than k).  Then one
 * pass picks the indices in order, with no sorting.
 */
template <typename T> std::vector<int> smallest(const std::vector<T> &values, int k)
{
    const int stride = 16;
    int n = (int)values.size();
    std::vector<int> out;
    if (k >= n) {
        for (int p = 0; p < n; p++)
            out.push_back(p);
        return out;
    }
    if (k <= 0)
        return out;
    std::vector<T> pool((n + stride - 1) / stride);
    for (int p = 0, i = 0; p < n; p += stride)
        pool[i++] = values[p];
    int rank = std::min((int)pool.size() - 1, 2 * k / stride);
    std::nth_element(pool.begin(), pool.begin() + rank, pool.end());
    T bound = pool[rank];
    pool.resize(n);
    int kept = 0;
    for (int p = 0; p < n; p++) {
        pool[kept] = values[p];
        kept += values[p] <= bound;
    }
    if (kept < k) {
        pool = values;
        kept = n;
    }
    std::nth_element(pool.begin(), pool.begin() + (k - 1), pool.begin() + kept);
    T kth = pool[k - 1];
    int below = 0;
    for (int p = 0; p < n; p++)
        below += values[p] < kth;
    int equal = k - below;
    out.resize(k);
    int taken = 0;
    for (int p = 0; p < n && taken < k; p++) {
        bool in = values[p] < kth || (values[p] == kth && equal > 0);
        equal -= values[p] == kth && in;
        out[taken] = p;
        taken += in;
    }
    return out;
}

/* A distance or score as it is when finite, else the worst there is:
 * the loader admits only finite numbers, but a model of huge ones can
 * still overflow, and the selections that follow need an order. */
float finite_or_worst(float v) { return std::isfinite(v) ? v : FLT_MAX; }

}  // namespace

/*
 * classify_project(model, features, projected)
 *
 * features: FEATURE_SIZE floats; projected: model.dims floats written.
 */
READ_FAST_FORMS void classify_project(const ClassifyModel &model, const float *features, float *projected)
{
    std::vector<float> centred(model.features);
    for (int i = 0; i < model.features; i++)
        centred[i] = features[i] - model.center[i];
    for (int k = 0; k < model.dims; k++)
        projected[k] = dot(&model.projection[(size_t)k * model.features], centred.data(), model.features);
}

/*
 * classify_scores(model, projected, place)
 *
 * projected: model.dims floats; place: PLACE_SIZE floats, or null when the
 * line is not known.  Returns model.shortlist prototypes (fewer when the
 * model has fewer), lowest score first.
 */
READ_FAST_FORMS std::vector<Scored> classify_scores(const ClassifyModel &model, const float *projected,
                                                    const float *place)
{
    const int d = model.dims, c = model.coarse;

    /* First shortlist by the leading axes, in integers. */
    std::vector<int16_t> q(c);
    for (int i = 0; i < c; i++) {
        float v = roundf(projected[i] * model.coarse_scale);
        /* fmaxf and fminf take a NaN (a model whose numbers overflow) to the limit. */
        q[i] = (int16_t)fminf(fmaxf(v, (float)-COARSE_LIMIT), (float)COARSE_LIMIT);
    }
    std::vector<int32_t> near(model.prototypes);
    coarse_distances(q.data(), model.coarse_means.data(), model.prototypes, c, near.data());
    std::vector<int> first = smallest(near, model.first_list);

    /* Second shortlist by all axes, the rows (in the model's order) asked
     * for two ahead. */
    const size_t AHEAD = 2;
    for (size_t i = 0; i < first.size() && i < AHEAD; i++)
        prefetch(&model.means[(size_t)first[i] * d], d * sizeof(float));
    std::vector<float> full(first.size());
    for (size_t i = 0; i < first.size(); i++) {
        if (i + AHEAD < first.size())
            prefetch(&model.means[(size_t)first[i + AHEAD] * d], d * sizeof(float));
        full[i] = finite_or_worst(distance(projected, &model.means[(size_t)first[i] * d], d));
    }
    std::vector<std::pair<float, int>> second;
    for (int i : smallest(full, model.shortlist))
        second.push_back({full[i], first[i]});

    /* The quadratic discriminant, and the place. */
    std::vector<float> diff(d);
    std::vector<Scored> scored;
    const size_t axes_bytes = (size_t)model.eigen * d * sizeof(int16_t);
    if (!second.empty())
        prefetch(&model.axes[(size_t)second[0].second * model.eigen * d], axes_bytes);
    for (size_t n = 0; n < second.size(); n++) {
        const auto &[squared, p] = second[n];
        if (n + 1 < second.size())
            prefetch(&model.axes[(size_t)second[n + 1].second * model.eigen * d], axes_bytes);
        const float *mean = &model.means[(size_t)p * d];
        for (int i = 0; i < d; i++)
            diff[i] = projected[i] - mean[i];
        float s = squared * model.residual[p] + model.bias[p];
        for (int k = 0; k < model.eigen; k++) {
            size_t at = (size_t)p * model.eigen + k;
            float along = dot_axis(&model.axes[at * d], diff.data(), d) * (1.0f / 32767.0f);
            s += model.weights[at] * along * along;
        }
        if (place != nullptr) {
            for (int i = 0; i < PLACE_SIZE; i++) {
                float e = place[i] - model.place_mean[(size_t)p * PLACE_SIZE + i];
                s += model.place_weight[(size_t)p * PLACE_SIZE + i] * e * e;
            }
            s += model.place_bias[p];
        }
        scored.push_back({p, finite_or_worst(s)});
    }
    std::sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        return a.score < b.score || (a.score == b.score && a.prototype < b.prototype);
    });
    return scored;
}

/*
 * classify_confidences(model, scores, with_place, top)
 *
 * scores: as classify_scores returns them; with_place: whether they
 * include the place (it picks the temperature).  Returns at most top
 * characters, likeliest first; their confidences are probabilities over
 * the shortlist, so all the shortlist's characters together make 1.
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
 * classify_glyph(model, glyph, line, top)
 *
 * glyph: the image; line: its line, or em 0 for none; top: how many
 * characters to return.  Empty when the image holds no ink.
 */
std::vector<Candidate> classify_glyph(const ClassifyModel &model, const GlyphInk &glyph,
                                      const GlyphLine &line, int top)
{
    float features[FEATURE_SIZE], place[PLACE_SIZE];
    if (!glyph_features(glyph, features))
        return {};
    bool placed = glyph_place(glyph, line, place);
    std::vector<float> projected(model.dims);
    classify_project(model, features, projected.data());
    return classify_confidences(model, classify_scores(model, projected.data(), placed ? place : nullptr),
                                placed, top);
}
