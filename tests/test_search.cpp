/* Search: the best path through a line's segments, and the page's text.
 *
 * Drawn lines with an oracle classifier that is fooled by parts of
 * characters check what the segmentation terms decide (a character of two
 * halves stays whole, touching characters come apart, half-width words get
 * their spaces, marks go by their place, the language model's hook);
 * rendered pages check the whole path with nothing but the oracle. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

/* A full-width character 30 px square at x; letters 12 x 20 on the same
 * baseline (y 30 to 50). */
DrawnGlyph wide(char32_t c, int x) { return {c, {{x, 20, 30, 30}}}; }
DrawnGlyph letter(char32_t c, int x) { return {c, {{x, 30, 12, 20}}}; }

/* 的 as two halves with a 4-px blank between them. */
DrawnGlyph halves(char32_t c, int x) { return {c, {{x, 20, 12, 30}, {x + 16, 20, 14, 30}}}; }

struct SearchCase {
    const char *name;
    std::vector<DrawnGlyph> glyphs;
    OracleRecipe oracle;
    std::u32string text;
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

/* A classifier fooled hard by halves: each half is 白 at 0.99, the whole
 * only 0.6, so that only the pitch keeps it whole. */
const OracleRecipe fooled = {0.6, 0.99, U'白'};

const std::vector<SearchCase> search_cases = {
    {"halves_stay_whole",
     {wide(U'我', 20), halves(U'的', 54), halves(U'指', 88), wide(U'口', 122), halves(U'那', 156),
      wide(U'口', 190)},
     fooled,
     U"我的指口那口"},
    {"halves_letter_spaced",
     {wide(U'我', 20), halves(U'的', 65), wide(U'口', 110), halves(U'那', 155), wide(U'口', 200)},
     fooled,
     U"我的口那口"},
    {"touching_come_apart",
     {wide(U'口', 20), {U'日', {{54, 20, 30, 30}, {84, 34, 4, 2}}}, wide(U'月', 88),
      wide(U'口', 122)},
     {},
     U"口日月口"},
    {"words_and_digits",
     {wide(U'用', 20), letter(U'a', 54), letter(U'b', 69), letter(U'c', 96), letter(U'd', 111),
      wide(U'口', 130), letter(U'2', 164), letter(U'0', 179), letter(U'2', 194), letter(U'6', 209),
      wide(U'年', 228)},
     {},
     U"用ab cd口2026年"},
};

class DrawnSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DrawnSearch, ReadsTheLine)
{
    const SearchCase &c = GetParam();
    TruthPage page = draw_page(300, 80, c.glyphs);
    Line line = only_line(page);
    Cuts cuts = find_cuts(line);
    LineText read = read_line(line, cuts, each_alone(oracle(page.glyphs, c.oracle)));
    EXPECT_EQ(utf8(read.text), utf8(c.text));
    size_t shown = 0;
    for (char32_t ch : read.text)
        shown += ch != U' ';
    EXPECT_EQ(read.boxes.size(), shown);
    EXPECT_EQ(read.confidence.size(), shown);
}

INSTANTIATE_TEST_SUITE_P(Lines, DrawnSearch, ::testing::ValuesIn(search_cases),
                         [](const ::testing::TestParamInfo<SearchCase> &info) {
                             return std::string(info.param.name);
                         });

/* The same lines with the places the classifier is sure of settled first,
 * as read_page reads them: they read as they did, with the fooled
 * classifier (nothing is sure of the whole) and with one sure of every
 * whole character and of every half as 白 (the halves are too short to
 * be settled; the touching pair is too long). */
TEST_P(DrawnSearch, ReadsTheSameOnceSettled)
{
    const SearchCase &c = GetParam();
    TruthPage page = draw_page(300, 80, c.glyphs);
    Line line = only_line(page);
    Cuts cuts = find_cuts(line);
    for (const OracleRecipe &how : {c.oracle, OracleRecipe{1.0, 0.99, U'白'}}) {
        ClassifyOne classify = oracle(page.glyphs, how);
        Cuts settled = settle_cuts(line, cuts, each_alone(classify));
        EXPECT_LE(settled.segments.size(), cuts.segments.size());
        EXPECT_EQ(utf8(read_line(line, settled, each_alone(classify)).text), utf8(c.text))
            << "whole read at " << how.right;
    }
}

/* Cuts that lie between x = a and x = b. */
int cuts_between(const Cuts &cuts, int a, int b)
{
    int n = 0;
    for (const Cut &cut : cuts.cuts)
        n += a < cut.end && cut.begin < b;
    return n;
}

