/* The classifier's model file (classify_load, classify_save) and its
 * scoring (classify_scores, classify_confidences), on a small model made
 * in code. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "read.h"
#include "support.h"

namespace {

/* A model of four dimensions, each the feature of the same index, with
 * prototypes at the given points (first two coordinates; the others 0),
 * labelled as given; no principal axes, so a score is the squared
 * distance.  Every prototype stands for an upright glyph a full em high. */
ClassifyArrays small_model(const std::vector<std::pair<float, float>> &points,
                           const std::vector<uint32_t> &labels)
{
    ClassifyArrays m;
    m.features = FEATURE_SIZE;
    m.dims = 4;
    m.coarse = 2;
    m.eigen = 1;
    m.prototypes = (int)points.size();
    m.first_list = m.prototypes;
    m.shortlist = m.prototypes;
    m.coarse_scale = 2;
    m.temperature = m.temperature_line = 1;
    m.center.assign(FEATURE_SIZE, 0.0f);
    m.projection.assign((size_t)4 * FEATURE_SIZE, 0.0f);
    for (int k = 0; k < 4; k++)
        m.projection[(size_t)k * FEATURE_SIZE + k] = 1;
    m.labels = labels;
    for (auto [x, y] : points) {
        m.means.insert(m.means.end(), {x, y, 0, 0});
        m.coarse_means.insert(m.coarse_means.end(), {(int8_t)lrintf(x * 2), (int8_t)lrintf(y * 2)});
        m.axes.insert(m.axes.end(), {127, 0, 0, 0});
        m.weights.push_back(0);
        m.residual.push_back(1);
        m.bias.push_back(0);
        m.place_mean.insert(m.place_mean.end(), {1, 1, 0.5f});
        m.place_weight.insert(m.place_weight.end(), {100, 100, 100});
        m.place_bias.push_back(0);
    }
    return m;
}

std::vector<float> at(float x, float y)
{
    std::vector<float> f(FEATURE_SIZE, 0.0f);
    f[0] = x;
    f[1] = y;
    return f;
}

std::vector<float> projected(const ClassifyModel &m, const std::vector<float> &features)
{
    std::vector<float> y(m.dims);
    classify_project(m, features.data(), y.data());
    return y;
}

/* The prototypes scored of a first list, given as (distance, index) pairs
 * in order, where the full distance is the coarse one (scaled): the
 * SCORED_AT_LEAST nearest and those within NEAR_RATIO of the nearest. */
std::vector<int> scored_of(const std::vector<std::pair<int, int>> &first)
{
    std::vector<int> out;
    for (size_t i = 0; i < first.size(); i++)
        if (i < SCORED_AT_LEAST || (float)first[i].first <= NEAR_RATIO * (float)first[0].first)
            out.push_back(first[i].second);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ClassifyScores, NearestPrototypeFirstWithItsSquaredDistance)
{
    ClassifyModel m = classify_model(small_model({{0, 0}, {3, 0}, {0, 4}}, {U'一', U'二', U'三'}));
    std::vector<Scored> s = classify_scores(m, projected(m, at(2.5f, 0)).data(), nullptr);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].prototype, 1);
    EXPECT_FLOAT_EQ(s[0].score, 0.25f);
    EXPECT_EQ(s[1].prototype, 0);
    EXPECT_FLOAT_EQ(s[1].score, 6.25f);
}

TEST(ClassifyScores, PrincipalAxisDiscountsItsDirection)
{
    /* Prototype 0 varies a lot along x (lambda 100, delta 1): a glyph 3
     * away along x scores 9 / 100 + log 100, not 9.  The axis is stored
     * scaled to 127, so its weight has 127^2 taken out. */
    ClassifyArrays a = small_model({{0, 0}}, {U'一'});
    a.weights[0] = (1.0f / 100 - 1) / (127.0f * 127.0f);
    a.bias[0] = logf(100);
    ClassifyModel m = classify_model(std::move(a));
    std::vector<Scored> s = classify_scores(m, projected(m, at(3, 0)).data(), nullptr);
    EXPECT_NEAR(s[0].score, 9.0f / 100 + logf(100), 1e-4);
}

