/* The classifier's model file (classify_load, classify_save) and its
 * scoring (classify_scores, classify_confidences), on a small model made
 * in code. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read.h"
#include "support.h"

namespace {

/* A model of four dimensions, each the feature of the same index, with
 * prototypes at the given points (first two coordinates; the others 0),
 * labelled as given; no principal axes, so a score is the squared
 * distance.  Every prototype stands for an upright glyph a full em high. */
ClassifyModel small_model(const std::vector<std::pair<float, float>> &points,
                          const std::vector<uint32_t> &labels)
{
    ClassifyModel m;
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
        m.axes.insert(m.axes.end(), {32767, 0, 0, 0});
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

TEST(ClassifyScores, NearestPrototypeFirstWithItsSquaredDistance)
{
    ClassifyModel m = small_model({{0, 0}, {3, 0}, {0, 4}}, {U'一', U'二', U'三'});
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
     * away along x scores 9 / 100 + log 100, not 9. */
    ClassifyModel m = small_model({{0, 0}}, {U'一'});
    m.weights[0] = 1.0f / 100 - 1;
    m.bias[0] = logf(100);
    std::vector<Scored> s = classify_scores(m, projected(m, at(3, 0)).data(), nullptr);
    EXPECT_NEAR(s[0].score, 9.0f / 100 + logf(100), 1e-4);
}

TEST(ClassifyScores, ShortlistsKeepTheNearest)
{
    /* With a first list of 2 and a shortlist of 1, only the nearest of 40
     * prototypes on a line is scored. */
    std::vector<std::pair<float, float>> points;
    std::vector<uint32_t> labels;
    for (int i = 0; i < 40; i++) {
        points.push_back({(float)i, 0});
        labels.push_back(0x4E00 + i);
    }
    ClassifyModel m = small_model(points, labels);
    m.first_list = 2;
    m.shortlist = 1;
    std::vector<Scored> s = classify_scores(m, projected(m, at(17.2f, 0.1f)).data(), nullptr);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].prototype, 17);
}

TEST(ClassifyScores, FirstListIsTheNearestWithTiesToTheFirstPrototype)
{
    /* 300 prototypes on a grid, a glyph halfway between grid points: many
     * prototypes tie.  The first list must be the first_list smallest
     * (distance, index) pairs, whatever the sampled bound leaves. */
    std::vector<std::pair<float, float>> points;
    std::vector<uint32_t> labels;
    for (int i = 0; i < 300; i++) {
        points.push_back({(float)(i % 15), (float)(i / 15)});
        labels.push_back(0x4E00 + i);
    }
    ClassifyModel m = small_model(points, labels);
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
        std::vector<int> got, want;
        for (const Scored &x : s)
            got.push_back(x.prototype);
        for (int i = 0; i < k; i++)
            want.push_back(reference[i].second);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "first list " << k;
    }
}

TEST(ClassifyScores, FirstListOverManyCoarseAxes)
{
    /* 64 coarse axes, 203 prototypes (not a multiple of 8 or 16),
     * coordinates of three values and the extremes (many ties, the
     * largest differences), with and without the blocks of classify_ready
     * (the processor's fast forms where it has them, the plain one): the
     * first list must be the smallest (distance, index) pairs. */
    const int dims = 64, count = 203;
    ClassifyModel m;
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
    for (const bool ready : {false, true})
    for (const float fill : {0.0f, (float)COARSE_LIMIT}) {
        if (ready)
            classify_ready(&m);
        std::vector<float> y(dims, fill);
        y[3] = 1;
        std::vector<std::pair<int, int>> reference;
        for (int p = 0; p < count; p++) {
            int d = 0;
            for (int k = 0; k < dims; k++) {
                int e = (int)y[k] - m.coarse_means[(size_t)p * dims + k];
                d += e * e;
            }
            reference.push_back({d, p});
        }
        std::sort(reference.begin(), reference.end());
        for (int k : {1, 7, 8, 25, 50, 150, 203}) {
            m.first_list = m.shortlist = k;
            std::vector<int> got, want;
            for (const Scored &x : classify_scores(m, y.data(), nullptr))
                got.push_back(x.prototype);
            for (int i = 0; i < k; i++)
                want.push_back(reference[i].second);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << "first list " << k << ", query at " << fill << (ready ? ", blocks" : "");
        }
    }
}

TEST(ClassifyScores, PlaceSeparatesShapesAlike)
{
    /* Two prototypes of one shape: a small mark sitting low (。) and a
     * full-size one (○); the place in the line decides. */
    ClassifyModel m = small_model({{0, 0}, {0, 0}}, {U'○', U'。'});
    float low[PLACE_SIZE] = {0.3f, 0.3f, 0.85f};
    m.place_mean[3] = low[0];
    m.place_mean[4] = low[1];
    m.place_mean[5] = low[2];
    std::vector<float> y = projected(m, at(0.1f, 0));
    EXPECT_EQ(classify_scores(m, y.data(), low)[0].prototype, 1);
    float full[PLACE_SIZE] = {0.95f, 0.95f, 0.5f};
    EXPECT_EQ(classify_scores(m, y.data(), full)[0].prototype, 0);
}

TEST(ClassifyConfidences, SoftmaxMergedByCharacter)
{
    /* Scores 0, 0.5, 0.5 at temperature 1, the last two one character (a
     * simplified form and its traditional prototype). */
    ClassifyModel m = small_model({{0, 0}, {1, 0}, {0, 1}}, {U'书', U'书', U'韦'});
    m.labels = {U'韦', U'书', U'书'};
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

TEST(ClassifyModelFile, SavedModelLoadsTheSame)
{
    ScratchDir dir;
    ClassifyModel m = small_model({{0, 0}, {3, 0}, {0, 4}}, {U'一', U'二', U'三'});
    m.temperature = 2.5f;
    std::string error;
    ASSERT_TRUE(classify_save(dir.file("m").c_str(), m, &error)) << error;
    ClassifyModel back;
    ASSERT_TRUE(classify_load(dir.file("m").c_str(), &back, &error)) << error;
    EXPECT_EQ(back.prototypes, 3);
    EXPECT_EQ(back.temperature, 2.5f);
    EXPECT_EQ(back.labels, m.labels);
    EXPECT_EQ(back.means, m.means);
    EXPECT_EQ(back.axes, m.axes);
    EXPECT_EQ(back.projection, m.projection);
    EXPECT_EQ(back.place_bias, m.place_bias);
}

TEST(ClassifyModelFile, DamagedFilesAreRefusedWithOneLine)
{
    ScratchDir dir;
    ClassifyModel m = small_model({{0, 0}, {3, 0}}, {U'一', U'二'});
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
        {"other version", with_int(8, 99), "version 99"},
        {"other feature size", with_int(12, 7), "impossible header"},
        {"coarse beyond dims", with_int(20, 5), "impossible header"},
        {"huge prototype count", with_int(28, 0xFFFFFFFF), "impossible header"},
        {"shortlist beyond list", with_int(36, 3), "impossible header"},
        {"temperature not a number", with_float(44, NAN), "impossible header"},
        /* labels follow the header (52 bytes), center and projection */
        {"label beyond Unicode", with_int(52 + 4 * FEATURE_SIZE * 5, 0x110000), "out of range"},
        /* then 2 labels and 2 x 4 means: a coarse integer beyond its bound
         * would overflow the coarse distances */
        {"coarse integer out of bounds", with_int(52 + 4 * FEATURE_SIZE * 5 + 8 + 32, COARSE_LIMIT + 1),
         "out of range"},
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
