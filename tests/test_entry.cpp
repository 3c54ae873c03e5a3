/* The shortlist, the two-pass score and the GB line ends of the entry
 * program. */
#include <gtest/gtest.h>

#include <vector>

#include "entry.h"
#include "scan.h"
#include "support.h"

namespace {

struct Shortlist {
    std::vector<float> scores;
    std::vector<int> candidates;
    explicit Shortlist(std::vector<float> s) : scores(s), candidates(s.size())
    {
        for (size_t i = 0; i < s.size(); i++)
            candidates[i] = (int)i;
    }
};

/* A glyph set of n 24 x 24 glyphs with their maps and ink counts. */
struct GlyphSet {
    int n;
    unsigned char ***glyphs;
    short ***maps;
    std::vector<int> inks;

    explicit GlyphSet(int count) : n(count), inks(count)
    {
        glyphs = (unsigned char ***)malloc3("unsigned char", n, 24, 24);
        maps = (short ***)malloc3("short int", n, 24, 24);
    }
    ~GlyphSet()
    {
        free3(glyphs, n, 24, 24);
        free3(maps, n, 24, 24);
    }
    void box(int g, int top, int left, int height, int width)
    {
        for (int r = top; r < top + height; r++)
            for (int c = left; c < left + width; c++)
                glyphs[g][r][c] = 1;
    }
    void finish()
    {
        for (int g = 0; g < n; g++)
            inks[g] = ink_of(glyphs[g], 24, 24);
        pixsq(glyphs, 24, 24, n, maps);
    }
};

}  // namespace

TEST(Shortlist, PickFillsFromTheFirstWorstAndKeepsEqualScoresOut)
{
    Shortlist s({50000, 50000, 50000});
    pick_smr(s.scores.data(), 10, s.candidates.data(), 7, 3);
    pick_smr(s.scores.data(), 20, s.candidates.data(), 8, 3);
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 8, 2}));
    EXPECT_EQ(s.scores, (std::vector<float>{10, 20, 50000}));

    pick_smr(s.scores.data(), 50000, s.candidates.data(), 9, 3);  // equal to the worst
    EXPECT_EQ(s.candidates[2], 2);
    pick_smr(s.scores.data(), 5, s.candidates.data(), 9, 3);
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 8, 9}));
    pick_smr(s.scores.data(), 15, s.candidates.data(), 10, 3);  // replaces 20
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 10, 9}));
}

TEST(Shortlist, PickReplacesTheFirstOfSeveralWorst)
{
    Shortlist s({3, 9, 1, 9});
    pick_smr(s.scores.data(), 4, s.candidates.data(), 42, 4);
    EXPECT_EQ(s.candidates, (std::vector<int>{0, 42, 2, 3}));
}

TEST(Shortlist, SortIsAscendingAndTheFirstLowestWins)
{
    Shortlist s({5, 2, 8, 2, 1, 2});
    s.scores[4] = 2;  // four entries share the lowest score
    sort_smr(s.scores.data(), s.candidates.data(), 6);
    EXPECT_EQ(s.scores, (std::vector<float>{2, 2, 2, 2, 5, 8}));
    EXPECT_EQ(s.candidates[0], 1);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(s.scores[i], (std::vector<float>{5, 2, 8, 2, 2, 2})[s.candidates[i]]);
}

TEST(Classification, ExactMatchWinsAndTiesGoToTheLowerIndex)
{
    GlyphSet refs(6);
    refs.box(1, 2, 2, 20, 4);    // a bar
    refs.box(2, 0, 0, 24, 24);   // solid
    refs.box(3, 4, 4, 10, 10);   // square
    refs.box(4, 4, 4, 10, 10);   // the same square again
    refs.box(5, 0, 0, 1, 5);     // 5 ink elements: never a candidate
    refs.finish();
    GlyphSet cell(1);
    cell.box(0, 4, 4, 10, 10);
    cell.finish();

    float scores[100];
    int candidates[100];
    int code = best_reference(cell.glyphs[0], cell.maps[0], cell.inks[0], 6, refs.glyphs,
                              refs.maps, refs.inks.data(), scores, candidates);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(scores[0], 0.0f);
    EXPECT_EQ(candidates[1], 4);
    EXPECT_EQ(scores[1], 0.0f);

    /* A search width of 3 never reaches the squares. */
    code = best_reference(cell.glyphs[0], cell.maps[0], cell.inks[0], 3, refs.glyphs, refs.maps,
                          refs.inks.data(), scores, candidates);
    EXPECT_NE(code, 3);
    EXPECT_NE(code, 4);
}

TEST(Classification, ScoreIsTheFourthPowerOneWayPlusTheSquareTheOther)
{
    GlyphSet refs(1);
    refs.box(0, 0, 0, 24, 24);   // 576 ink: more than the cell
    refs.finish();
    GlyphSet cell(1);
    cell.box(0, 0, 0, 12, 24);   // top half
    cell.finish();

    /* First pass: the reference (more ink) in the cell's map; second pass:
     * the cell in the reference's map, which is 0 everywhere. */
    int sum = 0;
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            sum += cell.maps[0][r][c];
    float t = (float)((double)sum / 576.0);
    float first = (float)((double)t * (double)t);
    float expected = (float)((double)first * (double)first);

    float scores[100];
    int candidates[100];
    int code = best_reference(cell.glyphs[0], cell.maps[0], cell.inks[0], 1, refs.glyphs,
                              refs.maps, refs.inks.data(), scores, candidates);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scores[0], expected);
    /* Unreached entries are measured against glyph 0 too. */
    EXPECT_EQ(candidates[99], 0);
}

TEST(Classification, CellsWithFiveInkOrLessGetCodeZero)
{
    GlyphSet refs(3);
    refs.box(1, 0, 0, 6, 6);
    refs.box(2, 0, 0, 3, 3);
    refs.finish();
    for (int ink : {1, 5}) {
        GlyphSet cell(1);
        cell.box(0, 0, 0, 1, ink);
        cell.finish();
        float scores[100];
        int candidates[100];
        EXPECT_EQ(best_reference(cell.glyphs[0], cell.maps[0], cell.inks[0], 3, refs.glyphs,
                                 refs.maps, refs.inks.data(), scores, candidates),
                  0)
            << ink << " ink";
    }
}

TEST(GbLineEnds, FollowTheLastCellOfEveryLine)
{
    struct Case {
        std::vector<int> cells;
        std::vector<int> ends;  // CR LF pairs after slots 0, 1, ...
    };
    const Case cases[] = {
        {{3, 2}, {0, 0, 0, 1, 0, 1}},
        {{3, 0, 2}, {0, 0, 0, 2, 0, 1}},      // an empty line in between
        {{0, 0, 1}, {2, 1}},                  // empty lines first end at slot 0
        {{}, {0}},
    };
    for (const Case &c : cases)
        for (size_t k = 0; k < c.ends.size(); k++)
            EXPECT_EQ(line_ends_after((int)k, (int)c.cells.size(), c.cells.data()), c.ends[k])
                << "slot " << k;
}

TEST(GbLineEnds, RunningSumIsNotCutTo16Bits)
{
    std::vector<int> cells(399, 100);  // 39900 cells
    EXPECT_EQ(line_ends_after(39900, 399, cells.data()), 1);
    EXPECT_EQ(line_ends_after(39900 - 65536, 399, cells.data()), 0);
    EXPECT_EQ(line_ends_after(33000, 399, cells.data()), 1);
}