TEST(ClassifyScores, PrincipalAxesAcrossManyDimensions)
{
    /* 20 dimensions (two whole groups of eight and four over), one
     * prototype at 0 with 7 principal axes (five at once, then two alone),
     * axis k along dimension 3k with variance k + 2, delta 1: a glyph at x
     * scores the sum of x_i^2 / (k + 2) on the axes' dimensions and x_i^2
     * on the others. */
    const int dims = 20, eigen = 7;
    ClassifyArrays a;
    a.features = FEATURE_SIZE;
    a.dims = dims;
    a.coarse = 4;
    a.eigen = eigen;
    a.prototypes = a.first_list = a.shortlist = 1;
    a.coarse_scale = 1;
    a.center.assign(FEATURE_SIZE, 0.0f);
    a.projection.assign((size_t)dims * FEATURE_SIZE, 0.0f);
    for (int k = 0; k < dims; k++)
        a.projection[(size_t)k * FEATURE_SIZE + k] = 1;
    a.labels = {U'一'};
    a.means.assign(dims, 0.0f);
    a.coarse_means.assign(4, 0);
    a.axes.assign((size_t)eigen * dims, 0);
    for (int k = 0; k < eigen; k++) {
        a.axes[(size_t)k * dims + 3 * k] = 127;
        a.weights.push_back((1.0f / (k + 2) - 1) / (127.0f * 127.0f));
    }
    a.residual = {1};
    a.bias = {0};
    a.place_mean = {1, 1, 0.5f};
    a.place_weight = {1, 1, 1};
    a.place_bias = {0};
    ClassifyModel m = classify_model(std::move(a));
    std::vector<float> x(FEATURE_SIZE, 0.0f);
    double want = 0;
    for (int i = 0; i < dims; i++) {
        x[i] = 0.5f + 0.25f * (float)(i % 5);
        want += (i % 3 == 0 && i / 3 < eigen ? 1.0 / (i / 3 + 2) : 1.0) * x[i] * x[i];
    }
    std::vector<Scored> s = classify_scores(m, projected(m, x).data(), nullptr);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].score, want, 1e-4 * want);
}

/* count prototypes at x = 0, 1, ... on the line y = 0, all on the lists. */
ClassifyArrays line_of_prototypes(int count)
{
    std::vector<std::pair<float, float>> points;
    std::vector<uint32_t> labels;
    for (int i = 0; i < count; i++) {
        points.push_back({(float)i, 0});
        labels.push_back(0x4E00 + i);
    }
    return small_model(points, labels);
}

TEST(ClassifyScores, ShortlistsKeepTheNearest)
{
    /* With a first list of 2 and a shortlist of 1, only the nearest of 40
     * prototypes on a line is scored. */
    ClassifyModel m = classify_model(line_of_prototypes(40));
    m.first_list = 2;
    m.shortlist = 1;
    std::vector<Scored> s = classify_scores(m, projected(m, at(17.2f, 0.1f)).data(), nullptr);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].prototype, 17);
}

TEST(ClassifyScores, ScoresTheNearestAndThoseNearThem)
{
    /* 40 prototypes on a line, all on the shortlist.  A glyph on one of
     * them has the ten nearest scored; a glyph far off the line, to which
     * all are about as near, has all of them scored. */
    ClassifyModel m = classify_model(line_of_prototypes(40));
    std::vector<Scored> s = classify_scores(m, projected(m, at(20, 0)).data(), nullptr);
    ASSERT_EQ(s.size(), (size_t)SCORED_AT_LEAST);
    for (const Scored &x : s)
        EXPECT_LE(abs(x.prototype - 20), 5) << x.prototype;
    s = classify_scores(m, projected(m, at(20, 60)).data(), nullptr);
    EXPECT_EQ(s.size(), 40u);
}

