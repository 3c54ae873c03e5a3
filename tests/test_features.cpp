/* The classifier's features (glyph_features) and a glyph's place in its
 * line (glyph_place), on small synthetic glyphs. */
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "read.h"

namespace {

/* A glyph image of rows x cols with ink 255 where the picture (drawn with
 * '#', one string a row) has it, placed at (top, left). */
struct Image {
    int rows, cols;
    std::vector<unsigned char> ink;
    GlyphInk glyph() const { return {rows, cols, ink.data()}; }
};

Image draw(const std::vector<std::string> &picture, int rows, int cols, int top, int left, int scale = 1)
{
    Image im{rows, cols, std::vector<unsigned char>((size_t)rows * cols, 0)};
    for (size_t r = 0; r < picture.size(); r++)
        for (size_t c = 0; c < picture[r].size(); c++)
            if (picture[r][c] == '#')
                for (int dr = 0; dr < scale; dr++)
                    for (int dc = 0; dc < scale; dc++)
                        im.ink[(size_t)(top + r * scale + dr) * cols + left + c * scale + dc] = 255;
    return im;
}

const std::vector<std::string> KOU = {
    "##########",
    "#........#",
    "#........#",
    "#........#",
    "#........#",
    "#........#",
    "##########",
};

std::vector<float> features_of(const Image &im)
{
    std::vector<float> f(FEATURE_SIZE);
    EXPECT_TRUE(glyph_features(im.glyph(), f.data()));
    return f;
}

/* Energy of the pooled features of direction d. */
double energy(const std::vector<float> &f, int d)
{
    double e = 0;
    for (int i = 0; i < FEATURE_GRID * FEATURE_GRID; i++)
        e += f[d * FEATURE_GRID * FEATURE_GRID + i] * f[d * FEATURE_GRID * FEATURE_GRID + i];
    return e;
}

double cosine(const std::vector<float> &a, const std::vector<float> &b)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < FEATURE_SIZE - 1; i++) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / sqrt(aa * bb);
}

TEST(GlyphFeatures, SameGlyphAnywhereInTheImageGivesTheSameBits)
{
    std::vector<float> a = features_of(draw(KOU, 20, 20, 0, 0));
    for (auto [top, left] : {std::pair{5, 3}, {13, 10}, {2, 9}})
        EXPECT_EQ(features_of(draw(KOU, 20, 20, top, left)), a) << top << ", " << left;
}

TEST(GlyphFeatures, SizeHardlyMatters)
{
    /* The same shape, strokes a tenth of its width, at 3x, 6x and 24x
     * (the last averaged down before sampling). */
    std::vector<float> small = features_of(draw(KOU, 7 * 3 + 4, 10 * 3 + 4, 2, 2, 3));
    for (int scale : {6, 24}) {
        std::vector<float> large = features_of(draw(KOU, 7 * scale + 4, 10 * scale + 4, 2, 2, scale));
        EXPECT_GT(cosine(small, large), 0.97) << "scale " << scale;
        EXPECT_NEAR(large[FEATURE_SIZE - 1], small[FEATURE_SIZE - 1], 1e-5) << "scale " << scale;
    }
}

TEST(GlyphFeatures, StrokesShowInTheirGradientDirections)
{
    /* Directions count from east towards south: a horizontal bar has its
     * gradient across it, north and south (2 and 6); a vertical bar east
     * and west (0 and 4); a diagonal bar down to the right on the other
     * diagonals (1 ... 7 odd). */
    struct Case {
        const char *name;
        std::vector<std::string> picture;
        std::vector<int> strong, weak;
    } cases[] = {
        {"horizontal (三)", {"################", "################", "................", "................",
                            "................", "................", "................", "################",
                            "################", "................", "................", "................",
                            "................", "................", "################", "################"},
         {2, 6}, {0, 4}},
        {"vertical (川)", {"##.....##.....##", "##.....##.....##", "##.....##.....##", "##.....##.....##",
                          "##.....##.....##", "##.....##.....##", "##.....##.....##", "##.....##.....##",
                          "##.....##.....##", "##.....##.....##", "##.....##.....##", "##.....##.....##",
                          "##.....##.....##", "##.....##.....##", "##.....##.....##", "##.....##.....##"},
         {0, 4}, {2, 6}},
        {"backslash", {"###.............", "####............", ".####...........", "..####..........",
                       "...####.........", "....####........", ".....####.......", "......####......",
                       ".......####.....", "........####....", ".........####...", "..........####..",
                       "...........####.", "............####", ".............###", "..............##"},
         {3, 7}, {1, 5}},
    };
    for (const Case &c : cases) {
        std::vector<float> f = features_of(draw(c.picture, 24, 24, 4, 4));
        for (int s : c.strong)
            for (int w : c.weak)
                EXPECT_GT(energy(f, s), 4 * energy(f, w)) << c.name << ": direction " << s << " against " << w;
    }
}

TEST(GlyphFeatures, AspectRatioIsTheLastFeature)
{
    std::vector<float> wide = features_of(draw({"########", "########"}, 10, 10, 3, 1));
    std::vector<float> tall = features_of(draw({"##", "##", "##", "##", "##", "##", "##", "##"}, 10, 10, 1, 3));
    EXPECT_NEAR(wide[FEATURE_SIZE - 1], logf(2.0f / 8), 1e-6);
    EXPECT_NEAR(tall[FEATURE_SIZE - 1], logf(8.0f / 2), 1e-6);
}

TEST(GlyphFeatures, GreyInkCounts)
{
    /* Faint ink alone still makes a glyph; a stroke of grey reads like
     * the same stroke in black. */
    Image faint = draw(KOU, 12, 14, 1, 1);
    for (unsigned char &v : faint.ink)
        v = v ? 60 : 0;
    EXPECT_GT(cosine(features_of(faint), features_of(draw(KOU, 12, 14, 1, 1))), 0.99);
}

TEST(GlyphFeatures, NoInkIsNoGlyph)
{
    std::vector<float> f(FEATURE_SIZE, 7.0f);
    Image blank{8, 8, std::vector<unsigned char>(64, 0)};
    EXPECT_FALSE(glyph_features(blank.glyph(), f.data()));
    EXPECT_FALSE(glyph_features(GlyphInk{0, 0, nullptr}, f.data()));
    EXPECT_EQ(f[0], 7.0f);  /* untouched */
    float place[PLACE_SIZE];
    EXPECT_FALSE(glyph_place(blank.glyph(), GlyphLine{0, 10}, place));
}

TEST(GlyphPlace, InkBoxRelativeToTheLine)
{
    /* A dot 2 x 3 at rows 14-15 of a line whose em box starts at row 2 and
     * is 16 pixels: a full stop sitting low. */
    Image dot = draw({"###", "###"}, 20, 10, 14, 4);
    float place[PLACE_SIZE];
    ASSERT_TRUE(glyph_place(dot.glyph(), GlyphLine{2, 16}, place));
    EXPECT_FLOAT_EQ(place[0], 2.0f / 16);
    EXPECT_FLOAT_EQ(place[1], 3.0f / 16);
    EXPECT_FLOAT_EQ(place[2], (15.0f - 2) / 16);
    EXPECT_FALSE(glyph_place(dot.glyph(), GlyphLine{2, 0}, place)) << "no line";
}

}  // namespace
