/* Glyph cropping: strip (plain ink box) and strip_clean (with speck trim). */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "reference.h"
#include "scan.h"
#include "support.h"

namespace {

unsigned char **paper(int rows, int cols)
{
    return (unsigned char **)malloc2("unsigned char", rows, cols);
}

unsigned char **copy_of(unsigned char **a, int rows, int cols)
{
    unsigned char **b = paper(rows, cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            b[r][c] = a[r][c];
    return b;
}

void ink_rect(unsigned char **a, int top, int left, int height, int width)
{
    for (int r = top; r < top + height; r++)
        for (int c = left; c < left + width; c++)
            a[r][c] = 1;
}

/* after holds the box of before at (top, left), height x width, in its
 * top-left corner and zeros elsewhere. */
testing::AssertionResult holds_box(unsigned char **before, unsigned char **after, int rows,
                                   int cols, int top, int left, int height, int width)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            int want = r < height && c < width ? before[top + r][left + c] : 0;
            if (after[r][c] != want)
                return testing::AssertionFailure()
                       << "element [" << r << "][" << c << "] is " << (int)after[r][c]
                       << ", want " << want;
        }
    return testing::AssertionSuccess();
}

using Cropper = int (*)(unsigned char **, int, int, int *, int *);

struct Box {
    int top, left, height, width;
};

/* Crop a copy of a with crop and check it against the expected box. */
void expect_crop(Cropper crop, unsigned char **a, int rows, int cols, Box want)
{
    unsigned char **work = copy_of(a, rows, cols);
    int width = -1, height = -1;
    crop(work, cols, rows, &width, &height);
    EXPECT_EQ(width, want.width);
    EXPECT_EQ(height, want.height);
    EXPECT_TRUE(holds_box(a, work, rows, cols, want.top, want.left, want.height, want.width));
    free2(work, rows, cols);
}

/* The four sides a top-side case is turned to: the array is flipped or
 * transposed so that the trimmed side becomes the named one. */
enum Side { TOP, BOTTOM, LEFT, RIGHT };

unsigned char **turned(unsigned char **a, int rows, int cols, Side side)
{
    bool across = side == LEFT || side == RIGHT;
    int out_rows = across ? cols : rows, out_cols = across ? rows : cols;
    unsigned char **b = paper(out_rows, out_cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            if (side == TOP)
                b[r][c] = a[r][c];
            else if (side == BOTTOM)
                b[rows - 1 - r][c] = a[r][c];
            else if (side == LEFT)
                b[c][r] = a[r][c];
            else
                b[c][rows - 1 - r] = a[r][c];
        }
    return b;
}

Box turned_box(Box box, int rows, Side side)
{
    switch (side) {
    case TOP:
        return box;
    case BOTTOM:
        return {rows - box.top - box.height, box.left, box.height, box.width};
    case LEFT:
        return {box.left, box.top, box.width, box.height};
    default:
        return {box.left, rows - box.top - box.height, box.width, box.height};
    }
}

/* A cell of 24 rows x 20 columns: specks given as (row, pixels) drawn from
 * column 6, and a character of 10 pixels a row (columns 4 to 13) from row
 * char_top to row 20.  Only the top side has anything to trim. */
struct SpeckCase {
    const char *name;
    std::vector<std::pair<int, int>> specks;
    int char_top;
    int clean_cut;       /* top cut of strip_clean */
};

const SpeckCase speck_cases[] = {
    {"no speck", {}, 5, 5},
    {"two pixels over an empty row", {{3, 2}}, 5, 5},
    {"inked row keeps the total at 3, cut at the next empty row", {{3, 2}, {4, 1}}, 6, 6},
    {"four pixels trimmed", {{3, 4}}, 5, 5},
    {"five pixels stay", {{3, 5}}, 5, 3},
    {"three pixels touching the character stay", {{4, 3}}, 5, 4},
    {"two specks of four in all trimmed together", {{1, 2}, {3, 2}}, 6, 6},
    {"second speck lifts the total over 4 and stays", {{1, 2}, {3, 3}}, 5, 3},
};

