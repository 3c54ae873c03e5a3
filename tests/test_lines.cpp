/* Text-line and cell finding by smoothed projection profiles.
 *
 * Width 0 gives a profile back up to its last bits (a few 1e-6 on these
 * counts), so with width 0 the row profile is, for the 0.5-margin tests,
 * the row ink counts.  Cell starts have no margin: where a level pair of
 * counts matters, the test first checks which way those bits went. */
#include <gtest/gtest.h>

#include <vector>

#include "scan.h"
#include "support.h"

namespace {

/* A page array released at the end of the test. */
struct Page {
    int rows, cols;
    unsigned char **a;
    Page(int rows, int cols) : rows(rows), cols(cols), a(draw_glyph({}, rows, cols)) {}
    explicit Page(const std::vector<std::string> &picture)
        : rows((int)picture.size()), cols((int)picture[0].size()), a(draw_glyph(picture))
    {
    }
    /* Row r holds row_ink[r] ink pixels, from column 0 on. */
    Page(const std::vector<int> &row_ink, int cols) : Page((int)row_ink.size(), cols)
    {
        for (int r = 0; r < rows; r++)
            for (int x = 0; x < row_ink[r]; x++)
                a[r][x] = 1;
    }
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    ~Page() { free2(a, rows, cols); }
};

const int untouched = -7;

/* The line table, one guard entry past each area, every entry set to
 * `untouched` before the call. */
struct Table {
    int line_count = untouched;
    std::vector<int> line_start = std::vector<int>(TABLE_SIZE + 1, untouched);
    std::vector<int> cell_count = std::vector<int>(TABLE_SIZE + 1, untouched);
    std::vector<int> cell_start = std::vector<int>(TABLE_SIZE * TABLE_SIZE + 1, untouched);

