/* Character segmentation: parse cuts the cells of a line table out of the
 * page, numbers them, gives each a kind and stores its 24 x 24 glyph. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

enum { BLANK = 0, FLAT = 1, TALL = 2, SMALL = 3, FULL = 4 };

/* What the caller's per-cell arrays hold where parse writes nothing. */
const unsigned char UNTOUCHED = 7;

/* A page with its line table, built line by line. */
struct Layout {
    int rows, cols;
    unsigned char **page;
    int line_count = 0;
    std::vector<int> line_start = std::vector<int>(TABLE_SIZE);
    std::vector<int> cell_count = std::vector<int>(TABLE_SIZE);
    std::vector<int> cell_start = std::vector<int>(TABLE_SIZE * TABLE_SIZE);

    Layout(int rows, int cols)
        : rows(rows), cols(cols), page((unsigned char **)malloc2("unsigned char", rows, cols))
    {
    }
    ~Layout() { free2(page, rows, cols); }

    /* A line over rows top .. bottom - 1 whose cells lie between the given
     * column bounds (one more bound than cells). */
    void line(int top, int bottom, const std::vector<int> &bounds)
    {
        line_start[line_count] = top;
        line_start[line_count + 1] = bottom;
        cell_count[line_count] = (int)bounds.size() - 1;
        for (size_t j = 0; j < bounds.size(); j++)
            cell_start[line_count * TABLE_SIZE + j] = bounds[j];
        line_count++;
    }

    int slots() const
    {
        int n = 1;
        for (int i = 0; i < line_count; i++)
            n += cell_count[i];
        return n;
    }

    void ink_rect(int top, int left, int height, int width)
    {
        for (int r = top; r < top + height; r++)
            for (int c = left; c < left + width; c++)
                page[r][c] = 1;
    }
};

/* The per-cell arrays after parse, every slot first set to UNTOUCHED. */
struct Segmented {
    int slots;
    std::vector<unsigned char> kinds;
    unsigned char ***glyphs;

    Segmented(Layout &layout, int line_height) : slots(layout.slots()), kinds(slots, UNTOUCHED)
    {
        glyphs = (unsigned char ***)malloc3("unsigned char", slots, 24, 24);
        for (int k = 0; k < slots; k++)
            for (int r = 0; r < 24; r++)
                for (int c = 0; c < 24; c++)
                    glyphs[k][r][c] = UNTOUCHED;
        parse(layout.page, layout.line_count, layout.line_start.data(),
              layout.cell_count.data(), layout.cell_start.data(), line_height, glyphs, 24, 24,
              kinds.data());
    }
    ~Segmented() { free3(glyphs, slots, 24, 24); }

    /* "k=kind:ink" for every cell, ink being the glyph's ink count. */
    std::string summary() const
    {
        std::string s;
        char item[40];
        for (int k = 1; k < slots; k++) {
            snprintf(item, sizeof item, "%s%d=%d:%d", k > 1 ? " " : "", k, kinds[k],
                     ink_of(glyphs[k], 24, 24));
            s += item;
        }
        return s + "\n";
    }
};

/* Segment in a child process and report what it printed, then its summary. */
Outcome segment_in_child(Layout &layout, int line_height)
{
    return run_child([&] {
        Segmented cells(layout, line_height);
        printf("%s", cells.summary().c_str());
    });
}

int count_of(unsigned char **glyph, unsigned char value)
{
    int n = 0;
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            n += glyph[r][c] == value;
    return n;
}

/* A 24 x 24 box at (top, left) whose four border lines are full ink, with a
 * full ink bar across box row `bar`.  No speck trim touches it. */
void draw_frame(Layout &layout, int top, int left, int bar)
{
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            layout.page[top + r][left + c] = r == 0 || r == 23 || c == 0 || c == 23 || r == bar;
}

testing::AssertionResult is_frame(unsigned char **glyph, int bar)
{
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++) {
            int want = r == 0 || r == 23 || c == 0 || c == 23 || r == bar;
            if (glyph[r][c] != want)
                return testing::AssertionFailure() << "element [" << r << "][" << c << "]";
        }
    return testing::AssertionSuccess();
}