TEST(Search, SettlesOnlyWhatTheClassifierIsSureOfAlone)
{
    /* 的 in halves between two characters: settled, the cut between its
     * halves goes, and with it every segment that holds a half. */
    TruthPage page = draw_page(300, 80, {wide(U'我', 20), halves(U'的', 54), wide(U'口', 88)});
    Line line = only_line(page);
    Cuts cuts = find_cuts(line);
    int a = 54 - line.box.x, b = 84 - line.box.x;
    ASSERT_EQ(cuts_between(cuts, a, b), 1);
    ClassifyOne sure = oracle(page.glyphs, {1.0, 0.8, U'白'});
    Cuts settled = settle_cuts(line, cuts, each_alone(sure));
    EXPECT_EQ(cuts_between(settled, a, b), 0);
    for (const Segment &s : settled.segments) {
        bool half = s.box.x < b && s.box.x + s.box.w > a && (s.box.x > a + 2 || s.box.x + s.box.w < b - 2);
        EXPECT_FALSE(half) << "segment at " << s.box.x << " width " << s.box.w;
    }
    EXPECT_EQ(utf8(read_line(line, settled, each_alone(sure)).text), "我的口");

    /* Nothing is settled where the classifier is less than sure or reads
     * Latin. */
    ClassifyOne unsure = oracle(page.glyphs, {0.98, 0.8, U'白'});
    ClassifyOne latin = [&](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = sure(image, box, l);
        for (Candidate &cand : out)
            cand.code = U'W';
        return out;
    };
    for (const ClassifyOne &doubt : {unsure, latin}) {
        Cuts same = settle_cuts(line, cuts, each_alone(doubt));
        EXPECT_EQ(same.cuts.size(), cuts.cuts.size());
        EXPECT_EQ(same.segments.size(), cuts.segments.size());
    }

    /* Nor where it is as sure of the whole as of a half with its narrow
     * neighbour: 的 stays open, 我 is settled. */
    TruthPage narrow = draw_page(300, 80, {wide(U'我', 20), halves(U'的', 54),
                                           {U'卜', {{88, 20, 8, 30}}}});
    Line next = only_line(narrow);
    ClassifyOne always = [](PIX *, const Rect &, const Line &) {
        return std::vector<Candidate>{{U'口', 1.0}};
    };
    Cuts open = settle_cuts(next, find_cuts(next), each_alone(always));
    a = 54 - next.box.x;
    b = 84 - next.box.x;
    EXPECT_EQ(cuts_between(open, a, b), 1);
    EXPECT_EQ(cuts_between(open, 20 - next.box.x, 50 - next.box.x), 0);
}

TEST(Search, InAColumnACharacterBeforeAMarkIsLeftToTheSearch)
{
    /* 我 and a full stop down a column: 我 is not settled, and keeps the
     * segment that reaches over the stop (the search may read the stop
     * with its foot). */
    TruthPage page = draw_page(80, 200, {{U'我', {{20, 20, 30, 30}}}, {U'。', {{40, 52, 8, 8}}},
                                         {U'口', {{20, 70, 30, 30}}}});
    Line line = only_line(page, DirectionHint::vertical);
    ASSERT_EQ(line.direction, Direction::vertical);
    Cuts cuts = find_cuts(line);
    ClassifyOne sure = oracle(page.glyphs, {1.0, 0.8, U'白'});
    Cuts settled = settle_cuts(line, cuts, each_alone(sure));
    auto reaching_over_stop = [&](const Cuts &c) {
        int n = 0;
        for (const Segment &s : c.segments)
            n += s.box.y <= 20 - line.box.y && s.box.y + s.box.h >= 60 - line.box.y;
        return n;
    };
    EXPECT_GT(reaching_over_stop(cuts), 0);
    EXPECT_EQ(reaching_over_stop(settled), reaching_over_stop(cuts));
}

/* A character 36 px long, one piece with a thin waist across it where
 * find_cuts offers a cut at the valley of its ink. */
DrawnGlyph waisted(char32_t c, int x)
{
    return {c, {{x, 20, 15, 30}, {x + 15, 46, 6, 4}, {x + 21, 20, 15, 30}}};
}