TEST(ClassifyScores, FirstListIsTheNearestWithTiesToTheFirstPrototype)
{
    /* 300 prototypes on a grid, a glyph halfway between grid points: many
     * prototypes tie.  The first list must be the first_list smallest
     * (distance, index) pairs, whatever the sampled bound leaves, and the
     * prototypes scored the nearer of them (scored_of). */
    std::vector<std::pair<float, float>> points;
    std::vector<uint32_t> labels;
    for (int i = 0; i < 300; i++) {
        points.push_back({(float)(i % 15), (float)(i / 15)});
        labels.push_back(0x4E00 + i);
    }
    ClassifyModel m = classify_model(small_model(points, labels));
    std::vector<float> y = projected(m, at(6.5f, 9.5f));
    std::vector<std::pair<int, int>> reference;
    for (int p = 0; p < m.prototypes; p++) {
        int dx = 13 - m.coarse_means[2 * p], dy = 19 - m.coarse_means[2 * p + 1];
        reference.push_back({dx * dx + dy * dy, p});
    }
    std::sort(reference.begin(), reference.end());
    for (int k : {1, 3, 4, 10, 37, 299, 300}) {
        m.first_list = m.shortlist = k;
        std::vector<Scored> s = classify_scores(m, y.data(), nullptr);
        std::vector<int> got;
        for (const Scored &x : s)
            got.push_back(x.prototype);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, scored_of({reference.begin(), reference.begin() + k})) << "first list " << k;
    }
}

TEST(ClassifyScores, FirstListOverManyCoarseAxes)
{
    /* 64 coarse axes, 403 prototypes (not a multiple of 8 or 16, more
     * blocks than a tile of the fast form), coordinates of three values
     * and the extremes (many ties, the largest differences), with and
     * without the blocks of classify_ready (the processor's fast forms
     * where it has them, the plain one), queries alone and four at once:
     * each first list must be the smallest (distance, index) pairs, and
     * the prototypes scored the nearer of them (scored_of). */
    const int dims = 64, count = 403;
    ClassifyArrays m;
    m.features = FEATURE_SIZE;
    m.dims = m.coarse = dims;
    m.eigen = 0;
    m.prototypes = count;
    m.coarse_scale = 1;
    m.temperature = m.temperature_line = 1;
    uint32_t state = 12345;
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    const int8_t values[] = {-1, 0, 1, -COARSE_LIMIT, COARSE_LIMIT};
    for (int p = 0; p < count; p++) {
        m.labels.push_back(0x4E00 + p);
        for (int k = 0; k < dims; k++) {
            int8_t v = values[next() % (k % 16 == 0 ? 5 : 3)];
            m.coarse_means.push_back(v);
            m.means.push_back(v);
        }
        m.residual.push_back(1);
        m.bias.push_back(0);
    }
    /* Queries: all 0 or all at the limit but one coordinate, and two of
     * the prototypes' own values. */
    std::vector<std::vector<float>> queries;
    for (const float fill : {0.0f, (float)COARSE_LIMIT}) {
        queries.emplace_back(dims, fill);
        queries.back()[3] = 1;
    }
    for (int q = 0; q < 2; q++) {
        queries.emplace_back();
        for (int k = 0; k < dims; k++)
            queries.back().push_back((float)values[next() % 3]);
    }
    std::vector<std::vector<std::pair<int, int>>> reference;
    for (const std::vector<float> &y : queries) {
        reference.emplace_back();
        for (int p = 0; p < count; p++) {
            int d = 0;
            for (int k = 0; k < dims; k++) {
                int e = (int)y[k] - m.coarse_means[(size_t)p * dims + k];
                d += e * e;
            }
            reference.back().push_back({d, p});
        }
        std::sort(reference.back().begin(), reference.back().end());
    }
    std::vector<float> together;
    for (const std::vector<float> &y : queries)
        together.insert(together.end(), y.begin(), y.end());
    const std::vector<const float *> places(queries.size(), nullptr);
    auto sorted = [](const std::vector<Scored> &s) {
        std::vector<int> got;
        for (const Scored &x : s)
            got.push_back(x.prototype);
        std::sort(got.begin(), got.end());
        return got;
    };
    ClassifyModel made = classify_model(m);
    for (const bool ready : {false, true}) {
        if (ready) {
            classify_ready(&made);
        } else {
            made.coarse_blocks.clear();
            made.coarse_norms.clear();
            made.sample_blocks.clear();
            made.sample_norms.clear();
        }
        for (int k : {1, 7, 8, 25, 50, 150, 403}) {
            made.first_list = made.shortlist = k;
            std::vector<std::vector<Scored>> at_once(queries.size());
            classify_scores(made, together.data(), places.data(), (int)queries.size(), at_once.data());
            for (size_t q = 0; q < queries.size(); q++) {
                std::vector<int> want = scored_of({reference[q].begin(), reference[q].begin() + k});
                EXPECT_EQ(sorted(classify_scores(made, queries[q].data(), nullptr)), want)
                    << "first list " << k << ", query " << q << (ready ? ", blocks" : "");
                EXPECT_EQ(sorted(at_once[q]), want)
                    << "first list " << k << ", query " << q << " of four at once" << (ready ? ", blocks" : "");
            }
        }
    }
}

