/* Training glyphs: the renderer's thinner horizontals and the hairline
 * condition that draws with them, on a trained Ming face. */
#include <gtest/gtest.h>

#include <string>

#include "samples.h"

namespace {

const char *const MING = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";

/* Coverage summed down column c and along row r, in pixels of full ink. */
double down(const GlyphImage &g, int c)
{
    double sum = 0;
    for (int r = 0; r < g.rows; r++)
        sum += g.coverage[(size_t)r * g.cols + c] / 255.0;
    return sum;
}

double along(const GlyphImage &g, int r)
{
    double sum = 0;
    for (int c = 0; c < g.cols; c++)
        sum += g.coverage[(size_t)r * g.cols + c] / 255.0;
    return sum;
}

TEST(Samples, ThinnerHorizontalsKeepTheVerticals)
{
    GlyphFont font;
    std::string error;
    ASSERT_TRUE(glyph_open(MING, 0, &font, &error)) << error;
    /* 十 at 100 px: its bar thins by thin_y / 64 px, its stem keeps its width. */
    GlyphImage plain, thin;
    ASSERT_TRUE(glyph_render(font, U'十', 100, 0, 0, &plain));
    ASSERT_TRUE(glyph_render(font, U'十', 100, 0, 0, &thin, 64));
    int arm = plain.cols / 6, stem = plain.rows / 6;
    EXPECT_NEAR(down(plain, arm) - down(thin, arm), 1.0, 0.1);
    EXPECT_NEAR(along(plain, stem), along(thin, stem), 0.05);

    /* The hairline condition draws 三 with less ink than the clean one. */
    LineRef line;
    ASSERT_TRUE(line_of(font, 16, &line));
    Sample clean, hairline;
    ASSERT_TRUE(make_sample(font, U'三', 16, CLEAN, 7, line, &clean));
    ASSERT_TRUE(make_sample(font, U'三', 16, HAIRLINE, 7, line, &hairline));
    auto ink = [](const Sample &s) {
        int n = 0;
        for (unsigned char v : s.ink)
            n += v != 0;
        return n;
    };
    EXPECT_LT(ink(hairline), ink(clean));
    glyph_close(&font);
}

}  // namespace
