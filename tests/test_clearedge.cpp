/* Cell edge clearing: boundaries onto blank columns, wide cells split. */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

/* A row of cols columns, '#' in the inclusive ranges, '.' elsewhere. */
std::string ink_row(int cols, const Ranges &inked)
{
    std::string row(cols, '.');
    for (auto [from, to] : inked)
        for (int x = from; x <= to; x++)
            row[x] = '#';
    return row;
}

/* A page of text lines, each given by the ink of its columns, and the
 * line table of those lines.  Line i takes rows 3i ... 3i+2 with its ink in
 * the middle row; one more row below the last line, inked all along,
 * belongs to no line, so any test that looks past a line's rows sees ink. */
struct Lines {
    int rows, cols;
    unsigned char **page;
    int line_count;
    std::vector<int> line_start = std::vector<int>(TABLE_SIZE, 0);
    std::vector<int> cell_count = std::vector<int>(TABLE_SIZE, 0);
    std::vector<int> cell_start = std::vector<int>(TABLE_SIZE * TABLE_SIZE, -7);

    Lines(const std::vector<std::string> &ink, const std::vector<std::vector<int>> &bounds)
        : rows(3 * (int)ink.size() + 1), cols((int)ink[0].size()), line_count((int)ink.size())
    {
        std::vector<std::string> picture;
        for (const std::string &line : ink)
            picture.insert(picture.end(), {std::string(cols, '.'), line, std::string(cols, '.')});
        picture.push_back(std::string(cols, '#'));
        page = draw_glyph(picture);
        for (int i = 0; i <= line_count; i++)
            line_start[i] = 3 * i;
        for (int i = 0; i < line_count; i++) {
            cell_count[i] = (int)bounds[i].size() - 1;
            std::copy(bounds[i].begin(), bounds[i].end(), cell_start.begin() + i * TABLE_SIZE);
        }
    }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;
    ~Lines() { free2(page, rows, cols); }

    void clear()
    {
        clearedge(page, rows, cols, &line_count, line_start.data(), cell_count.data(),
                  cell_start.data());
    }
    /* Cell starts of line i with the end bound. */
    std::vector<int> cells(int i) const
    {
        auto first = cell_start.begin() + i * TABLE_SIZE;
        return std::vector<int>(first, first + cell_count[i] + 1);
    }
};

/* One line: its ink, its boundaries before and after clearing. */
struct Case {
    const char *name;
    std::string ink;
    std::vector<int> before, after;
};

void check(const Case &c)
{
    Lines lines({c.ink}, {c.before});
    lines.clear();
    EXPECT_EQ(lines.cells(0), c.after) << c.name;
}