TEST(Search, APieceReadWholeLosesItsValleyCuts)
{
    /* Read whole as a Chinese character short of sure, the piece loses
     * the cut at its waist and the segments that end there, and keeps
     * the others (it is not settled); read less likely, or as a symbol,
     * it keeps them all. */
    TruthPage page = draw_page(300, 80, {wide(U'我', 20), waisted(U'回', 54), wide(U'口', 94)});
    Line line = only_line(page);
    Cuts cuts = find_cuts(line);
    int a = 54 - line.box.x + 4, b = 90 - line.box.x - 4;
    ASSERT_EQ(cuts_between(cuts, a, b), 1);
    /* The segments that do not end at the waist: all are kept. */
    size_t apart = 0;
    for (const Segment &s : cuts.segments)
        apart += !cuts.cuts[(size_t)s.from].ink && !cuts.cuts[(size_t)s.to].ink;
    const struct {
        const char *name;
        OracleRecipe how;
        char32_t code;
        int valley_cuts;
    } cases[] = {
        {"likely", {0.97, 0.8, U'白'}, 0, 0},
        {"doubtful", {0.9, 0.8, U'白'}, 0, 1},
        {"a symbol", {0.97, 0.8, U'白'}, U'□', 1},
    };
    for (const auto &c : cases) {
        ClassifyOne read = oracle(page.glyphs, c.how);
        ClassifyOne classify = [&](PIX *image, const Rect &box, const Line &l) {
            std::vector<Candidate> out = read(image, box, l);
            for (Candidate &cand : out)
                cand.code = c.code ? c.code : cand.code;
            return out;
        };
        Cuts settled = settle_cuts(line, cuts, each_alone(classify));
        EXPECT_EQ(cuts_between(settled, a, b), c.valley_cuts) << c.name;
        EXPECT_EQ(settled.segments.size(), c.valley_cuts ? cuts.segments.size() : apart)
            << c.name;
        if (!c.code) {
            EXPECT_EQ(utf8(read_line(line, settled, each_alone(classify)).text), "我回口") << c.name;
        }
    }

    /* Down a column before a full stop it keeps the last of its valley
     * cuts, where the search may take its foot with the stop. */
    TruthPage column = draw_page(80, 200, transposed({waisted(U'回', 20), {U'。', {{60, 40, 8, 8}}},
                                                      wide(U'口', 74)}));
    Line down = only_line(column, DirectionHint::vertical);
    ASSERT_EQ(down.direction, Direction::vertical);
    Cuts twice = find_cuts(down);
    Cuts kept = settle_cuts(down, twice, each_alone(oracle(column.glyphs, {0.97, 0.8, U'白'})));
    int top = 20 - down.box.y + 4, bottom = 56 - down.box.y - 4;
    ASSERT_EQ(cuts_between(twice, top, bottom), 1);
    EXPECT_EQ(cuts_between(kept, top, bottom), cuts_between(twice, top, bottom));
}

TEST(Search, WithoutThePitchTheFooledClassifierSplits)
{
    /* The fixture above is a real test of the pitch term: with its weight
     * at 0 the halves win. */
    TruthPage page = draw_page(300, 80, {wide(U'我', 20), halves(U'的', 54), wide(U'口', 88)});
    Line line = only_line(page);
    SearchWeights weights;
    weights.pitch = 0;
    LineText read = read_line(line, find_cuts(line), each_alone(oracle(page.glyphs, fooled)), nullptr, weights);
    EXPECT_EQ(utf8(read.text), "我白白口");
}

TEST(Search, MarksByTheirPlaceInTheLine)
{
    /* The same small shape low in the line is a comma, high a closing
     * quote; the classifier cannot tell them apart and says ’ first. */
    TruthPage page = draw_page(300, 80, {wide(U'口', 20), {U'，', {{54, 42, 6, 8}}},
                                         wide(U'口', 64), {U'’', {{98, 20, 6, 8}}},
                                         wide(U'口', 108)});
    Line line = only_line(page);
    ClassifyOne base = oracle(page.glyphs);
    ClassifyOne unsure = [&](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = base(image, box, l);
        if (!out.empty() && (out[0].code == U'，' || out[0].code == U'’'))
            out = {{U'’', 0.5}, {U'，', 0.5}};
        return out;
    };
    LineText read = read_line(line, find_cuts(line), each_alone(unsure));
    EXPECT_EQ(utf8(read.text), "口，口’口");
}

/* Rings, dots, bars and commas: the classifier names a small ring o, ο or
 * о as often as 。 (and e or υ when small type broke it), the blot that
 * small type leaves of a comma or a stop ‘ or ．, 一 a hyphen or a rule,
 * and the comma of hanzi text ASCII ','.  The doubtful glyph is drawn as 〇 and the classifier's answer for
 * it given in the case. */
struct MarkCase {
    const char *name;
    std::vector<DrawnGlyph> glyphs;
    std::vector<Candidate> named;
    bool vertical;
    const char *text;
};