TEST(ClassifyScores, PlaceSeparatesShapesAlike)
{
    /* Two prototypes of one shape: a small mark sitting low (。) and a
     * full-size one (○); the place in the line decides. */
    ClassifyArrays a = small_model({{0, 0}, {0, 0}}, {U'○', U'。'});
    float low[PLACE_SIZE] = {0.3f, 0.3f, 0.85f};
    a.place_mean[3] = low[0];
    a.place_mean[4] = low[1];
    a.place_mean[5] = low[2];
    ClassifyModel m = classify_model(std::move(a));
    std::vector<float> y = projected(m, at(0.1f, 0));
    EXPECT_EQ(classify_scores(m, y.data(), low)[0].prototype, 1);
    float full[PLACE_SIZE] = {0.95f, 0.95f, 0.5f};
    EXPECT_EQ(classify_scores(m, y.data(), full)[0].prototype, 0);
}

TEST(ClassifyScores, PlaceOutweighsARingNearerTheLetter)
{
    /* The full stop of a 36-px Song page, with the trained model's places
     * of o and 。: a ring 0.21 em high whose shape stands 33 nearer o than
     * 。.  The place, 22 in favour of the stop, must outweigh that. */
    ClassifyArrays a = small_model({{0, 0}, {sqrtf(33), 0}}, {U'o', U'。'});
    const float mean[2][PLACE_SIZE] = {{0.547f, 0.537f, 0.601f}, {0.278f, 0.282f, 0.605f}};
    const float deviation[2][PLACE_SIZE] = {{0.110f, 0.088f, 0.047f}, {0.085f, 0.083f, 0.174f}};
    for (int p = 0; p < 2; p++) {
        a.place_bias[p] = 0;
        for (int i = 0; i < PLACE_SIZE; i++) {
            float variance = deviation[p][i] * deviation[p][i];
            a.place_mean[(size_t)p * PLACE_SIZE + i] = mean[p][i];
            a.place_weight[(size_t)p * PLACE_SIZE + i] = 1 / variance;
            a.place_bias[p] += logf(variance);
        }
    }
    ClassifyModel m = classify_model(std::move(a));
    std::vector<float> y = projected(m, at(0, 0));
    float stop[PLACE_SIZE] = {0.212f, 0.212f, 0.682f};
    EXPECT_EQ(m.labels[classify_scores(m, y.data(), stop)[0].prototype], (uint32_t)U'。');
    EXPECT_EQ(m.labels[classify_scores(m, y.data(), nullptr)[0].prototype], (uint32_t)U'o') << "shape alone";
}

