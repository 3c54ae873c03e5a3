/* Cuts: where a line may be cut and the segments between the cuts.
 *
 * Drawn lines (squares for characters) check the cut kinds, horizontal
 * and turned into columns; rendered pages check that every glyph of real
 * text, set solid, is one of the segments offered to the classifier. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

struct CutCase {
    const char *name;
    std::vector<DrawnGlyph> glyphs;
    int least, most;           /* cuts expected through ink */
    bool column_apart = false; /* glyphs kept apart only in a column */
    bool row_apart = false;    /* glyphs kept apart only in a horizontal line */
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

/* Glyphs at the top row of a page, 30 px high. */
DrawnGlyph square(int x, int w = 30) { return {U'口', {{x, 20, w, 30}}}; }

/* A full stop 8 px square, a ring 2 px thick, its corner at (x, y). */
DrawnGlyph stop(int x, int y)
{
    return {U'。', {{x, y, 8, 2}, {x, y + 6, 8, 2}, {x, y, 2, 8}, {x + 6, y, 2, 8}}};
}

const std::vector<CutCase> cut_cases = {
    /* Three characters apart: no segment holds two (66 px > 1.35 x 30). */
    {"apart", {square(20), square(56), square(92)}, 0, 0},
    /* A character of two halves with a 4-px blank, between two others. */
    {"halves", {square(20), {U'的', {{56, 20, 12, 30}, {72, 20, 14, 30}}}, square(92)}, 0, 0},
    /* Two characters joined by a thin bridge, and one apart. */
    {"touching", {square(20), {U'口', {{50, 40, 4, 2}, {54, 20, 30, 30}}}, square(92)}, 1, 1},
    /* A long dash among characters: cut into stretches short enough for
     * a character, and offered whole too. */
    {"dash", {square(20), {U'—', {{56, 34, 90, 4}}}, square(152)}, 2, 3},
    /* A comma at the far end of its cell, 2 px before the next character
     * (a column set solid): in a column offered alone, never with that
     * character (a horizontal line may join them). */
    {"mark_alone",
     {square(20), {U'，', {{74, 40, 6, 8}}}, square(82), square(114), square(146)}, 0, 0, true},
    /* A dot at the head of a character, at the usual blank after the one
     * before, set solid and letter-spaced, or after a full stop; the dots
     * of a colon one after the other: each offered whole. */
    {"dot_head",
     {square(20), {U'文', {{54, 33, 4, 4}, {60, 20, 22, 30}}}, square(84), square(116)}, 0, 0},
    {"dot_head_spaced",
     {square(20), {U'文', {{66, 33, 4, 4}, {72, 20, 28, 30}}}, square(116), square(162)}, 0, 0},
    {"colon_along",
     {square(20), {U'：', {{66, 36, 5, 5}, {74, 36, 5, 5}}}, square(82), square(114)}, 0, 0},
    {"dot_head_after_stop",
     {square(20), {U'。', {{54, 38, 8, 8}}}, {U'文', {{84, 33, 4, 4}, {90, 20, 22, 30}}},
      square(114), square(146)},
     0, 0},
    /* A full stop 2 px after its character, low in a horizontal line:
     * never offered with it (the classifier reads the two as the
     * character); a solid dot there is the character's own (必, 心). */
    {"stop_close_after", {square(20), stop(52, 42), square(70), square(102)}, 0, 0, false, true},
    {"dot_close_after", {{U'必', {{20, 20, 30, 30}, {52, 42, 8, 8}}}, square(70), square(102)}, 0,
     0},
};

class DrawnCuts : public ::testing::TestWithParam<std::tuple<CutCase, bool>> {};