TEST(StripClean, SpeckTrimOnEverySide)
{
    const int rows = 24, cols = 20;
    for (const SpeckCase &sc : speck_cases) {
        unsigned char **a = paper(rows, cols);
        for (auto [row, pixels] : sc.specks)
            ink_rect(a, row, 6, 1, pixels);
        ink_rect(a, sc.char_top, 4, 21 - sc.char_top, 10);
        Box clean = {sc.clean_cut, 4, 21 - sc.clean_cut, 10};
        for (Side side : {TOP, BOTTOM, LEFT, RIGHT}) {
            SCOPED_TRACE(testing::Message() << sc.name << ", side " << side);
            unsigned char **b = turned(a, rows, cols, side);
            bool across = side == LEFT || side == RIGHT;
            int b_rows = across ? cols : rows, b_cols = across ? rows : cols;
            expect_crop(strip_clean, b, b_rows, b_cols, turned_box(clean, rows, side));
            free2(b, b_rows, b_cols);
        }
        free2(a, rows, cols);
    }
}

TEST(Strip, KeepsEverySpeck)
{
    const int rows = 24, cols = 20;
    for (const SpeckCase &sc : speck_cases) {
        SCOPED_TRACE(sc.name);
        unsigned char **a = paper(rows, cols);
        int first = sc.char_top;
        for (auto [row, pixels] : sc.specks) {
            ink_rect(a, row, 6, 1, pixels);
            first = std::min(first, row);
        }
        ink_rect(a, sc.char_top, 4, 21 - sc.char_top, 10);
        expect_crop(strip, a, rows, cols, {first, 4, 21 - first, 10});
        free2(a, rows, cols);
    }
}

TEST(Strip, MovesInkBoxToCorner)
{
    unsigned char **a = paper(24, 24);
    for (int r = 2; r <= 21; r++)
        for (int c = 5; c <= 18; c++)
            a[r][c] = r == 2 || r == 21 || c == 5 || c == 18 || (r * 7 + c) % 3 == 0;
    expect_crop(strip, a, 24, 24, {2, 5, 20, 14});
    free2(a, 24, 24);
}