TEST(ClassifyConfidences, SoftmaxMergedByCharacter)
{
    /* Scores 0, 0.5, 0.5 at temperature 1, the last two one character (a
     * simplified form and its traditional prototype). */
    ClassifyModel m = classify_model(small_model({{0, 0}, {1, 0}, {0, 1}}, {U'韦', U'书', U'书'}));
    std::vector<Scored> s = {{0, 0}, {1, 0.5f}, {2, 0.5f}};
    std::vector<Candidate> c = classify_confidences(m, s, false, 5);
    ASSERT_EQ(c.size(), 2u);
    double e = exp(-0.5), total = 1 + 2 * e;
    EXPECT_EQ(c[0].code, (uint32_t)U'书');
    EXPECT_NEAR(c[0].probability, 2 * e / total, 1e-6);
    EXPECT_EQ(c[1].code, (uint32_t)U'韦');
    EXPECT_NEAR(c[1].probability, 1 / total, 1e-6);
    EXPECT_EQ(classify_confidences(m, s, false, 1).size(), 1u);
    EXPECT_TRUE(classify_confidences(m, {}, false, 5).empty());
}

/* Whether two arrays of a model (a view or a vector) hold the same values. */
template <typename A, typename B> bool same(const A &a, const B &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST(ClassifyModelFile, SavedModelLoadsTheSameAndClassifiesTheSame)
{
    /* A model with principal axes that count (weights not 0) and its own
     * place for each prototype, so that every array takes part in a score. */
    ScratchDir dir;
    ClassifyArrays a = small_model({{0, 0}, {3, 0}, {0, 4}, {2, 2}, {-1, 3}}, {U'一', U'二', U'三', U'四', U'五'});
    a.temperature = 2.5f;
    for (int p = 0; p < a.prototypes; p++) {
        a.weights[p] = -0.5f + 0.1f * (float)p;
        a.bias[p] = 0.25f * (float)p;
        a.place_mean[(size_t)p * PLACE_SIZE] = 0.2f * (float)(p + 1);
    }
    ClassifyModel m = classify_model(std::move(a));
    std::string error;
    ASSERT_TRUE(classify_save(dir.file("m").c_str(), m, &error)) << error;
    ClassifyModel back;
    ASSERT_TRUE(classify_load(dir.file("m").c_str(), &back, &error)) << error;
    EXPECT_EQ(back.prototypes, 5);
    EXPECT_EQ(back.temperature, 2.5f);
    EXPECT_TRUE(same(back.center, m.center) && same(back.projection, m.projection) &&
                same(back.labels, m.labels) && same(back.means, m.means) &&
                same(back.coarse_means, m.coarse_means) && same(back.axes, m.axes) &&
                same(back.weights, m.weights) && same(back.residual, m.residual) && same(back.bias, m.bias) &&
                same(back.place_mean, m.place_mean) && same(back.place_weight, m.place_weight) &&
                same(back.place_bias, m.place_bias));
    EXPECT_TRUE(same(back.coarse_blocks, m.coarse_blocks) && same(back.coarse_norms, m.coarse_norms) &&
                same(back.sample_blocks, m.sample_blocks) && same(back.sample_norms, m.sample_norms));
    /* Read in place, each array on a cache line of the mapping. */
    for (const void *p : {(const void *)back.center.data(), (const void *)back.labels.data(),
                          (const void *)back.coarse_means.data(), (const void *)back.axes.data(),
                          (const void *)back.place_bias.data()})
        EXPECT_EQ((uintptr_t)p % 64, 0u);

    /* The same scores, to the bit, from the file as from memory. */
    float line[PLACE_SIZE] = {0.6f, 0.9f, 0.5f};
    for (auto [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {2.9f, 0.3f}, {1, 2}, {-0.7f, 3.5f}})
        for (const float *place : {(const float *)nullptr, (const float *)line}) {
            std::vector<Scored> want = classify_scores(m, projected(m, at(x, y)).data(), place),
                                got = classify_scores(back, projected(back, at(x, y)).data(), place);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(got[i].prototype, want[i].prototype) << x << ", " << y;
                EXPECT_EQ(got[i].score, want[i].score) << x << ", " << y;
            }
        }

    /* A copy keeps the mapping after the original goes. */
    ClassifyModel copy = back;
    back = ClassifyModel();
    EXPECT_EQ(copy.labels[4], (uint32_t)U'五');
}