void PrintTo(const MarkCase &c, std::ostream *os) { *os << c.name; }

/* The oracle of the drawn glyphs, but the doubtful glyph (drawn as 〇) is
 * named `named`. */
ClassifyOne naming_doubtful(const std::vector<Glyph> &glyphs, std::vector<Candidate> named)
{
    ClassifyOne base = oracle(glyphs);
    return [base, named](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = base(image, box, l);
        if (!out.empty() && out[0].code == U'〇')
            out = named;
        return out;
    };
}

DrawnGlyph ring(int x, int y, int side) { return {U'〇', {{x, y, side, side}}}; }
DrawnGlyph bar(int x, int w) { return {U'〇', {{x, 34, w, 3}}}; }

const std::vector<MarkCase> mark_cases = {
    {"small_ring_is_a_stop",
     {wide(U'口', 20), ring(54, 40, 8), wide(U'口', 64)},
     {{U'o', 0.4}, {U'ο', 0.3}, {U'。', 0.3}}, false, "口。口"},
    {"small_ring_in_a_column_is_a_stop",
     transposed({wide(U'口', 20), ring(54, 31, 8), wide(U'口', 64)}),
     {{U'о', 0.5}, {U'°', 0.2}, {U'。', 0.3}}, true, "口。口"},
    {"small_ring_on_a_line_with_descenders_is_a_stop",
     {wide(U'用', 20), {U'g', {{54, 30, 12, 28}}}, ring(70, 34, 8), wide(U'口', 82)},
     {{U'o', 0.6}, {U'ο', 0.4}}, false, "用g。口"},
    {"letter_sized_ring_stays_a_letter",
     {wide(U'用', 20), letter(U'l', 54), ring(69, 36, 14), letter(U'g', 86), wide(U'口', 102)},
     {{U'o', 0.6}, {U'。', 0.4}}, false, "用log口"},
    {"ring_high_in_the_line_is_no_stop",
     {wide(U'口', 20), ring(54, 20, 8), wide(U'口', 64)},
     {{U'°', 0.6}, {U'。', 0.4}}, false, "口°口"},
    {"small_round_letter_is_a_stop",
     {wide(U'口', 20), {U'〇', {{53, 41, 9, 7}}}, wide(U'口', 64)},
     {{U'e', 0.8}, {U'υ', 0.15}, {U'。', 0.05}}, false, "口。口"},
    {"dot_in_the_middle_is_a_mark",
     {wide(U'口', 20), {U'〇', {{54, 33, 4, 4}}}, wide(U'口', 64)},
     {{U'‘', 0.5}, {U'．', 0.4}, {U'，', 0.1}}, false, "口，口"},
    {"dot_high_in_the_line_is_a_quote",
     {wide(U'口', 20), {U'〇', {{54, 21, 4, 4}}}, wide(U'口', 64)},
     {{U'‘', 0.6}, {U'．', 0.4}}, false, "口‘口"},
    {"filled_ring_read_as_a_point_is_a_stop",
     {wide(U'口', 20), {U'〇', {{53, 40, 9, 9}}}, wide(U'口', 64)},
     {{U'．', 0.9}, {U'。', 0.1}}, false, "口。口"},
    {"dot_low_read_as_a_point_stays_one",
     {wide(U'用', 20), letter(U'a', 54), {U'〇', {{69, 46, 4, 4}}}, {U'〇', {{76, 46, 4, 4}}},
      letter(U'b', 83), wide(U'口', 100)},
     {{U'．', 0.6}, {U'.', 0.4}}, false, "用a．．b口"},
    {"full_stop_between_letters_stays_ascii",
     {wide(U'用', 20), letter(U'a', 54), {U'〇', {{69, 46, 4, 4}}}, letter(U'b', 76),
      wide(U'口', 94)},
     {{U'.', 0.7}, {U'。', 0.3}}, false, "用a.b口"},
    {"character_wide_bar_is_one",
     {wide(U'口', 20), bar(56, 26), wide(U'口', 88)},
     {{U'-', 0.4}, {U'━', 0.3}, {U'一', 0.3}}, false, "口一口"},
    {"bar_across_a_column_is_one",
     transposed({wide(U'口', 20), {U'〇', {{67, 31, 3, 8}}}, wide(U'口', 88)}),
     {{U'-', 0.6}, {U'ˉ', 0.4}}, true, "口一口"},
    {"hyphen_stays_a_hyphen",
     {wide(U'用', 20), letter(U'a', 54), bar(68, 8), letter(U'b', 78), wide(U'口', 96)},
     {{U'-', 0.6}, {U'一', 0.4}}, false, "用a-b口"},
    {"dot_radical_is_the_pause_mark",
     {wide(U'口', 20), {U'〇', {{54, 40, 8, 8}}}, wide(U'口', 64)},
     {{U'丶', 0.7}, {U'、', 0.3}}, false, "口、口"},
    {"comma_beside_hanzi_is_full_width",
     {wide(U'口', 20), {U',', {{54, 42, 6, 8}}}, wide(U'口', 64)}, {}, false, "口，口"},
    {"comma_between_letters_is_ascii",
     {wide(U'用', 20), letter(U'a', 54), {U',', {{68, 44, 5, 8}}}, letter(U'b', 82),
      wide(U'口', 100)},
     {}, false, "用a, b口"},
    {"comma_between_hanzi_and_a_word_is_full_width",
     {wide(U'用', 20), {U',', {{54, 42, 6, 8}}}, letter(U'a', 88), letter(U'b', 103),
      {U',', {{118, 44, 5, 8}}}, wide(U'口', 130)},
     {}, false, "用，ab，口"},
};