    void find(const Page &page, int line_width, int cell_width)
    {
        raw_col(page.a, page.rows, page.cols, line_width, cell_width, &line_count,
                line_start.data(), cell_count.data(), cell_start.data());
    }
    /* Line starts with the end bound. */
    std::vector<int> lines() const
    {
        return std::vector<int>(line_start.begin(), line_start.begin() + line_count + 1);
    }
    /* Cell starts of line i with the end bound. */
    std::vector<int> cells(int i) const
    {
        auto first = cell_start.begin() + i * TABLE_SIZE;
        return std::vector<int>(first, first + cell_count[i] + 1);
    }
    bool guards_intact() const
    {
        return line_start[TABLE_SIZE] == untouched && cell_count[TABLE_SIZE] == untouched &&
               cell_start[TABLE_SIZE * TABLE_SIZE] == untouched;
    }
};

/* Lines of 24-pixel hatched blocks, 30 columns apart, with their top rows
 * at `top`. */
template <size_t N> void draw_text_lines(Page &page, const int (&top)[N])
{
    for (int line : top)
        for (int x0 = 10; x0 + 24 <= page.cols - 10; x0 += 30)
            for (int r = line; r < line + 24; r++)
                for (int x = x0; x < x0 + 24; x++)
                    page.a[r][x] = (r + x) % 3 != 0;
}

std::vector<int> every_other(int from, int count)
{
    std::vector<int> starts;
    for (int k = 0; k < count; k++)
        starts.push_back(from + 2 * k);
    return starts;
}

std::vector<int> with_end(std::vector<int> starts, int end)
{
    starts.push_back(end);
    return starts;
}

TEST(Lines, RowProfiles)
{
    struct Case {
        const char *name;
        std::vector<int> counts;
        std::vector<int> lines;
    } cases[] = {
        {"two lines, end bound on the page edge", {0, 0, 3, 8, 5, 1, 2, 9, 4}, {1, 5, 9}},
        {"text from the first row", {4, 8, 8, 2, 0, 0}, {0, 6}},
        {"no fall between two climbs: one line", {0, 6, 6, 9, 9, 0}, {0, 6}},
        {"a fall re-arms", {0, 6, 5, 9, 9, 0}, {0, 2, 6}},
        {"a climb into the last row", {0, 0, 0, 5}, {2, 4}},
    };
    for (const Case &c : cases) {
        Page page(c.counts, 10);
        Table table;
        table.find(page, 0, 0);
        EXPECT_EQ(table.lines(), c.lines) << c.name;
    }
}

TEST(Lines, ClimbsJustOverAndJustUnderTheMargin)
{
    /* Smoothed, these row profiles climb by at most 0.50139 and 0.49897
     * from one row to the next. */
    struct Case {
        const char *name;
        std::vector<int> counts;
        int width;
        double climb_low, climb_high;
        std::vector<int> lines;
    } cases[] = {
        {"just over 0.5", {0, 1, 1, 1, 1, 1}, 3, 0.5, 0.502, {0, 6}},
        {"just under 0.5", {2, 3, 2, 1, 2, 0}, 2, 0.498, 0.5, {}},
    };
    for (const Case &c : cases) {
        std::vector<float> profile(c.counts.begin(), c.counts.end());
        smooth(profile.data(), (int)profile.size(), c.width);
        double climb = -1;
        for (size_t j = 0; j + 1 < profile.size(); j++)
            climb = std::max(climb, (double)profile[j + 1] - profile[j]);
        ASSERT_GT(climb, c.climb_low) << c.name;
        ASSERT_LT(climb, c.climb_high) << c.name;

        Page page(c.counts, 4);
        Table table;
        table.find(page, c.width, c.width);
        if (c.lines.empty())
            EXPECT_EQ(table.line_count, 0) << c.name;
        else
            EXPECT_EQ(table.lines(), c.lines) << c.name;
    }
}

TEST(Lines, PageWithoutInk)
{
    Page page(40, 30);
    Table table;
    table.find(page, 16, 16);
    EXPECT_EQ(table.line_count, 0);
    EXPECT_EQ(table.line_start[0], untouched) << "no end bound is formed";
    for (int i = 0; i < TABLE_SIZE; i++)
        ASSERT_EQ(table.cell_count[i], 0) << "line " << i;
}

TEST(Lines, EndBoundIsTheLastStartPlus105)
{
    std::vector<int> counts(300, 0);
    for (int r = 11; r <= 20; r++)
        counts[r] = 5;
    Page page(counts, 10);
    Table table;
    table.find(page, 0, 16);
    EXPECT_EQ(table.lines(), (std::vector<int>{10, 115}));
}

TEST(Cells, FlatStretchesNeitherStartNorEndAClimb)
{
    /* One line (the row profile 0, 7, 5, 2, 1 climbs once); column ink
     * counts 2, 1, 1, 3, 2, 2, 4. */
    Page page({
        ".......",
        "#######",
        "#..####",
        "...#..#",
        "......#",
    });
    std::vector<float> profile = {2, 1, 1, 3, 2, 2, 4};
    smooth(profile.data(), 7, 0);
    ASSERT_GE(profile[1], profile[2]) << "width 0 must not make 1, 1 a climb";
    ASSERT_GE(profile[4], profile[5]) << "width 0 must not make 2, 2 a climb";

    Table table;
    table.find(page, 0, 0);
    ASSERT_EQ(table.lines(), (std::vector<int>{0, 5}));
    EXPECT_EQ(table.cells(0), (std::vector<int>{2, 5, 7}));
}

TEST(Cells, LevelPairInsideAClimbDoesNotRearm)
{
    /* Column ink counts 0, 2, 2, 4, 1, which width 0 gives back exactly. */
    Page page({
        ".....",
        ".####",
        ".###.",
        "...#.",
        "...#.",
    });
    std::vector<float> profile = {0, 2, 2, 4, 1};
    smooth(profile.data(), 5, 0);
    ASSERT_EQ(profile[1], profile[2]);

    Table table;
    table.find(page, 0, 0);
    ASSERT_EQ(table.lines(), (std::vector<int>{0, 5}));
    EXPECT_EQ(table.cells(0), (std::vector<int>{0, 5}));
}

TEST(LineTable, AtMost399Lines)
{
    /* 500 one-row lines: a climb at every even row. */
    Page page(1000, 3);
    for (int r = 1; r < 1000; r += 2)
        page.a[r][1] = 1;
    Table table;
    table.find(page, 0, 0);
    EXPECT_EQ(table.line_count, 399);
    EXPECT_EQ(table.lines(), with_end(every_other(0, 399), 796 + 105));
    EXPECT_TRUE(table.guards_intact());
}

TEST(LineTable, AtMost399CellsALine)
{
    /* One line whose 500 inked columns stand one blank column apart. */
    Page page(2, 1000);
    for (int x = 1; x < 1000; x += 2)
        page.a[1][x] = 1;
    Table table;
    table.find(page, 0, 0);
    ASSERT_EQ(table.lines(), (std::vector<int>{0, 2}));
    EXPECT_EQ(table.cell_count[0], 399);
    EXPECT_EQ(table.cells(0), with_end(every_other(0, 399), 796 + 105));
    EXPECT_EQ(table.cell_start[TABLE_SIZE], untouched) << "line 1's row is not written";
    EXPECT_TRUE(table.guards_intact());
}

TEST(LineTable, SecondCallReplacesWhatReadersLookAt)
{
    Page many(1000, 3);
    for (int r = 1; r < 1000; r += 2)
        many.a[r][1] = 1;
    Page two(std::vector<int>{0, 0, 3, 8, 5, 1, 2, 9, 4}, 10);
    Table table;
    table.find(many, 0, 0);
    table.find(two, 0, 16);
    EXPECT_EQ(table.lines(), (std::vector<int>{1, 5, 9}));
    for (int i = 2; i < TABLE_SIZE; i++)
        ASSERT_EQ(table.cell_count[i], 0) << "line " << i;
}

TEST(Lines, TypedSetOfTextLines)
{
    /* Three lines of 24-pixel blocks at a pitch of 36 rows, smoothed with
     * the first pass's width: each lies inside a line of its own (ripples
     * of the smoothed profile in the margins may add empty lines). */
    const int top[] = {20, 56, 92};
    Page page(130, 200);
    draw_text_lines(page, top);
    Table table;
    table.find(page, 16, 16);
    int previous = -1;
    for (int line : top) {
        int i = 0;
        while (i < table.line_count && table.line_start[i + 1] <= line)
            i++;
        ASSERT_LT(i, table.line_count) << "text at row " << line;
        EXPECT_LE(table.line_start[i], line);
        EXPECT_GE(table.line_start[i + 1], line + 24) << "text at row " << line;
        EXPECT_GT(i, previous) << "text at row " << line;
        previous = i;
    }
}

/* segment: the second pass smooths with three fifths of the typical line
 * height of the first (its return value), and clearedge has the last word;
 * a page without a line keeps the first pass's empty table. */
TEST(Segment, SecondPassAndClearingFollowTheFirst)
{
    const int top[] = {20, 56, 92};
    Page page(130, 200);
    draw_text_lines(page, top);

    Table first, expected, got;
    first.find(page, 16, 16);
    ASSERT_GT(first.line_count, 0);
    int height = (first.line_start[first.line_count - 1] - first.line_start[0]) /
                 first.line_count;
    expected.find(page, 3 * height / 5, 3 * height / 5);
    clearedge(page.a, page.rows, page.cols, &expected.line_count, expected.line_start.data(),
              expected.cell_count.data(), expected.cell_start.data());

    EXPECT_EQ(segment(page.a, page.rows, page.cols, &got.line_count, got.line_start.data(),
                      got.cell_count.data(), got.cell_start.data()),
              height);
    ASSERT_EQ(got.line_count, expected.line_count);
    EXPECT_EQ(got.lines(), expected.lines());
    for (int i = 0; i < got.line_count; i++)
        EXPECT_EQ(got.cells(i), expected.cells(i)) << "line " << i;

    Page blank(130, 200);
    Table none;
    EXPECT_EQ(segment(blank.a, blank.rows, blank.cols, &none.line_count, none.line_start.data(),
                      none.cell_count.data(), none.cell_start.data()),
              0);
    EXPECT_EQ(none.line_count, 0);
}

}  // namespace