TEST(Parse, NumbersCellsAcrossLines)
{
    /* Lines of 3 and 2 cells take the numbers 1 to 5; slot 0 is no cell. */
    Layout layout(60, 90);
    layout.line(0, 30, {0, 30, 60, 90});
    layout.line(30, 60, {0, 30, 60});
    int number = 0;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3 - i; j++)
            draw_frame(layout, 30 * i + 3, 30 * j + 3, 2 + ++number);

    Segmented cells(layout, 30);
    ASSERT_EQ(cells.slots, 6);
    EXPECT_EQ(cells.kinds[0], UNTOUCHED);
    EXPECT_EQ(count_of(cells.glyphs[0], UNTOUCHED), 576);
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(testing::Message() << "cell " << k);
        EXPECT_EQ(cells.kinds[k], FULL);
        EXPECT_TRUE(is_frame(cells.glyphs[k], 2 + k));
    }
}

TEST(Parse, FullSizeBoxIsStoredExactly)
{
    /* Every border line of the 24 x 24 box holds more than 4 pixels. */
    Layout layout(40, 40);
    layout.line(0, 40, {0, 40});
    std::vector<std::vector<int>> box(24, std::vector<int>(24));
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++) {
            box[r][c] = (r * 31 + c * 17 + r * c) % 7 < 3 || ((r == 0 || r == 23) && c % 4 == 0) ||
                        ((c == 0 || c == 23) && r % 4 == 0);
            layout.page[7 + r][5 + c] = (unsigned char)box[r][c];
        }
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int k = 0; k < 24; k++) {
        top += box[0][k], bottom += box[23][k], left += box[k][0], right += box[k][23];
    }
    ASSERT_GT(std::min(std::min(top, bottom), std::min(left, right)), 4);

    Segmented cells(layout, 30);
    EXPECT_EQ(cells.kinds[1], FULL);
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            ASSERT_EQ(cells.glyphs[1][r][c], box[r][c]) << "at [" << r << "][" << c << "]";
}

TEST(Parse, InkBeforeCroppingDecidesBlank)
{
    Layout layout(20, 60);
    layout.line(0, 20, {0, 20, 40, 60});
    layout.ink_rect(5, 2, 1, 5);            /* 5 pixels: blank */
    layout.ink_rect(5, 22, 1, 6);           /* 6 pixels: classified */
    layout.ink_rect(5, 42, 1, 5);           /* 5 pixels and a speck that */
    layout.ink_rect(0, 44, 1, 1);           /* cropping trims away */

    Segmented cells(layout, 30);
    EXPECT_EQ(cells.kinds[1], BLANK);
    EXPECT_EQ(count_of(cells.glyphs[1], UNTOUCHED), 576);
    for (int k : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "cell " << k);
        EXPECT_EQ(cells.kinds[k], FLAT);
        EXPECT_EQ(count_of(cells.glyphs[k], 1), 576);
    }
}

TEST(Parse, KindRulesAtTheirThresholds)
{
    /* A solid w x h box: nothing to trim, and the glyph is all ink. */
    struct Case {
        int width, height, line_height, kind;
    };
    const Case cases[] = {
        {30, 10, 30, FLAT},  {31, 10, 30, FLAT},   {29, 10, 30, FULL},  {9, 3, 30, FLAT},
        {5, 20, 30, TALL},   {6, 20, 30, FULL},    {2, 8, 30, TALL},    {2, 7, 30, SMALL},
        {14, 14, 30, SMALL}, {15, 10, 30, FULL},   {10, 15, 30, FULL},  {14, 14, 31, SMALL},
        {15, 10, 31, FULL},  {10, 15, 31, FULL},   {14, 14, 29, FULL},  {3, 3, 30, SMALL},
        {3, 3, 1, FULL},     {3, 3, 0, FULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", M = " << c.line_height);
        Layout layout(40, 40);
        layout.line(0, 40, {0, 40});
        layout.ink_rect(2, 3, c.height, c.width);
        Segmented cells(layout, c.line_height);
        EXPECT_EQ(cells.kinds[1], c.kind);
        EXPECT_EQ(count_of(cells.glyphs[1], 1), 576);
    }
}

