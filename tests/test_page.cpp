/* The page stage (readlib/page.cpp): what it measures on drawn grey pages.
 *
 * Characters set solid in black type touch their neighbours down a column
 * and run together into one cluster as long as the column; the text size
 * is still the characters' own. */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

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

}  // namespace