TEST_P(DrawnCuts, EveryGlyphIsASegmentAndNoneHoldsTwo)
{
    const auto &[c, vertical] = GetParam();
    std::vector<DrawnGlyph> glyphs = vertical ? transposed(c.glyphs) : c.glyphs;
    TruthPage page = draw_page(300, 300, glyphs);
    Line line = only_line(page, vertical ? DirectionHint::vertical : DirectionHint::horizontal);
    Cuts cuts = find_cuts(line);
    ASSERT_GE(cuts.cuts.size(), 2u);

    int through = 0;
    for (size_t k = 0; k < cuts.cuts.size(); k++) {
        through += cuts.cuts[k].ink > 0;
        if (k > 0) {
            /* Each piece starts before it ends. */
            EXPECT_LE(cuts.cuts[k - 1].begin, cuts.cuts[k].end) << k;
        }
    }
    EXPECT_GE(through, c.least);
    EXPECT_LE(through, c.most);

    /* Every glyph is a segment (the bridge's pixels may go with either
     * side); no segment meets two glyphs' main parts. */
    for (const Glyph &g : page.glyphs) {
        bool found = false;
        for (const Segment &s : cuts.segments) {
            Rect on_page = {s.box.x + line.box.x, s.box.y + line.box.y, s.box.w, s.box.h};
            found = found || same_box(on_page, g.box, 4);
        }
        EXPECT_TRUE(found) << "glyph at " << g.box.x << "," << g.box.y;
    }
    for (const Segment &s : cuts.segments) {
        EXPECT_LT(s.from, s.to);
        /* Longer than a character only when it is one atom or one whole
         * piece (no blank inside, blanks at both ends). */
        int along = vertical ? s.box.h : s.box.w;
        bool piece = cuts.cuts[s.from].ink == 0 && cuts.cuts[s.to].ink == 0;
        for (int k = s.from + 1; k < s.to; k++)
            piece = piece && cuts.cuts[k].ink > 0;
        EXPECT_TRUE(s.to == s.from + 1 || piece || along <= 1.35 * line.size + 1) << along;
        /* Only a whole piece may hold two glyphs (touching ones). */
        Rect on_page = {s.box.x + line.box.x, s.box.y + line.box.y, s.box.w, s.box.h};
        int inside = 0;
        for (const Glyph &g : page.glyphs)
            inside += g.box.x >= on_page.x && g.box.y >= on_page.y &&
                      g.box.x + g.box.w <= on_page.x + on_page.w &&
                      g.box.y + g.box.h <= on_page.y + on_page.h;
        EXPECT_TRUE(piece || inside <= 1 || (c.column_apart && !vertical) ||
                    (c.row_apart && vertical))
            << "segment at " << on_page.x << "," << on_page.y;
        PixImage image = segment_image(line, s);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixGetWidth(image.get()), s.box.w);
        EXPECT_EQ(pixGetHeight(image.get()), s.box.h);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, DrawnCuts,
                         ::testing::Combine(::testing::ValuesIn(cut_cases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CutCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_vertical" : "_horizontal");
                         });

/* Six lines of 24 characters 30 px high and 34 px wide, 60 px apart: on
 * a grid of cells (a pitch of 40) or not, whole or broken into one to
 * four upright strokes (seeded, so alike on every run; off the grid,
 * each pitch 36 to 52).  Half of a line
 * of broken strokes is blank, so some grid of another pitch falls in one
 * line's blanks by chance, but not in those of all six. */
struct GridCase {
    const char *name;
    bool regular;     /* on the grid */
    bool broken;
};

void PrintTo(const GridCase &c, std::ostream *os) { *os << c.name; }

std::vector<DrawnGlyph> grid_lines(const GridCase &c)
{
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    std::vector<DrawnGlyph> glyphs;
    for (int line = 0; line < 6; line++) {
        int x = 20, y = 20 + 60 * line;
        for (int k = 0; k < 24; k++) {
            DrawnGlyph g{U'口', {{x, y, 34, 30}}};
            if (c.broken) {
                /* One to four strokes anywhere in the cell's 34 px, 8 px
                 * apart or more (十, 日, 川, 門 with their bars lost). */
                g = {U'川', {}};
                int strokes = 1 + next(4), at = next(6);
                for (int n = 0; n < strokes && at <= 28; n++, at += 8 + next(8))
                    g.parts.push_back({x + at, y, 6, 30});
            }
            glyphs.push_back(g);
            x += c.regular ? 40 : 36 + next(17);
        }
    }
    return glyphs;
}

const std::vector<GridCase> grid_cases = {
    {"regular_broken", true, true},
    {"regular_whole", true, false},
    {"irregular_broken", false, true},
    {"irregular_whole", false, false},
};

class GridCuts : public ::testing::TestWithParam<std::tuple<GridCase, bool>> {};

TEST_P(GridCuts, OnAGridOnlyWholeCellsAndPiecesAreOffered)
{
    const auto &[c, vertical] = GetParam();
    std::vector<DrawnGlyph> glyphs = grid_lines(c);
    TruthPage page = draw_page(vertical ? 420 : 1300, vertical ? 1300 : 420,
                               vertical ? transposed(glyphs) : glyphs);
    Layout layout = find_layout(page.page.get(),
                                vertical ? DirectionHint::vertical : DirectionHint::horizontal);
    ASSERT_EQ(layout.blocks.size(), 1u);
    const std::vector<Line> &lines = layout.blocks[0].lines;
    ASSERT_EQ(lines.size(), 6u);
    std::vector<Cuts> cuts;
    for (const Line &line : lines)
        cuts.push_back(find_cuts(line));
    CellGrid grid = cell_grid(lines, cuts);
    if (!c.regular) {
        EXPECT_EQ(grid.pitch, 0);
        return;
    }
    EXPECT_NEAR(grid.pitch, 40, 0.5);
    /* Every character is still offered whole; of a broken one's runs of
     * strokes, fewer are (parts of one character, parts of two). */
    std::vector<Rect> offered;
    size_t all = 0, kept = 0;
    for (size_t l = 0; l < lines.size(); l++) {
        Cuts gridded = cuts_on_grid(lines[l], cuts[l], grid);
        all += cuts[l].segments.size();
        kept += gridded.segments.size();
        for (const Segment &s : gridded.segments)
            offered.push_back({s.box.x + lines[l].box.x, s.box.y + lines[l].box.y, s.box.w, s.box.h});
    }
    if (c.broken) {
        EXPECT_LT(kept, all * 3 / 4);
    }
    for (const Glyph &g : page.glyphs) {
        bool found = false;
        for (const Rect &r : offered)
            found = found || same_box(r, g.box, 2);
        EXPECT_TRUE(found) << "glyph at " << g.box.x << "," << g.box.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, GridCuts,
                         ::testing::Combine(::testing::ValuesIn(grid_cases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<GridCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_vertical" : "_horizontal");
                         });

TEST(Cuts, AMarkAloneInAColumnIsItsOwnInk)
{
    /* A comma at the far end of its cell in a column, the next character
     * (beside it across the column) reaching 1 px back into its span: the
     * comma's segment holds the comma, not that character's row. */
    TruthPage page = draw_page(300, 300, transposed({square(20), {U'，', {{74, 40, 6, 8}}},
                                                     {U'口', {{79, 20, 30, 18}}}, square(114),
                                                     square(146)}));
    Line line = only_line(page, DirectionHint::vertical);
    ASSERT_EQ(line.direction, Direction::vertical);
    Cuts cuts = find_cuts(line);
    const Glyph &comma = page.glyphs[1];
    ASSERT_EQ(comma.code, U'，');
    int alone = 0;
    for (const Segment &s : cuts.segments) {
        if (!s.alone)
            continue;
        alone++;
        Rect on_page = {s.box.x + line.box.x, s.box.y + line.box.y, s.box.w, s.box.h};
        EXPECT_TRUE(same_box(on_page, comma.box, 0))
            << "segment at " << on_page.x << "," << on_page.y << " " << on_page.w << "x" << on_page.h;
    }
    EXPECT_EQ(alone, 1);
}

TEST(Cuts, EmptyLineHasNone)
{
    Cuts cuts = find_cuts(Line());
    EXPECT_TRUE(cuts.cuts.empty());
    EXPECT_TRUE(cuts.segments.empty());
    EXPECT_FALSE(segment_image(Line(), Segment()));
}

struct SolidCase {
    const char *name;
    std::string font;
    int style, size;
};

void PrintTo(const SolidCase &c, std::ostream *os) { *os << c.name; }

class RenderedCuts : public ::testing::TestWithParam<SolidCase> {};

/* Solid-set text (pitch 1 em): the glyphs touch or overlap in their spans
 * here and there, yet each must be offered whole. */
TEST_P(RenderedCuts, EveryGlyphIsOffered)
{
    const SolidCase &c = GetParam();
    ScratchDir dir;
    PageRecipe recipe;
    recipe.font = c.font;
    recipe.size = c.size;
    recipe.pitch = 1.0;
    recipe.leading = 1.4;
    recipe.style = c.style;
    recipe.chars = 300;
    TruthPage page = render_page(dir.path, "page", recipe);
    Layout layout = find_layout(page.page.get());
    std::vector<const Line *> lines = lines_of(layout);
    ASSERT_EQ((int)lines.size(), page.lines);
    int missing = 0;
    for (const Line *line : lines) {
        Cuts cuts = find_cuts(*line);
        for (const Glyph &g : page.glyphs) {
            Rect rel = {g.box.x - line->box.x, g.box.y - line->box.y, g.box.w, g.box.h};
            if (rel.x < 0 || rel.y < 0 || rel.x >= line->box.w || rel.y >= line->box.h)
                continue;
            bool found = false;
            for (const Segment &s : cuts.segments)
                found = found || same_box(s.box, rel, std::max(2, c.size / 10));
            missing += !found;
            if (!found)
                ADD_FAILURE() << "no segment for glyph at " << g.box.x << "," << g.box.y << " "
                              << g.box.w << "x" << g.box.h;
        }
    }
    EXPECT_EQ(missing, 0);
}

const std::string TT = "/usr/share/fonts/truetype/";

INSTANTIATE_TEST_SUITE_P(
    Pages, RenderedCuts,
    ::testing::Values(SolidCase{"song", TT + "arphic-gbsn00lp/gbsn00lp.ttf", 1, 32},
                      SolidCase{"kai_small", TT + "arphic-gkai00mp/gkai00mp.ttf", 1, 16},
                      SolidCase{"hei_vertical", TT + "wqy/wqy-zenhei.ttc", 2, 32}),
    [](const ::testing::TestParamInfo<SolidCase> &info) { return std::string(info.param.name); });

}  // namespace