class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, ReadByTheirSizePlaceAndNeighbours)
{
    const MarkCase &c = GetParam();
    TruthPage page = draw_page(c.vertical ? 80 : 300, c.vertical ? 300 : 80, c.glyphs);
    Line line = only_line(page, c.vertical ? DirectionHint::vertical : DirectionHint::horizontal);
    ClassifyOne named = naming_doubtful(page.glyphs, c.named);
    EXPECT_EQ(utf8(read_line(line, find_cuts(line), each_alone(named)).text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Search, Marks, ::testing::ValuesIn(mark_cases),
                         [](const ::testing::TestParamInfo<MarkCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Search, FullWidthLettersOnNarrowSegmentsAreAscii)
{
    TruthPage page = draw_page(300, 80, {wide(U'口', 20), letter(U'ａ', 54), letter(U'１', 69),
                                         wide(U'Ｆ', 88)});
    Line line = only_line(page);
    LineText read = read_line(line, find_cuts(line), each_alone(oracle(page.glyphs)));
    EXPECT_EQ(utf8(read.text), "口a1Ｆ");
}

TEST(Search, FormsOfOneLetterAddUp)
{
    /* The classifier names a narrow o ｏ and o in equal shares, and o with
     * the l beside it d: the o's forms together read it. */
    TruthPage page = draw_page(300, 80, {wide(U'用', 20), letter(U'o', 54), letter(U'l', 69),
                                         wide(U'口', 88)});
    Line line = only_line(page);
    ClassifyOne base = oracle(page.glyphs);
    ClassifyOne named = [&](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = base(image, box, l);
        if (!out.empty() && out[0].code == U'o')
            out = {{U'ｏ', 0.45}, {U'o', 0.45}, {U'о', 0.1}};
        else if (!out.empty() && out[0].code == U'□')   /* across both */
            out = {{U'd', 0.5}, {U'祉', 0.3}};
        return out;
    };
    EXPECT_EQ(utf8(read_line(line, find_cuts(line), each_alone(named)).text), "用ol口");
}

/* The model the build makes, loaded once. */
class WithModel : public ::testing::Test {
protected:
    static CharModel model;
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(char_model_load(std::string(LUMAOCR_BUILD_DIR) + "/models/lm.bin", model, error))
            << error;
    }
    static void TearDownTestSuite() { char_model_free(model); }
};
CharModel WithModel::model;

/* A row of full-width characters 34 px apart. */
std::vector<DrawnGlyph> row(const std::u32string &text)
{
    std::vector<DrawnGlyph> out;
    for (size_t k = 0; k < text.size(); k++)
        out.push_back(wide(text[k], 20 + 34 * (int)k));
    return out;
}

struct LookAlikeCase {
    const char *name;
    std::u32string text;       /* what the page says */
    char32_t truth, decoy;     /* the classifier prefers decoy to truth, 0.55 to 0.45 */
};

void PrintTo(const LookAlikeCase &c, std::ostream *os) { *os << c.name; }

class LookAlikes : public WithModel, public ::testing::WithParamInterface<LookAlikeCase> {};

/* The oracle of a page, but where it sees `truth` it prefers `decoy`,
 * 0.55 to 0.45. */
ClassifyOne swayed_oracle(const TruthPage &page, char32_t truth, char32_t decoy)
{
    ClassifyOne base = oracle(page.glyphs);
    return [base, truth, decoy](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = base(image, box, l);
        if (!out.empty() && out[0].code == truth)
            out = {{decoy, 0.55}, {truth, 0.45}};
        return out;
    };
}

/* Shapes alone read the look-alike; the model, weighted as by default,
 * reads the text, and the confidences move with it. */
TEST_P(LookAlikes, ContextReadsWhatShapesCannot)
{
    const LookAlikeCase &c = GetParam();
    TruthPage page = draw_page(300, 80, row(c.text));
    Line line = only_line(page);
    ClassifyOne swayed = swayed_oracle(page, c.truth, c.decoy);
    std::u32string misread = c.text;
    size_t at = misread.find(c.truth);
    misread[at] = c.decoy;
    size_t sure = at == 0 ? 1 : 0;
    Cuts cuts = find_cuts(line);

    LineText shapes = read_line(line, cuts, each_alone(swayed));
    EXPECT_EQ(utf8(shapes.text), utf8(misread));
    ASSERT_EQ(shapes.confidence.size(), c.text.size());
    EXPECT_NEAR(shapes.confidence[at], 0.55, 1e-9);
    EXPECT_NEAR(shapes.confidence[sure], 0.9, 1e-9);

    LineText context = read_line(line, cuts, each_alone(swayed), &model);
    EXPECT_EQ(utf8(context.text), utf8(c.text));
    ASSERT_EQ(context.confidence.size(), c.text.size());
    EXPECT_GT(context.confidence[at], context_confidence(0.8));
    /* A character the classifier offered alone keeps its probability,
     * as context_confidence maps every confidence after context. */
    EXPECT_NEAR(context.confidence[sure], context_confidence(0.9), 1e-9);

    /* Weighted 0, the model is not there. */
    SearchWeights off;
    off.language = 0;
    EXPECT_EQ(utf8(read_line(line, cuts, each_alone(swayed), &model, off).text), utf8(misread));
}

INSTANTIATE_TEST_SUITE_P(
    Search, LookAlikes,
    ::testing::Values(LookAlikeCase{"self", U"自己的事", U'己', U'已'},
                      LookAlikeCase{"future", U"未来的日子", U'未', U'末'},
                      LookAlikeCase{"sunday", U"今天星期日", U'日', U'曰'},
                      LookAlikeCase{"already", U"他已经走了", U'已', U'己'}),
    [](const ::testing::TestParamInfo<LookAlikeCase> &info) { return std::string(info.param.name); });

/* The text runs on from one line to the next: a line that starts with a
 * look-alike reads by where the line before it ended.  The classifier
 * prefers the decoy, and so does the model with nothing before it. */
TEST_F(WithModel, ContextRunsOnFromTheLineBefore)
{
    struct RunOn {
        std::u32string before;     /* the end of the line before */
        char32_t truth, decoy;     /* the next line's one character */
    };
    for (const RunOn &c : {RunOn{U"自", U'己', U'已'}, RunOn{U"中华人民共和", U'国', U'图'}}) {
        TruthPage first = draw_page(300, 80, row(c.before));
        Line line1 = only_line(first);
        LineText read1 = read_line(line1, find_cuts(line1), each_alone(oracle(first.glyphs)), &model);
        ASSERT_EQ(utf8(read1.text), utf8(c.before));

        TruthPage second = draw_page(300, 80, row(std::u32string(1, c.truth)));
        Line line2 = only_line(second);
        ClassifyOne swayed = swayed_oracle(second, c.truth, c.decoy);
        Cuts cuts = find_cuts(line2);
        std::u32string decoy(1, c.decoy), truth(1, c.truth);
        EXPECT_EQ(utf8(read_line(line2, cuts, each_alone(swayed), &model).text), utf8(decoy));
        LineText carried = read_line(line2, cuts, each_alone(swayed), &model, {}, read1.context);
        EXPECT_EQ(utf8(carried.text), utf8(truth));
        /* What the next line would look back at: this line's character
         * after the one before. */
        CharState after = char_model_next(model, read1.context, c.truth);
        ASSERT_EQ(carried.context.length, after.length);
        EXPECT_TRUE(std::equal(after.token, after.token + after.length, carried.context.token));
        /* Without a model the context passes through untouched. */
        LineText plain = read_line(line2, cuts, each_alone(swayed), nullptr, {}, read1.context);
        EXPECT_EQ(utf8(plain.text), utf8(decoy));
        EXPECT_EQ(plain.context.length, read1.context.length);
    }
}

/* Confidences after context are mapped to how often they are right: a
 * map that keeps their order, stays within 0 and 1, and takes the
 * search's overconfidence between 0.8 and 0.99 back. */
TEST(Search, ContextConfidenceKeepsOrderAndRange)
{
    double last = -1;
    for (double p : {0.0, 1e-12, 1e-6, 0.01, 0.2, 0.5, 0.8, 0.9, 0.95, 0.99, 0.999, 1 - 1e-12, 1.0}) {
        double q = context_confidence(p);
        EXPECT_GE(q, 0.0) << p;
        EXPECT_LE(q, 1.0) << p;
        EXPECT_GE(q, last) << p;
        last = q;
    }
    EXPECT_LT(context_confidence(0.5), context_confidence(0.9));
    for (double p : {0.8, 0.9, 0.95, 0.99})
        EXPECT_LT(context_confidence(p), p) << p;
    /* Out of range in, within range out. */
    EXPECT_EQ(context_confidence(-1), context_confidence(0));
    EXPECT_EQ(context_confidence(2), context_confidence(1));
}

/* Every drawn line of the table above reads the same with the model:
 * halves stay whole, Latin words and digits pass through it unharmed. */
TEST_F(WithModel, DrawnLinesReadTheSame)
{
    for (const SearchCase &c : search_cases) {
        TruthPage page = draw_page(300, 80, c.glyphs);
        Line line = only_line(page);
        LineText read = read_line(line, find_cuts(line), each_alone(oracle(page.glyphs, c.oracle)), &model);
        EXPECT_EQ(utf8(read.text), utf8(c.text)) << c.name;
    }
}

/* Letters and digits that the classifier takes for their look-alikes
 * (O for 0, 1 for l) by a little go by their neighbours' class. */
TEST_F(WithModel, LatinAndDigitsGoByTheirRun)
{
    TruthPage page = draw_page(300, 80, {wide(U'第', 20), letter(U'1', 54), letter(U'0', 69),
                                         wide(U'页', 88), letter(U'l', 122), letter(U's', 137),
                                         wide(U'命', 156)});
    Line line = only_line(page);
    ClassifyOne base = oracle(page.glyphs);
    ClassifyOne unsure = [&](PIX *image, const Rect &box, const Line &l) {
        std::vector<Candidate> out = base(image, box, l);
        if (!out.empty() && out[0].code == U'0')
            out = {{U'O', 0.55}, {U'0', 0.45}};
        if (!out.empty() && out[0].code == U'l')
            out = {{U'1', 0.55}, {U'l', 0.45}};
        return out;
    };
    EXPECT_EQ(utf8(read_line(line, find_cuts(line), each_alone(unsure)).text), "第1O页1s命");
    EXPECT_EQ(utf8(read_line(line, find_cuts(line), each_alone(unsure), &model).text), "第10页ls命");
}

/* What a 1-bit ming face leaves of 一: at 16 px a stub a fifth of the
 * size long, which the classifier names a hyphen; at 28 px in a column a
 * flat dot, which it names a point.  Between hanzi the model reads 一
 * there, between letters the hyphen; shapes alone keep what was named. */
TEST_F(WithModel, AStubOfABarGoesByItsNeighbours)
{
    auto stub = [](int x) { return DrawnGlyph{U'〇', {{x, 34, 6, 4}}}; };
    const std::vector<Candidate> hyphen = {{U'-', 0.6}, {U'－', 0.4}};
    const struct {
        const char *name;
        std::vector<DrawnGlyph> glyphs;
        bool vertical;
        std::vector<Candidate> named;
        const char *shapes, *context;
    } cases[] = {
        {"between hanzi", {wide(U'第', 20), stub(66), wide(U'个', 88)}, false, hyphen, "第-个",
         "第一个"},
        {"between letters",
         {wide(U'用', 20), letter(U'a', 54), stub(68), letter(U'b', 78), wide(U'口', 96)}, false,
         hyphen, "用a-b口", "用a-b口"},
        {"down a column",
         transposed({wide(U'第', 20), {U'〇', {{67, 33, 3, 4}}}, wide(U'个', 88)}), true,
         {{U'．', 0.6}, {U'′', 0.4}}, "第．个", "第一个"},
    };
    for (const auto &c : cases) {
        TruthPage page = draw_page(c.vertical ? 80 : 300, c.vertical ? 300 : 80, c.glyphs);
        DirectionHint hint = c.vertical ? DirectionHint::vertical : DirectionHint::horizontal;
        Line line = only_line(page, hint);
        ClassifyOne named = naming_doubtful(page.glyphs, c.named);
        Cuts cuts = find_cuts(line);
        EXPECT_EQ(utf8(read_line(line, cuts, each_alone(named)).text), c.shapes) << c.name;
        EXPECT_EQ(utf8(read_line(line, cuts, each_alone(named), &model).text), c.context) << c.name;
    }
}

TEST(Search, NothingToReadGivesNothing)
{
    EXPECT_TRUE(read_line(Line(), Cuts(), each_alone(oracle({}))).text.empty());
    TruthPage page = draw_page(100, 80, {wide(U'口', 20)});
    Line line = only_line(page);
    EXPECT_TRUE(read_line(line, find_cuts(line), nullptr).text.empty());
    /* A classifier that offers nothing: no path, no text. */
    ClassifyOne silent = [](PIX *, const Rect &, const Line &) { return std::vector<Candidate>(); };
    EXPECT_TRUE(read_line(line, find_cuts(line), each_alone(silent)).text.empty());
}

TEST(Search, PageTextJoinsLinesAndParagraphs)
{
    Layout layout;
    layout.blocks.resize(2);
    layout.blocks[0].lines.resize(2);
    layout.blocks[1].lines.resize(1);
    layout.blocks[0].lines[0].paragraph = true;
    layout.blocks[1].lines[0].paragraph = true;
    EXPECT_EQ(page_text(layout, {U"第一行", U"ab cd", U"二"}), "第一行\nab cd\n\n二\n");
    EXPECT_EQ(page_text(Layout(), {}), "");
}

struct OracleCase {
    const char *name;
    std::string font;
    PageKind kind;
    int style, size;
    double pitch, leading;
    bool mixed = false;        /* half-width words and numbers set in */
};

void PrintTo(const OracleCase &c, std::ostream *os) { *os << c.name; }

class RenderedSearch : public ::testing::TestWithParam<OracleCase> {};

/* Real text, with a classifier that knows every glyph and is fooled by
 * every part of one: the page reads right, line by line. */
TEST_P(RenderedSearch, OracleReadsThePage)
{
    const OracleCase &c = GetParam();
    ScratchDir dir;
    PageRecipe recipe;
    recipe.font = c.font;
    recipe.size = c.size;
    recipe.pitch = c.pitch;
    recipe.leading = c.leading;
    recipe.style = c.style;
    recipe.skip = 2000;
    if (c.mixed) {
        recipe.text = mixed_text(dir.path);
        recipe.skip = 0;
    }
    TruthPage page = make_page(dir.path, c.kind, recipe);
    Layout layout = find_layout(page.page.get());
    std::vector<const Line *> lines = lines_of(layout);
    std::vector<std::u32string> truth = truth_lines(page);
    ASSERT_EQ(lines.size(), truth.size());
    ClassifyOne classify = oracle(page.glyphs);
    int errors = 0;
    for (size_t k = 0; k < lines.size(); k++) {
        LineText read = read_line(*lines[k], find_cuts(*lines[k]), each_alone(classify));
        int e = edit_distance(read.text, truth[k]);
        EXPECT_EQ(e, 0) << "line " << k << ": " << utf8(read.text) << " for " << utf8(truth[k]);
        errors += e;
    }
    EXPECT_EQ(errors, 0);
}

const std::string TT = "/usr/share/fonts/truetype/";

INSTANTIATE_TEST_SUITE_P(
    Pages, RenderedSearch,
    ::testing::Values(
        OracleCase{"song_solid", TT + "arphic-gbsn00lp/gbsn00lp.ttf", PageKind::one_column, 1,
                   32, 1.0, 1.6},
        /* Pitch 1.1: set solid, the black face's 扩 reaches into the cell
         * above with a component, which the truth then gives to the wrong
         * glyph. */
        OracleCase{"hei_vertical", TT + "wqy/wqy-zenhei.ttc", PageKind::one_column, 2, 32, 1.1,
                   1.6},
        OracleCase{"song_vertical_solid", TT + "arphic-gbsn00lp/gbsn00lp.ttf",
                   PageKind::one_column, 2, 24, 1.0, 1.4},
        OracleCase{"kai_letter_spaced_columns", TT + "arphic-gkai00mp/gkai00mp.ttf",
                   PageKind::two_columns, 1, 32, 1.5, 1.8},
        OracleCase{"hei_with_latin", TT + "wqy/wqy-zenhei.ttc", PageKind::one_column, 1, 24, 1.0,
                   1.4, true}),
    [](const ::testing::TestParamInfo<OracleCase> &info) { return std::string(info.param.name); });

}  // namespace
