/* The page stage (readlib/page.cpp): what it measures on drawn grey pages.
 *
 * Characters set solid in black type touch their neighbours down a column
 * and run together into one cluster as long as the column; the text size
 * is still the characters' own.  Characters whose strokes broke into dashes
 * on a 1-bit page are still measured at their own size, and the page is
 * not scaled up as if its pieces were small text. */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "read.h"
#include "readpages.h"

namespace {

/* A hollow square of side `side` with strokes of 3 px (口) at x, y. */
DrawnGlyph square(int x, int y, int side)
{
    return {U'口', {{x, y, side, 3}, {x, y + side - 3, side, 3}, {x, y, 3, side},
                    {x + side - 3, y, 3, side}}};
}

TEST(PageMeasure, TextSizeOfCharactersTouchingDownAColumn)
{
    /* Columns of runs of four characters (broken by marks, say). */
    struct Case {
        const char *name;
        int pitch;              /* down the columns; 30 touches */
        bool across;            /* the page turned a quarter: rows instead */
    } cases[] = {{"apart", 36, false}, {"touching", 30, false}, {"touching_rows", 30, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnGlyph> glyphs;
        for (int column = 0; column < 8; column++)
            for (int k = 0; k < 16; k++)
                glyphs.push_back(square(40 + 50 * column, 40 + c.pitch * k + 12 * (k / 4), 30));
        TruthPage page = draw_page(480, 700, glyphs);
        PIX *bin = c.across ? pixRotateOrth(page.page.get(), 1) : pixClone(page.page.get());
        PIX *grey = pixConvert1To8(nullptr, bin, 255, 0);
        PagePrepared prepared;
        PageError error = PAGE_OK;
        PageTarget target;
        PIX *out = page_prepare(grey, target, &prepared, &error);
        EXPECT_EQ(error, PAGE_OK);
        EXPECT_NEAR(prepared.page.text_size, 30, 3);
        pixDestroy(&out);
        pixDestroy(&grey);
        pixDestroy(&bin);
    }
}

/* A hollow square like square(), its strokes broken into dashes `dash`
 * long with gaps of `gap` between them (none when gap is 0), the gaps of
 * each stroke `phase` pixels further along than those of the one before
 * (where strokes break is nowhere the same twice). */
DrawnGlyph broken_square(int x, int y, int side, int dash, int gap, int phase)
{
    if (gap == 0)
        return square(x, y, side);
    DrawnGlyph g{U'口', {}};
    const int across[4][2] = {{0, 0}, {0, side - 3}, {0, 0}, {side - 3, 0}};
    for (int stroke = 0; stroke < 4; stroke++) {
        bool down = stroke >= 2;
        int start = (stroke * phase) % (dash + gap) - gap;
        for (int along = start; along < side; along += dash + gap) {
            int from = std::max(0, along), to = std::min(side, along + dash);
            if (to <= from)
                continue;
            int ox = x + across[stroke][0], oy = y + across[stroke][1];
            g.parts.push_back(down ? Rect{ox, oy + from, 3, to - from}
                                   : Rect{ox + from, oy, to - from, 3});
        }
    }
    return g;
}

TEST(PageMeasure, TextSizeOfBrokenOneBitType)
{
    /* 48-px characters in rows, as the reader asks for them: text brought
     * to 28 to 64 px, scaled up by 2.5 at most.  Measured from its dashes
     * the broken page was taken for 5-px text and scaled by 2.5. */
    struct Case {
        const char *name;
        int dash, gap;
    } cases[] = {{"whole", 0, 0}, {"dashes 5, gaps 3", 5, 3}, {"dashes 6, gaps 5", 6, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnGlyph> glyphs;
        for (int row = 0; row < 10; row++)
            for (int k = 0; k < 8; k++)
                glyphs.push_back(
                    broken_square(40 + 60 * k, 40 + 80 * row, 48, c.dash, c.gap, 3 + row + k));
        TruthPage page = draw_page(560, 880, glyphs);
        PIX *grey = pixConvert1To8(nullptr, page.page.get(), 255, 0);
        PagePrepared prepared;
        prepared.page.depth = 1;
        PageError error = PAGE_OK;
        PageTarget target;
        target.text_low = 28;
        target.text_high = 64;
        target.scale_high = 2.5;
        PIX *out = page_prepare(grey, target, &prepared, &error);
        EXPECT_EQ(error, PAGE_OK);
        EXPECT_NEAR(prepared.text_size, 48, 6);
        EXPECT_NEAR(prepared.scale, 1, 0.1);
        pixDestroy(&out);
        pixDestroy(&grey);
    }
}

/* Squares of a black stem and hairlines of light grey: what small type of
 * thick and thin strokes leaves in a grey scan.  Scaled up, the hairlines
 * turn lighter than the usual level. */
TEST(PageMeasure, HairlinesAreTheShareOfOnePixelRuns)
{
    /* Bars drawn on a 1-bit page; the share is taken along rows or down
     * columns, whichever is larger, so a page turned for columns measures
     * the same. */
    struct Case {
        const char *name;
        std::vector<std::array<int, 4>> bars;   /* x, y, w, h */
        double share;
    } cases[] = {
        {"none", {}, 0.0},
        {"hairlines across", {{10, 10, 30, 1}, {10, 20, 30, 1}}, 1.0},
        {"hairlines down", {{10, 10, 1, 30}, {20, 10, 1, 30}}, 1.0},
        {"thick bars", {{10, 10, 30, 3}, {10, 20, 3, 30}}, 0.0},
        /* down the columns: 30 runs of 1 px against 30 of 2 px */
        {"half hairlines", {{10, 10, 30, 1}, {10, 20, 30, 2}}, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PIX *page = pixCreate(60, 60, 1);
        for (const auto &b : c.bars)
            pixRasterop(page, b[0], b[1], b[2], b[3], PIX_SET, nullptr, 0, 0);
        EXPECT_DOUBLE_EQ(page_hairlines(page), c.share);
        PIX *turned = pixRotate90(page, 1);
        EXPECT_DOUBLE_EQ(page_hairlines(turned), c.share);
        pixDestroy(&turned);
        pixDestroy(&page);
    }
}

TEST(PagePrepare, ScaledUpGreyTextKeepsItsThinStrokes)
{
    struct Case {
        const char *name;
        int side;               /* of the squares: 14 is scaled up, 40 is not */
        bool one_bit;           /* the page came as 1 bit */
        int level;              /* PageTarget::upscaled_level */
        bool raised;            /* binarised at that level */
    } cases[] = {{"small_grey", 14, false, 165, true},
                 {"small_grey_usual_level", 14, false, 0, false},
                 {"large_grey", 40, false, 165, false},
                 {"small_one_bit", 14, true, 165, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnGlyph> stems, hairlines;
        for (int row = 0; row < 10; row++)
            for (int k = 0; k < 10; k++) {
                int x = 40 + (c.side + 6) * k, y = 40 + 2 * c.side * row, s = c.side;
                stems.push_back({U'口', {{x, y, 3, s}}});
                hairlines.push_back({U'口', {{x, y, s, 1}, {x, y + s - 1, s, 1},
                                             {x + s - 1, y, 1, s}}});
            }
        int w = 60 + 10 * (c.side + 6), h = 60 + 20 * c.side;
        TruthPage thick = draw_page(w, h, stems), thin = draw_page(w, h, hairlines);
        PIX *input = nullptr;
        if (c.one_bit) {
            input = pixOr(nullptr, thick.page.get(), thin.page.get());
        } else {
            input = pixConvert1To8(nullptr, thin.page.get(), 255, 190);
            pixSetMasked(input, thick.page.get(), 0);
        }
        PagePrepared prepared;
        PIX *grey = page_grey(input, &prepared.page);
        ASSERT_TRUE(grey);
        PageError error = PAGE_OK;
        PageTarget target;
        target.text_low = 28;
        target.upscaled_level = c.level;
        PIX *out = page_prepare(grey, target, &prepared, &error);
        ASSERT_EQ(error, PAGE_OK);
        EXPECT_EQ(prepared.threshold == 165, c.raised);
        /* The squares whose hairlines held: as wide as they are high. */
        BOXA *boxes = pixConnComp(out, nullptr, 8);
        int whole = 0;
        for (int k = 0; k < boxaGetCount(boxes); k++) {
            l_int32 bx, by, bw, bh;
            boxaGetBoxGeometry(boxes, k, &bx, &by, &bw, &bh);
            whole += bw * 10 >= bh * 9;
        }
        boxaDestroy(&boxes);
        if (c.raised) {
            EXPECT_EQ(whole, 100);
        } else if (!c.one_bit && c.side == 14) {
            EXPECT_LT(whole, 100);
        }
        pixDestroy(&out);
        pixDestroy(&grey);
        pixDestroy(&input);
    }
}

/* A large grey page is halved before it is levelled only when its text
 * is at least halve_from high: halving smaller text would take it below
 * the size it is read at.  Small pages and pages that came as 1 bit are
 * never halved. */
TEST(PagePrepare, HalvesOnlyLargeGreyPagesOfLargeText)
{
    struct Case {
        const char *name;
        int side;               /* of the squares */
        int width, height;
        bool one_bit;
        bool halved;
    } cases[] = {{"large_text", 64, 2400, 2000, false, true},
                 {"text_below_the_limit", 48, 2400, 2000, false, false},
                 {"small_page", 64, 1200, 1200, false, false},
                 {"one_bit", 64, 2400, 2000, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnGlyph> glyphs;
        for (int y = 100; y + c.side < c.height - 100; y += 2 * c.side)
            for (int x = 100; x + c.side < c.width - 100; x += c.side + c.side / 4)
                glyphs.push_back(square(x, y, c.side));
        TruthPage drawn = draw_page(c.width, c.height, glyphs);
        PIX *input = c.one_bit ? pixClone(drawn.page.get())
                               : pixConvert1To8(nullptr, drawn.page.get(), 235, 40);
        PagePrepared prepared;
        PIX *grey = page_grey(input, &prepared.page);
        ASSERT_TRUE(grey);
        PageError error = PAGE_OK;
        PageTarget target;
        target.text_low = 28;
        target.text_high = 64;
        target.halve_from = 56;
        PIX *out = page_prepare(grey, target, &prepared, &error);
        ASSERT_EQ(error, PAGE_OK);
        EXPECT_EQ(prepared.halved_width > 0, c.halved);
        int scale = c.halved ? 2 : 1;
        if (c.halved) {
            EXPECT_EQ(prepared.halved_width, c.width / 2);
            EXPECT_EQ(prepared.halved_height, c.height / 2);
        }
        /* Measured where it was levelled: the squares' side, halved or not. */
        EXPECT_NEAR(prepared.page.text_size, c.side / scale, 2);
        EXPECT_EQ(pixGetWidth(out), c.width / scale);
        EXPECT_EQ(prepared.page.width, c.width);
        pixDestroy(&out);
        pixDestroy(&grey);
        pixDestroy(&input);
    }
}

/* Rows of 16-px squares on a 1-bit page, as small type comes: a stop
 * after the tenth square of each row is two lone pixels three apart low
 * in its cell, as a 20-px stop is at 1 bit.  The measurement paints lone
 * pixels out as dust; the reader gets stops back, dust stays out. */
TEST(PagePrepare, StopsOfLonePixelsKeptDustNot)
{
    const int pitch = 20, side = 16, leading = 30, margin = 40, stop = 10;
    auto row_y = [&](int row) { return margin + leading * row; };
    auto cell_x = [&](int k) { return margin + pitch * k; };
    struct Case {
        const char *name;
        bool keep;               /* PageTarget::keep_marks */
        std::vector<Rect> pixels;  /* lone pixels drawn besides the rows */
        Rect probe;              /* where they are looked for afterwards */
        bool inked;              /* ink there on the clean page */
    };
    /* Two lone pixels, the first at x and y below the top of row 2, the
     * second across and down from it. */
    auto pair = [&](int x, int y, int across, int down) {
        return std::vector<Rect>{{x, row_y(2) + y, 1, 1}, {x + across, row_y(2) + y + down, 1, 1}};
    };
    const int at = cell_x(stop) + 6;
    const Rect stop_cell{cell_x(stop), row_y(2), pitch - 4, side};
    const Rect after_four{cell_x(4) + side + 1, row_y(2) + 8, 2, 8};
    const Rect under_four{cell_x(4), row_y(2) + side + 1, pitch, leading - side - 2};
    const Case cases[] = {
        {"stop", true, pair(at, 11, 0, 3), stop_cell, true},
        {"stop_for_prep", false, pair(at, 11, 0, 3), stop_cell, false},
        {"single_pixel", true, {{at, row_y(2) + 12, 1, 1}}, stop_cell, false},
        {"high_in_the_line", true, pair(at, 1, 0, 3), stop_cell, false},
        {"between_lines", true, pair(cell_x(4) + 8, side + 5, 2, 2), under_four, false},
        {"in_the_margin", true, pair(12, 11, 0, 3), {4, row_y(2), margin - 8, side}, false},
        {"between_characters", true, pair(cell_x(4) + side + 1, 11, 1, 3), after_four, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnGlyph> glyphs;
        for (int row = 0; row < 8; row++)
            for (int k = 0; k < 20; k++)
                if (k != stop)
                    glyphs.push_back(square(cell_x(k), row_y(row), side));
        for (const Rect &p : c.pixels)
            glyphs.push_back({U'。', {p}});
        TruthPage page = draw_page(2 * margin + 20 * pitch, 2 * margin + 8 * leading, glyphs);
        PIX *grey = pixConvert1To8(nullptr, page.page.get(), 255, 0);
        PagePrepared prepared;
        prepared.page.depth = 1;
        PageError error = PAGE_OK;
        PageTarget target;
        target.text_low = 28;
        target.keep_marks = c.keep;
        PIX *out = page_prepare(grey, target, &prepared, &error);
        ASSERT_EQ(error, PAGE_OK);
        double scale = (double)pixGetWidth(out) / pixGetWidth(grey);
        EXPECT_GT(scale, 1.5);
        BOX *box = boxCreate((int)(c.probe.x * scale), (int)(c.probe.y * scale),
                             (int)ceil(c.probe.w * scale), (int)ceil(c.probe.h * scale));
        int ink = 0;
        pixCountPixelsInRect(out, box, &ink, nullptr);
        EXPECT_EQ(ink > 0, c.inked) << ink << " pixels of ink";
        EXPECT_EQ(prepared.marks, c.inked ? 1 : 0);
        boxDestroy(&box);
        pixDestroy(&out);
        pixDestroy(&grey);
    }
}

/* The components of images drawn to catch what a run-based finder gets
 * wrong: runs across word boundaries and up to the last column, corners
 * (8-connected), shapes whose arms join only further down (a U, a comb),
 * noise of every density, and ink in the padding bits past the width.
 * Everything must be what pixConnComp gives: the order, the boxes, the ink
 * and each component's own image; and the ink of each row and column. */
TEST(InkComponents, AsPixConnCompGivesThemAndTheProfiles)
{
    struct Case {
        const char *name;
        int w, h;
        bool drawn;             /* the shapes below */
        double density;         /* of random ink */
        bool dirty_padding;
    } cases[] = {{"empty", 40, 7, false, 0, false},
                 {"drawn_width_32", 32, 40, true, 0, false},
                 {"drawn_width_97", 97, 40, true, 0, true},
                 {"noise_sparse", 97, 61, false, 0.1, false},
                 {"noise_middling", 64, 50, false, 0.4, true},
                 {"noise_dense", 129, 33, false, 0.7, false},
                 {"noise_one_column", 1, 50, false, 0.5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PIX *pix = pixCreate(c.w, c.h, 1);
        ASSERT_NE(pix, nullptr);
        if (!c.drawn) {
            uint64_t state = 12345;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    if ((double)(state >> 11) / 9007199254740992.0 < c.density)
                        pixSetPixel(pix, x, y, 1);
                }
        } else {
            /* A U whose arms meet at its foot; a comb whose teeth hang
             * from a back drawn last; two squares touching at a corner;
             * a run along the whole row; a pixel in the last column. */
            pixRasterop(pix, 1, 1, 3, 20, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 10, 1, 3, 20, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 1, 20, 12, 2, PIX_SET, nullptr, 0, 0);
            for (int x = 15; x < 30; x += 3)
                pixRasterop(pix, x, 2, 1, 10, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 15, 12, 13, 1, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 2, 25, 4, 4, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 6, 29, 4, 4, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, 0, 35, c.w, 1, PIX_SET, nullptr, 0, 0);
            pixSetPixel(pix, c.w - 1, 38, 1);
            pixSetPixel(pix, c.w - 2, 39, 1);
        }
        BOXA *boxa_want = nullptr;
        PIXA *pixa_want = nullptr;
        boxa_want = pixConnComp(pix, &pixa_want, 8);
        if (c.dirty_padding)
            pixSetPadBits(pix, 1);
        PIXA *pixa = nullptr;
        std::vector<InkComponent> got = ink_components(pix, &pixa);
        std::vector<InkComponent> boxes_only = ink_components(pix);
        ASSERT_NE(boxa_want, nullptr);
        ASSERT_NE(pixa, nullptr);
        int n = boxaGetCount(boxa_want);
        ASSERT_EQ((int)got.size(), n);
        ASSERT_EQ((int)boxes_only.size(), n);
        ASSERT_EQ(pixaGetCount(pixa), n);
        for (int i = 0; i < n; i++) {
            l_int32 x, y, w, h, ink = 0, same = 0;
            boxaGetBoxGeometry(boxa_want, i, &x, &y, &w, &h);
            PIX *want = pixaGetPix(pixa_want, i, L_CLONE), *have = pixaGetPix(pixa, i, L_CLONE);
            pixCountPixels(want, &ink, nullptr);
            pixEqual(want, have, &same);
            EXPECT_EQ(got[i].box.x, x) << "component " << i;
            EXPECT_EQ(got[i].box.y, y) << "component " << i;
            EXPECT_EQ(got[i].box.w, w) << "component " << i;
            EXPECT_EQ(got[i].box.h, h) << "component " << i;
            EXPECT_EQ(got[i].ink, ink) << "component " << i;
            EXPECT_EQ(boxes_only[i].ink, ink) << "component " << i;
            EXPECT_TRUE(same) << "component " << i;
            l_int32 bx = -1, by = -1;
            pixaGetBoxGeometry(pixa, i, &bx, &by, nullptr, nullptr);
            EXPECT_EQ(bx, x);
            EXPECT_EQ(by, y);
            pixDestroy(&want);
            pixDestroy(&have);
        }
        /* The profiles, against the pixels counted one by one. */
        std::vector<int> rows = ink_counts(pix, true), columns = ink_counts(pix, false);
        ASSERT_EQ((int)rows.size(), c.h);
        ASSERT_EQ((int)columns.size(), c.w);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                l_uint32 v = 0;
                pixGetPixel(pix, x, y, &v);
                rows[(size_t)y] -= (int)v;
                columns[(size_t)x] -= (int)v;
            }
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 0), c.h);
        EXPECT_EQ(std::count(columns.begin(), columns.end(), 0), c.w);
        boxaDestroy(&boxa_want);
        pixaDestroy(&pixa_want);
        pixaDestroy(&pixa);
        pixDestroy(&pix);
    }
}

}  // namespace