TEST(ClassifyModelFile, DamagedFilesAreRefusedWithOneLine)
{
    ScratchDir dir;
    ClassifyModel m = classify_model(small_model({{0, 0}, {3, 0}}, {U'一', U'二'}));
    std::string error;
    ASSERT_TRUE(classify_save(dir.file("m").c_str(), m, &error)) << error;
    std::string whole = read_file(dir.file("m"));
    auto with_int = [&](size_t offset, uint32_t v) {
        std::string s = whole;
        memcpy(&s[offset], &v, 4);
        return s;
    };
    auto with_float = [&](size_t offset, float v) {
        std::string s = whole;
        memcpy(&s[offset], &v, 4);
        return s;
    };
    /* Where the arrays are: the header is 52 bytes, each array starts on
     * a multiple of 64: center, projection (4 x FEATURE_SIZE floats),
     * then 2 labels, 2 x 4 means, 2 x 2 coarse integers. */
    auto up = [](size_t at) { return (at + 63) / 64 * 64; };
    const size_t labels_at = up(up(64 + 4 * FEATURE_SIZE) + 16 * FEATURE_SIZE), means_at = up(labels_at + 8),
                 coarse_at = up(means_at + 32);
    /* The same arrays one after the other, with no room between them, and
     * zeros to the size the header gives: what a writer that does not
     * align them would make. */
    std::string packed = whole.substr(0, 52);
    auto pack = [&](const auto &array) { packed.append((const char *)array.data(), array.size_bytes()); };
    pack(m.center), pack(m.projection), pack(m.labels), pack(m.means), pack(m.coarse_means), pack(m.axes);
    pack(m.weights), pack(m.residual), pack(m.bias), pack(m.place_mean), pack(m.place_weight), pack(m.place_bias);
    packed.resize(whole.size(), '\0');
    struct Case {
        const char *name;
        std::string bytes;
        const char *says;
    } cases[] = {
        {"empty", "", "magic"},
        {"foreign", "\x89PNG\r\n\x1a\n and more bytes than a header", "magic"},
        {"header cut", whole.substr(0, 20), "header"},
        {"cut in the arrays", whole.substr(0, whole.size() / 2), "cut short"},
        {"one byte short", whole.substr(0, whole.size() - 1), "cut short"},
        {"padded", whole + "x", "cut short"},
        {"arrays packed, not aligned", packed, "out of place"},
        {"other version", with_int(8, 99), "version 99"},
        {"earlier version", with_int(8, 2), "version 2"},
        {"other feature size", with_int(12, 7), "impossible header"},
        {"coarse beyond dims", with_int(20, 5), "impossible header"},
        {"huge prototype count", with_int(28, 0xFFFFFFFF), "impossible header"},
        {"shortlist beyond list", with_int(36, 3), "impossible header"},
        {"temperature not a number", with_float(44, NAN), "impossible header"},
        {"label beyond Unicode", with_int(labels_at + 4, 0x110000), "out of range"},
        /* a coarse integer beyond its bound would overflow the coarse distances */
        {"coarse integer out of bounds", with_int(coarse_at, COARSE_LIMIT + 1), "out of range"},
    };
    for (const Case &c : cases) {
        write_file(dir.file("bad"), c.bytes);
        ClassifyModel back;
        error.clear();
        EXPECT_FALSE(classify_load(dir.file("bad").c_str(), &back, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_NE(error.find(dir.file("bad")), std::string::npos) << c.name;
        EXPECT_EQ(back.prototypes, 0) << c.name;
    }
    ClassifyModel none;
    EXPECT_FALSE(classify_load(dir.file("absent").c_str(), &none, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
