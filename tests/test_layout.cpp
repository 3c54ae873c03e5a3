/* Layout: the blocks and lines of binary pages, in reading order.
 *
 * Rendered pages (one column; two columns under a heading and over a page
 * number) across sizes, spacings and both directions must give every
 * truth line whole and in its place; drawn pages check what is left out,
 * paragraphs, and the pages that have no text. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";
const std::string SONG = TT + "arphic-gbsn00lp/gbsn00lp.ttf";
const std::string KAI = TT + "arphic-gkai00mp/gkai00mp.ttf";
const std::string HEI = TT + "wqy/wqy-zenhei.ttc";

struct PageCase {
    const char *name;
    std::string font;
    PageKind kind;
    int style, size;
    double pitch, leading;
};

void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

class RenderedLayout : public ::testing::TestWithParam<PageCase> {};

TEST_P(RenderedLayout, EveryLineWholeAndInReadingOrder)
{
    const PageCase &c = GetParam();
    ScratchDir dir;
    PageRecipe recipe;
    recipe.font = c.font;
    recipe.size = c.size;
    recipe.pitch = c.pitch;
    recipe.leading = c.leading;
    recipe.style = c.style;
    recipe.skip = 1000;
    if (c.size > 100) {
        recipe.width = 2000;
        recipe.height = 2400;
    }
    TruthPage page = make_page(dir.path, c.kind, recipe);
    ASSERT_TRUE(page.page);
    Layout layout = find_layout(page.page.get());
    EXPECT_EQ(layout.direction, c.style == 1 ? Direction::horizontal : Direction::vertical);
    EXPECT_EQ(lines_of(layout).size(), (size_t)page.lines);
    EXPECT_EQ(lines_in_place(page, layout), page.lines);
    for (const Line *line : lines_of(layout)) {
        /* The size of the text is about the em: between 0.7 and 1.1 of
         * it (the heading is twice as large, the page number smaller). */
        if (c.kind == PageKind::two_columns &&
            (line == &layout.blocks.front().lines[0] || line == &layout.blocks.back().lines[0]))
            continue;
        EXPECT_GT(line->size, 0.7 * c.size) << line->box.x << "," << line->box.y;
        EXPECT_LT(line->size, 1.1 * c.size) << line->box.x << "," << line->box.y;
    }
    if (c.kind == PageKind::two_columns) {
        EXPECT_EQ(layout.blocks.size(), 4u);    /* heading, two columns, number */
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RenderedLayout,
    ::testing::Values(
        PageCase{"small_solid", SONG, PageKind::one_column, 1, 12, 1.0, 1.6},
        PageCase{"tight_leading", HEI, PageKind::one_column, 1, 24, 1.0, 1.2},
        PageCase{"letter_spaced", KAI, PageKind::one_column, 1, 32, 1.5, 1.8},
        PageCase{"huge", SONG, PageKind::one_column, 1, 200, 1.0, 1.4},
        PageCase{"vertical_small", KAI, PageKind::one_column, 2, 16, 1.0, 1.6},
        PageCase{"vertical_tight", SONG, PageKind::one_column, 2, 32, 1.0, 1.2},
        PageCase{"vertical_spaced", HEI, PageKind::one_column, 2, 48, 1.2, 1.4},
        PageCase{"two_columns", SONG, PageKind::two_columns, 1, 24, 1.0, 1.6},
        PageCase{"two_tiers_vertical", KAI, PageKind::two_columns, 2, 24, 1.0, 1.6}),
    [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

/* Small song type on a 1-bit page turned by a degree and a half, as a
 * skewed scan of it comes: drawn in grey, turned, then cut to 1 bit at half
 * the paper, its hairlines break into dots (painted out as dust) and its
 * characters lie in short pieces.  Deskewed and scaled by the page stage
 * as the reader asks (text to 28 px, by 2.5 at most), every column is one
 * line: arranged with the size of the pieces, 14 columns came as 23. */
TEST(Layout, SkewedSmallOneBitColumnsStayWhole)
{
    ScratchDir dir;
    PageRecipe recipe;
    recipe.font = SONG;
    recipe.size = 16;
    recipe.pitch = 1.0;
    recipe.leading = 1.5;
    recipe.style = 2;
    recipe.width = 400;
    recipe.height = 520;
    recipe.margin = 32;
    recipe.skip = 2000;
    TruthPage truth = render_page(dir.path, "truth", recipe);
    ASSERT_TRUE(truth.page);
    std::string grey_path = dir.file("grey.tif");
    Outcome drawn = run_program({tool_path("lumaocr-render"), "--font", SONG, "--size", "16",
                                 "--pitch", "1", "--leading", "1.5", "--style", "2", "--width",
                                 "400", "--height", "520", "--margin", "32", "--skip", "2000",
                                 "--bits", "8", corpus_path(), grey_path});
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    PIX *grey = pixRead(grey_path.c_str());
    ASSERT_TRUE(grey);
    PIX *turned = pixRotate(grey, (float)(1.5 * M_PI / 180), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE,
                            0, 0);
    PIX *scan = pixThresholdToBinary(turned, 128);
    PIX *levels = pixConvert1To8(nullptr, scan, 255, 0);
    PagePrepared prepared;
    prepared.page.depth = 1;
    PageError error = PAGE_OK;
    PageTarget target;
    target.text_low = 28;
    target.scale_high = 2.5;
    PIX *out = page_prepare(levels, target, &prepared, &error);
    EXPECT_EQ(error, PAGE_OK);
    EXPECT_TRUE(prepared.page.turned);
    Layout layout = find_layout(out, DirectionHint::vertical);
    EXPECT_EQ(lines_of(layout).size(), (size_t)truth.lines);
    pixDestroy(&out);
    pixDestroy(&levels);
    pixDestroy(&scan);
    pixDestroy(&turned);
    pixDestroy(&grey);
}

/* A row of square "characters" of side `side` at pitch `pitch`, from x
 * along the row at top y. */
std::vector<DrawnGlyph> row(int x, int y, int count, int side, int pitch)
{
    std::vector<DrawnGlyph> glyphs;
    for (int k = 0; k < count; k++)
        glyphs.push_back({U'口', {{x + k * pitch, y, side, side}}});
    return glyphs;
}

std::vector<DrawnGlyph> join(std::vector<std::vector<DrawnGlyph>> parts)
{
    std::vector<DrawnGlyph> all;
    for (auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Layout, RulesAndPicturesAreLeftOut)
{
    /* Three lines of squares, a rule under them and a framed picture with
     * marks inside, beside a solid one. */
    std::vector<DrawnGlyph> glyphs = join({row(40, 40, 12, 30, 34), row(40, 90, 12, 30, 34),
                                           row(40, 140, 12, 30, 34)});
    glyphs.push_back({U'-', {{40, 200, 400, 3}}});
    glyphs.push_back({U'#', {{40, 260, 200, 4}, {40, 456, 200, 4}, {40, 260, 4, 200},
                             {236, 260, 4, 200}, {80, 300, 20, 20}, {120, 340, 20, 20},
                             {160, 380, 20, 20}, {100, 400, 20, 20}}});
    glyphs.push_back({U'#', {{300, 260, 140, 140}}});
    TruthPage page = draw_page(520, 500, glyphs);
    Layout layout = find_layout(page.page.get());
    ASSERT_EQ(layout.blocks.size(), 1u);
    ASSERT_EQ(layout.blocks[0].lines.size(), 3u);
    EXPECT_EQ(layout.left_out, 1 + 1 + 4 + 1);    /* rule, frame and its marks, block */
    for (const Line &line : layout.blocks[0].lines)
        EXPECT_EQ(line.parts.size(), 12u);
}

TEST(Layout, ParagraphsByIndentWiderGapAndBlock)
{
    /* Lines at pitch 48 (a blank of 18); the third set in by two
     * characters; a blank of 34 before the fifth. */
    std::vector<DrawnGlyph> glyphs = join({row(40, 40, 10, 30, 32), row(40, 88, 10, 30, 32),
                                           row(104, 136, 8, 30, 32), row(40, 184, 10, 30, 32),
                                           row(40, 248, 10, 30, 32), row(40, 296, 4, 30, 32)});
    TruthPage page = draw_page(420, 400, glyphs);
    Layout layout = find_layout(page.page.get());
    ASSERT_EQ(layout.blocks.size(), 1u);
    std::vector<bool> marks;
    for (const Line &line : layout.blocks[0].lines)
        marks.push_back(line.paragraph);
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(page_text(layout, {U"一", U"二", U"三", U"四", U"五", U"六"}),
              "一\n二\n\n三\n四\n\n五\n六\n");
}

TEST(Layout, ColumnCarriesItsParagraphOn)
{
    /* Two columns of full lines: the second begins with a line that is not
     * set in, so it carries the first column's paragraph on; after a short
     * last line it would not. */
    for (bool short_end : {false, true}) {
        std::vector<DrawnGlyph> glyphs = join({row(40, 40, 8, 30, 32), row(40, 88, 8, 30, 32),
                                               row(40, 136, short_end ? 3 : 8, 30, 32),
                                               row(400, 40, 8, 30, 32), row(400, 88, 8, 30, 32)});
        TruthPage page = draw_page(700, 220, glyphs);
        Layout layout = find_layout(page.page.get(), DirectionHint::horizontal);
        ASSERT_EQ(layout.blocks.size(), 2u);
        EXPECT_EQ(layout.blocks[1].lines[0].paragraph, short_end) << short_end;
    }
}

TEST(Layout, HintOverridesTheDirection)
{
    /* A horizontal block read as columns when the caller says so: right
     * to left, one square each... of three rows. */
    TruthPage page = draw_page(300, 200, join({row(20, 20, 5, 30, 34), row(20, 70, 5, 30, 34)}));
    EXPECT_EQ(find_layout(page.page.get()).direction, Direction::horizontal);
    Layout vertical = find_layout(page.page.get(), DirectionHint::vertical);
    EXPECT_EQ(vertical.direction, Direction::vertical);
    /* What the blanks show is told whatever the hint. */
    EXPECT_EQ(vertical.blanks, Direction::horizontal);
    std::vector<const Line *> lines = lines_of(vertical);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_GT(lines[0]->box.x, lines[4]->box.x);
    EXPECT_EQ(lines[0]->parts.size(), 2u);

    /* Rows turned a quarter and read across as told: the blanks still show
     * columns, though the lines found across them are as thick as the page
     * and the page is arranged again with their size. */
    TruthPage rows = draw_page(420, 340, join({row(20, 20, 12, 30, 32), row(20, 70, 12, 30, 32),
                                               row(20, 120, 12, 30, 32), row(20, 170, 12, 30, 32),
                                               row(20, 220, 12, 30, 32), row(20, 270, 12, 30, 32)}));
    PIX *turned = pixRotateOrth(rows.page.get(), 1);
    Layout across = find_layout(turned, DirectionHint::horizontal);
    EXPECT_EQ(across.direction, Direction::horizontal);
    EXPECT_EQ(across.blanks, Direction::vertical);
    pixDestroy(&turned);
}

TEST(Layout, PagesWithoutTextGiveNoBlocks)
{
    PIX *blank = pixCreate(200, 100, 1);
    PIX *grey = pixCreate(200, 100, 8);
    PIX *specks = pixCreate(400, 400, 1);
    pixRasterop(specks, 10, 10, 1, 1, PIX_SET, nullptr, 0, 0);
    EXPECT_TRUE(find_layout(nullptr).blocks.empty());
    EXPECT_TRUE(find_layout(blank).blocks.empty());
    EXPECT_TRUE(find_layout(grey).blocks.empty());
    /* A single speck is all the page has: it is its own size, and read. */
    EXPECT_EQ(lines_of(find_layout(specks)).size(), 1u);
    pixDestroy(&blank);
    pixDestroy(&grey);
    pixDestroy(&specks);
}

TEST(Layout, LineImageHoldsOnlyItsOwnInk)
{
    /* A tall mark reaching into the line below stays with its own line and
     * out of the other's image. */
    std::vector<DrawnGlyph> glyphs = join({row(20, 20, 6, 30, 34), row(20, 60, 6, 30, 34)});
    glyphs.push_back({U'|', {{230, 20, 6, 44}}});
    TruthPage page = draw_page(300, 120, glyphs);
    Layout layout = find_layout(page.page.get(), DirectionHint::horizontal);
    std::vector<const Line *> lines = lines_of(layout);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->parts.size(), 7u);
    EXPECT_EQ(lines[1]->parts.size(), 6u);
    l_int32 ink = 0;
    pixCountPixels(lines[1]->image.get(), &ink, nullptr);
    EXPECT_EQ(ink, 6 * 30 * 30);
}

}  // namespace