TEST(ClearEdge, BoundariesMoveOntoTheNearestBlankColumn)
{
    /* Cells of about 30 columns, none wide enough to be split. */
    const Case cases[] = {
        {"a blank boundary stays", ink_row(60, {{20, 29}, {31, 40}}), {0, 30, 60}, {0, 30, 60}},
        {"blank left neighbour", ink_row(60, {{30, 40}}), {0, 30, 60}, {0, 29, 60}},
        {"only the right neighbour blank", ink_row(60, {{20, 30}}), {0, 30, 60}, {0, 31, 60}},
        {"blank at distance 2 on both sides: left wins", ink_row(60, {{29, 31}}), {0, 30, 60},
         {0, 28, 60}},
        {"nine inked columns around it: it stays", ink_row(60, {{26, 34}}), {0, 30, 60},
         {0, 30, 60}},
        {"columns 48 ... 52 inked: to 47", ink_row(100, {{48, 52}}), {0, 50, 100},
         {0, 47, 100}},
        {"first boundary and end bound keep their inked columns",
         ink_row(60, {{3, 7}, {53, 57}}), {5, 30, 55}, {5, 30, 55}},
        {"boundaries move independently and can meet", ink_row(60, {{20, 31}, {33, 40}}),
         {0, 30, 31, 60}, {0, 32, 32, 60}},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(ClearEdge, ColumnsOffThePageCountAsInked)
{
    /* All columns within reach on the page are inked; the ones past the
     * edges would be blank if they were read as paper. */
    const Case cases[] = {
        {"left edge", ink_row(20, {{0, 5}}), {0, 1, 20}, {0, 1, 20}},
        {"right edge", ink_row(20, {{14, 19}}), {0, 18, 20}, {0, 18, 20}},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(ClearEdge, WideCellsSplitAtTheLongestBlankGap)
{
    /* Cells 0 ... 9 and 10 ... 40: W = 41 / 2 = 20, so cells wider than
     * 26 columns are examined. */
    const Case cases[] = {
        {"W = 20: gaps of 3 and 3, the left one decides",
         ink_row(50, {{12, 18}, {22, 30}, {34, 39}}), {0, 10, 41}, {0, 10, 22, 41}},
        {"gaps of 2 and 3, the right one decides", ink_row(50, {{12, 18}, {21, 30}, {34, 39}}),
         {0, 10, 41}, {0, 10, 34, 41}},
        {"ink from first to last without a blank column", ink_row(50, {{12, 39}}), {0, 10, 41},
         {0, 10, 41}},
        {"no ink, the column at the end bound inked: split there",
         ink_row(60, {{41, 45}}), {0, 10, 41}, {0, 10, 41, 41}},
        {"no ink, the column at the end bound blank", ink_row(60, {{43, 45}}), {0, 10, 41},
         {0, 10, 41}},
        {"no ink, the end bound on the page edge: split there", ink_row(41, {}), {0, 10, 41},
         {0, 10, 41, 41}},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(ClearEdge, ThresholdIsWPlusAThird)
{
    /* Cells 24, 24 and X wide: X = 37 gives W = 28 and T = 37, X = 38
     * still W = 28; the wide cell holds two blocks 5 columns apart. */
    std::string ink = ink_row(90, {{50, 60}, {66, 80}});
    check({"exactly W + W/3 wide: kept", ink, {0, 24, 48, 85}, {0, 24, 48, 85}});
    check({"one column more: split", ink, {0, 24, 48, 86}, {0, 24, 48, 66, 86}});
}

TEST(ClearEdge, HalvesOfASplitAreNotExaminedAgain)
{
    /* W = 50, T = 66: the 96-column cell splits at the 10-column gap; its
     * right half, 82 columns with a 2-column gap, stays whole. */
    std::string ink = ink_row(100, {{5, 7}, {18, 20}, {23, 95}});
    check({"two halves", ink, {0, 4, 100}, {0, 4, 18, 100}});
}

TEST(ClearEdge, MeanWidthIsTakenOnceBeforeAnySplit)
{
    /* Widths 53, 36, 1: W = 30, T = 40.  After the first split the mean
     * would be 22 and the 36-column cell would be split too. */
    std::string ink = ink_row(90, {{2, 20}, {30, 50}, {55, 70}, {75, 85}});
    check({"one split", ink, {0, 53, 89, 90}, {0, 30, 53, 89, 90}});
}

TEST(ClearEdge, MeanWidthIsPageWide)
{
    /* A line of one 40-column cell beside a line of four blank 10-column
     * cells: W = 80 / 5 = 16, so the lone cell is wide. */
    Lines lines({ink_row(40, {{2, 15}, {22, 35}}), ink_row(40, {})},
                {{0, 40}, {0, 10, 20, 30, 40}});
    lines.clear();
    EXPECT_EQ(lines.cells(0), (std::vector<int>{0, 22, 40}));
    EXPECT_EQ(lines.cells(1), (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(ClearEdge, NoCellsAtAll)
{
    Outcome o = run_child([] {
        Lines lines({ink_row(30, {{5, 20}}), ink_row(30, {{1, 2}})}, {{0}, {0}});
        lines.clear();
        if (lines.cell_count[0] != 0 || lines.cell_count[1] != 0)
            printf("cells added\n");
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");

    Lines none({ink_row(30, {{5, 20}})}, {{0, 30}});
    none.line_count = 0;
    none.clear();
    EXPECT_EQ(none.cells(0), (std::vector<int>{0, 30}));
}

/* Boundaries of a line of `narrow` blank 4-column cells and one wide cell
 * of 40 columns holding two blocks 9 columns apart. */
std::vector<int> narrow_then_wide(int narrow)
{
    std::vector<int> bounds;
    for (int k = 0; k <= narrow; k++)
        bounds.push_back(4 * k);
    bounds.push_back(4 * narrow + 40);
    return bounds;
}

TEST(ClearEdge, NoSplitInALineThatHolds399Cells)
{
    for (int narrow : {397, 398}) {
        int x = 4 * narrow;
        std::vector<int> before = narrow_then_wide(narrow);
        Lines lines({ink_row(x + 40, {{x + 3, x + 10}, {x + 20, x + 30}})}, {before});
        lines.cell_start[TABLE_SIZE] = -99;
        lines.clear();
        std::vector<int> after = before;
        if (narrow == 397)
            after.insert(after.end() - 1, x + 20);
        EXPECT_EQ(lines.cells(0), after) << narrow + 1 << " cells";
        EXPECT_EQ(lines.cell_start[TABLE_SIZE], -99) << "the next line's entries";
    }
}

}  // namespace