TEST(Crop, InkOnAllBordersLeavesArrayUnchanged)
{
    /* Each border line holds more than 4 pixels, so neither routine trims. */
    const int rows = 9, cols = 13;
    unsigned char **a = paper(rows, cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            a[r][c] = (r + 2 * c) % 3 != 0;
    for (Cropper crop : {strip, strip_clean})
        expect_crop(crop, a, rows, cols, {0, 0, rows, cols});
    free2(a, rows, cols);
}

TEST(Crop, OneColumnStroke)
{
    /* The first inked column already holds 10 pixels: nothing is trimmed. */
    unsigned char **a = paper(24, 24);
    ink_rect(a, 6, 9, 10, 1);
    for (Cropper crop : {strip, strip_clean})
        expect_crop(crop, a, 24, 24, {6, 9, 10, 1});
    free2(a, 24, 24);
}

TEST(Crop, ArrayWithoutInkReportsEmptyBox)
{
    unsigned char **a = paper(12, 10);
    for (Cropper crop : {strip, strip_clean})
        expect_crop(crop, a, 12, 10, {0, 0, 0, 0});
    free2(a, 12, 10);
}

TEST(StripClean, CornerSpeckTrimmedByTopAndLeft)
{
    unsigned char **a = paper(24, 24);
    ink_rect(a, 1, 1, 1, 2);             /* the speck */
    ink_rect(a, 4, 4, 17, 15);           /* the character */
    expect_crop(strip_clean, a, 24, 24, {4, 4, 17, 15});
    expect_crop(strip, a, 24, 24, {1, 1, 20, 18});
    free2(a, 24, 24);
}

TEST(StripClean, TrimsAreWorkedOutOnTheArrayAsItCameIn)
{
    /* A speck in column 0 above the character: the top trim removes it,
     * but the left side saw column 0 holding the speck and the character's
     * next column with no empty column between, so column 0 stays in the
     * box, empty. */
    unsigned char **a = paper(24, 24);
    ink_rect(a, 0, 0, 2, 1);
    ink_rect(a, 3, 1, 18, 15);
    expect_crop(strip_clean, a, 24, 24, {3, 0, 18, 16});
    free2(a, 24, 24);
}

TEST(StripClean, CrossingTrimsFallBackToInkBox)
{
    /* Two 2 x 2 dots, one above the other: the top trim cuts down to the
     * lower dot and the bottom trim up to the upper one.  The rows are
     * cropped to the plain ink box instead. */
    unsigned char **a = paper(24, 20);
    ink_rect(a, 3, 5, 2, 2);
    ink_rect(a, 8, 5, 2, 2);
    Box box = {3, 5, 7, 2};
    for (Side side : {TOP, LEFT}) {
        SCOPED_TRACE(side == TOP ? "dots one above the other" : "dots side by side");
        unsigned char **b = turned(a, 24, 20, side);
        int b_rows = side == TOP ? 24 : 20, b_cols = side == TOP ? 20 : 24;
        expect_crop(strip_clean, b, b_rows, b_cols, turned_box(box, 24, side));
        free2(b, b_rows, b_cols);
    }
    free2(a, 24, 20);
}

TEST(StripClean, CrossingOnOneAxisKeepsTheOtherAxisTrim)
{
    /* Rows: a 3-pixel dot plus a 1-pixel speck above a 4-pixel dot cross.
     * Columns: the speck, parted by empty columns, is still trimmed. */
    unsigned char **a = paper(24, 24);
    a[3][10] = a[4][10] = a[4][11] = 1;
    a[3][2] = 1;
    ink_rect(a, 8, 10, 2, 2);
    expect_crop(strip_clean, a, 24, 24, {3, 10, 7, 2});
    free2(a, 24, 24);
}

/* Both croppers against their plain forms (cuts worked out line by line,
 * the box copied out to a zeroed work array and back) on random cells: a
 * block of ink with specks of one to a few pixels scattered around it, in
 * arrays of random shape and in the 105 x 105 cell buffer of segmentation
 * with the cell at its top-left. */
TEST(Crop, SameAsTheWorkArrayForm)
{
    std::mt19937 random(5);
    for (int i = 0; i < 600; i++) {
        int rows, cols;
        if (i % 3 == 0) {
            rows = cols = 105;
        } else {
            rows = 1 + (int)(random() % 40);
            cols = 1 + (int)(random() % 40);
        }
        int cell_rows = i % 3 == 0 ? 1 + (int)(random() % 105) : rows;
        int cell_cols = i % 3 == 0 ? 1 + (int)(random() % 105) : cols;
        unsigned char **a = paper(rows, cols);
        if (random() % 4 != 0) {
            int top = (int)(random() % cell_rows), left = (int)(random() % cell_cols);
            ink_rect(a, top, left, 1 + (int)(random() % (cell_rows - top)),
                     1 + (int)(random() % (cell_cols - left)));
        }
        for (int specks = (int)(random() % 6); specks > 0; specks--)
            a[random() % cell_rows][random() % cell_cols] = random() % 8 == 0 ? 0 : 1;
        for (Cropper crop : {strip, strip_clean}) {
            Cropper plain = crop == strip ? reference::strip : reference::strip_clean;
            SCOPED_TRACE(testing::Message() << (crop == strip ? "strip" : "strip_clean") << ", "
                                            << rows << " x " << cols << ", case " << i);
            unsigned char **fast_array = copy_of(a, rows, cols);
            unsigned char **plain_array = copy_of(a, rows, cols);
            int fast_width = -1, fast_height = -1, plain_width = -1, plain_height = -1;
            crop(fast_array, cols, rows, &fast_width, &fast_height);
            plain(plain_array, cols, rows, &plain_width, &plain_height);
            EXPECT_EQ(fast_width, plain_width);
            EXPECT_EQ(fast_height, plain_height);
            for (int r = 0; r < rows; r++)
                for (int c = 0; c < cols; c++)
                    ASSERT_EQ(fast_array[r][c], plain_array[r][c])
                        << "at [" << r << "][" << c << "]";
            free2(fast_array, rows, cols);
            free2(plain_array, rows, cols);
        }
        free2(a, rows, cols);
    }
}

}  // namespace