TEST(Parse, TooWideCellIsSkippedAndKeepsItsNumber)
{
    Layout layout(40, 140);
    layout.line(0, 40, {0, 106, 136});
    layout.ink_rect(5, 10, 30, 90);
    draw_frame(layout, 5, 108, 9);
    Outcome o = segment_in_child(layout, 30);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Skip sample that is too big\n1=0:0 2=4:114\n");
}

TEST(Parse, TooHighLineSkipsEveryCell)
{
    Layout layout(140, 60);
    layout.line(0, 106, {0, 20, 40, 60});
    layout.line(106, 136, {0, 30});
    for (int j = 0; j < 3; j++)
        layout.ink_rect(40, 20 * j + 2, 10, 10);
    layout.ink_rect(110, 2, 20, 20);
    Outcome o = segment_in_child(layout, 30);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Skip sample that is too big\nSkip sample that is too big\n"
                     "Skip sample that is too big\n1=0:0 2=0:0 3=0:0 4=4:576\n");
}

TEST(Parse, CellOf105IsAccepted)
{
    Layout layout(105, 105);
    layout.line(0, 105, {0, 105});
    layout.ink_rect(0, 0, 105, 5);
    layout.ink_rect(0, 100, 105, 5);
    Outcome o = segment_in_child(layout, 30);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1=4:48\n");
}

TEST(Parse, CellWithoutWidthIsBlank)
{
    /* Line 0: a cell, an empty bound pair, a cell, and a reversed pair over
     * inked columns; line 1 shows that the numbering stays in step. */
    Layout layout(60, 60);
    layout.line(0, 30, {0, 20, 20, 45, 30});
    layout.line(30, 60, {0, 20});
    layout.ink_rect(3, 3, 14, 14);
    layout.ink_rect(3, 23, 14, 14);
    layout.ink_rect(33, 3, 14, 14);

    Segmented cells(layout, 30);
    const int kinds[] = {UNTOUCHED, SMALL, BLANK, SMALL, BLANK, SMALL};
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(testing::Message() << "cell " << k);
        EXPECT_EQ(cells.kinds[k], kinds[k]);
        EXPECT_EQ(count_of(cells.glyphs[k], kinds[k] == BLANK ? UNTOUCHED : 1), 576);
    }
}

TEST(Parse, CrossingSpeckTrimsGiveThePlainInkBox)
{
    /* Two 2 x 2 dots 3 rows apart: both trims of that axis cut to the far
     * dot, so the cell keeps its plain ink box there (2 x 7, or 7 x 2 side
     * by side) and is classified and scaled from it. */
    struct Case {
        const char *name;
        bool side_by_side;
        int kind;
    };
    const Case cases[] = {{"one above the other", false, SMALL}, {"side by side", true, FLAT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int width = c.side_by_side ? 7 : 2, height = c.side_by_side ? 2 : 7;
        unsigned char **box = (unsigned char **)malloc2("unsigned char", 7, 7);
        for (int a = 0; a < 7; a++)
            for (int b = 0; b < 2; b++)
                if (a < 2 || a >= 5) {
                    if (c.side_by_side)
                        box[b][a] = 1;
                    else
                        box[a][b] = 1;
                }
        Layout layout(30, 30);
        layout.line(0, 30, {0, 30});
        for (int r = 0; r < height; r++)
            for (int q = 0; q < width; q++)
                layout.page[6 + r][9 + q] = box[r][q];
        unsigned char **want = (unsigned char **)malloc2("unsigned char", 24, 24);
        scl_arr(box, width, height, want, 24, 24);

        Segmented cells(layout, 30);
        EXPECT_EQ(cells.kinds[1], c.kind);
        for (int r = 0; r < 24; r++)
            for (int q = 0; q < 24; q++)
                ASSERT_EQ(cells.glyphs[1][r][q], want[r][q]) << "at [" << r << "][" << q << "]";
        EXPECT_EQ(cells.glyphs[1][0][0] + cells.glyphs[1][23][23], 2);
        EXPECT_EQ(cells.glyphs[1][12][12], 0);
        free2(box, 7, 7);
        free2(want, 24, 24);
    }
}

}  // namespace
