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

}  // namespace
