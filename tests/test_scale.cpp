/* Glyph scaling: scl_arr with its least common multiple xiaogb, and combo
 * (crop, then scale). */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reference.h"
#include "scan.h"
#include "support.h"

namespace {

// The caller owns the array and releases it with free2, giving the same rows and cols. Tests often
// fill a destination with 9, which is neither ink (1) nor paper (0), so a pixel that was never
// written shows up.
unsigned char **filled(int rows, int cols, unsigned char value)
{
    unsigned char **a = (unsigned char **)malloc2("unsigned char", rows, cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            a[r][c] = value;
    return a;
}

/* Some ink and some paper in no regular order. */
unsigned char **speckled(int rows, int cols)
{
    unsigned char **a = filled(rows, cols, 0);
    // The pattern is fixed, so failures repeat. Along a row the value under % 7 moves by 3 + r per
    // column, so neighbouring rows differ: row 0 starts 0, 3, 6 (ink, paper, paper), while row 4
    // stays at 5 and is all paper.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            a[r][c] = (r * 31 + c * 17 + r * c) % 7 < 3;
    return a;
}

/* Count of elements in the rows x cols region of a that differ from value. */
int differing(unsigned char **a, int rows, int cols, unsigned char value)
{
    int n = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            n += a[r][c] != value;
    return n;
}

/* Columns of a 24 x 24 glyph that are ink from top to bottom; every other
 * column must be paper from top to bottom. */
std::vector<int> ink_columns(unsigned char **glyph)
{
    std::vector<int> columns;
    for (int c = 0; c < 24; c++) {
        int ink = 0;
        // Summing works as a count because ink is 1. A column still holding the filler 9 sums to
        // 216 and is reported as mixed.
        for (int r = 0; r < 24; r++)
            ink += glyph[r][c];
        EXPECT_TRUE(ink == 0 || ink == 24) << "column " << c << " is mixed";
        if (ink == 24)
            columns.push_back(c);
    }
    return columns;
}

TEST(Xiaogb, LeastCommonMultiple)
{
    // Both argument orders are listed, as are equal numbers and 1. Coprime sizes give the full
    // product (103 * 24 = 2472); 105 and 24 share a factor of 3, so 2520 / 3 = 840.
    struct { int a, b, lcm; } cases[] = {
        {7, 7, 7}, {24, 36, 72}, {36, 24, 72}, {103, 24, 2472}, {24, 103, 2472},
        {1, 24, 24}, {24, 1, 24}, {105, 24, 840}, {23, 24, 552},
    };
    for (auto c : cases)
        EXPECT_EQ(xiaogb(c.a, c.b), c.lcm) << c.a << ", " << c.b;
}

TEST(SclArr, SameSizeCopiesAndWritesOnlyItsRegion)
{
    unsigned char **src = speckled(24, 24);
    // The destination is larger than the 24 x 24 target, so writes past its right or bottom edge
    // overwrite a 9 and are noticed.
    unsigned char **dst = filled(30, 30, 9);
    scl_arr(src, 24, 24, dst, 24, 24);
    for (int r = 0; r < 30; r++)
        for (int c = 0; c < 30; c++) {
            // The range test must come first: src has only 24 rows and columns, while the loops
            // run to 30.
            int want = r < 24 && c < 24 ? src[r][c] : 9;
            ASSERT_EQ(dst[r][c], want) << "at [" << r << "][" << c << "]";
        }
    free2(src, 24, 24);
    free2(dst, 30, 30);
}

TEST(SclArr, HalvingVotesWithTiesToInk)
{
    /* A 48 x 48 box: each destination pixel decides over a 2 x 2 block. */
    struct { int ink, want; } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}};
    // The first pixel, one inside and the last, so that block offsets are checked at both ends of
    // the glyph.
    struct { int y, x; } places[] = {{0, 0}, {5, 7}, {23, 23}};
    for (auto c : cases)
        for (auto p : places) {
            SCOPED_TRACE(testing::Message() << c.ink << " ink at (" << p.y << ", " << p.x << ")");
            unsigned char **src = filled(48, 48, 0);
            // Inks the block row by row: k = 0 and 1 fill its top row, 2 and 3 its bottom row.
            for (int k = 0; k < c.ink; k++)
                src[2 * p.y + k / 2][2 * p.x + k % 2] = 1;
            unsigned char **dst = filled(24, 24, 9);
            scl_arr(src, 48, 48, dst, 24, 24);
            EXPECT_EQ(dst[p.y][p.x], c.want);
            // With the pixel itself already checked, this count shows that no other pixel turned
            // to ink or kept its 9.
            EXPECT_EQ(differing(dst, 24, 24, 0), c.want);
            free2(src, 48, 48);
            free2(dst, 24, 24);
        }
}

TEST(SclArr, StretchesColumnsByArea)
{
    /* Source boxes whose listed columns are inked from top to bottom. */
    struct Case {
        const char *name;
        int width, height;
        std::vector<int> src_columns, dst_columns;
    };
    std::vector<int> left_half(52), first_twelve(12);
    for (int c = 0; c < 52; c++)
        left_half[c] = c;
    for (int c = 0; c < 12; c++)
        first_twelve[c] = c;
    // The expected columns follow from the common grid. At 25 wide it has 600 cells across, 24 to
    // a source column and 25 to a destination column. Source column 12 spans cells 288 to 311 and
    // gives 12 of 25 to each of destination columns 11 and 12, so both stay paper. Adding column
    // 13 extends the ink to cell 335, which fills column 12 but gives column 13 only 11.
    const Case cases[] = {
        {"one-column stroke fills the glyph", 1, 10, {0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {"ink and paper columns become halves", 2, 5, {0}, first_twelve},
        {"25 wide: first column covers 24 of 25 cells", 25, 24, {0}, {0}},
        {"25 wide: one middle column loses both votes", 25, 24, {12}, {}},
        {"25 wide: two middle columns win one vote", 25, 24, {12, 13}, {12}},
        {"36 wide: one column loses both votes", 36, 24, {1}, {}},
        {"36 wide: two columns win one vote", 36, 24, {0, 1}, {0}},
        {"103 x 103 box on the largest grid", 103, 103, left_half, first_twelve},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the 103 x 103 box; smaller boxes use its top left corner.
        unsigned char **src = filled(105, 105, 0);
        for (int col : c.src_columns)
            for (int r = 0; r < c.height; r++)
                src[r][col] = 1;
        unsigned char **dst = filled(24, 24, 9);
        scl_arr(src, c.width, c.height, dst, 24, 24);
        EXPECT_EQ(ink_columns(dst), c.dst_columns);
        free2(src, 105, 105);
        free2(dst, 24, 24);
    }
}

TEST(SclArr, SizesAreWidthFirst)
{
    /* A box 2 wide and 1 high (ink, paper) over 4 columns and 3 rows. */
    unsigned char **src = filled(5, 5, 0);
    src[0][0] = 1;
    // Both arrays have room for the sizes taken the wrong way round, so a swap would show as wrong
    // pixels instead of an access outside the arrays.
    unsigned char **dst = filled(6, 6, 9);
    scl_arr(src, 2, 1, dst, 4, 3);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 6; c++) {
            // Inside the 4 x 3 region the ink pixel covers columns 0 and 1 and the paper pixel
            // columns 2 and 3; beyond it the filler must remain.
            int want = r < 3 && c < 4 ? c < 2 : 9;
            ASSERT_EQ(dst[r][c], want) << "at [" << r << "][" << c << "]";
        }
    free2(src, 5, 5);
    free2(dst, 6, 6);
}

TEST(SclArr, PixelsOutsideTheBoxHaveNoEffect)
{
    // The 29-wide box leaves a single column of noise to its right, which catches a read one
    // column too far.
    struct { int width, height; } boxes[] = {{10, 13}, {1, 1}, {29, 7}};
    for (auto b : boxes) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height);
        unsigned char **noisy = speckled(30, 30);
        unsigned char **clean = filled(30, 30, 0);
        for (int r = 0; r < b.height; r++)
            for (int c = 0; c < b.width; c++)
                clean[r][c] = noisy[r][c];
        // The two results are compared with each other, so no expected glyph has to be worked out
        // for the irregular pattern.
        unsigned char **from_noisy = filled(24, 24, 9), **from_clean = filled(24, 24, 9);
        scl_arr(noisy, b.width, b.height, from_noisy, 24, 24);
        scl_arr(clean, b.width, b.height, from_clean, 24, 24);
        for (int r = 0; r < 24; r++)
            for (int c = 0; c < 24; c++)
                ASSERT_EQ(from_noisy[r][c], from_clean[r][c]) << "at [" << r << "][" << c << "]";
        free2(noisy, 30, 30);
        free2(clean, 30, 30);
        free2(from_noisy, 24, 24);
        free2(from_clean, 24, 24);
    }
}

TEST(SclArr, BoxWithoutAreaGivesPaper)
{
    struct { int width, height; } boxes[] = {{0, 10}, {10, 0}, {-3, 5}, {5, -1}, {0, 0}};
    for (auto b : boxes) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height);
        unsigned char **src = filled(24, 24, 1);
        // Source and destination both start as solid ink, so paper can only come from scl_arr
        // writing it, even for zero or negative sizes.
        unsigned char **dst = filled(24, 24, 1);
        scl_arr(src, b.width, b.height, dst, 24, 24);
        EXPECT_EQ(differing(dst, 24, 24, 0), 0);
        free2(src, 24, 24);
        free2(dst, 24, 24);
    }
}

TEST(Combo, CropsThenStretchesOverTheWholeGlyph)
{
    /* Two strokes in columns 5 and 16, rows 2 to 21: the 12-wide box
     * doubles every column, so the strokes land on the glyph's edges. */
    unsigned char **a = filled(24, 24, 0);
    // Both end rows are included, so each stroke is 20 pixels tall and the box is 20 rows by 12
    // columns (5 to 16).
    for (int r = 2; r <= 21; r++)
        a[r][5] = a[r][16] = 1;
    unsigned char **dst = filled(24, 24, 9);
    combo(a, 24, 24, dst, 24, 24);
    EXPECT_EQ(ink_columns(dst), (std::vector<int>{0, 1, 22, 23}));
    /* The array is left cropped. */
    EXPECT_EQ(ink_of(a, 20, 12), 40);
    // The whole array holds the same 40 ink pixels as its 20 x 12 corner, so cropping left no copy
    // of the strokes outside it.
    EXPECT_EQ(ink_of(a, 24, 24), 40);
    // Opposite corners of the box: [2][5] has moved to [0][0] and [21][16] to [19][11].
    EXPECT_EQ(a[0][0] + a[19][11], 2);
    free2(a, 24, 24);
    free2(dst, 24, 24);
}

TEST(Combo, ArrayWithoutInkGivesPaper)
{
    unsigned char **a = filled(24, 24, 0);
    // Starts as ink, so the test fails if combo returns without writing when there is nothing to
    // crop to.
    unsigned char **dst = filled(24, 24, 1);
    combo(a, 24, 24, dst, 24, 24);
    EXPECT_EQ(differing(dst, 24, 24, 0), 0);
    free2(a, 24, 24);
    free2(dst, 24, 24);
}

/* The overlap-weighted vote against the vote on the least-common-multiple
 * grid: the largest grids (103 and 101 are prime), the one-to-one and
 * one-pixel cases, then random boxes up to 105 x 105 of random density
 * (with a few values that are neither ink nor paper), into 24 x 24 and
 * into other destination sizes. */
TEST(SclArr, SameAsTheGridVote)
{
    struct Case {
        int width, height, dst_cols, dst_rows;
    };
    // Destination columns come before rows, as in the call to scl_arr. The 3 x 2 and 4 x 3 targets
    // would expose a mix-up of the two, and 1 x 1 makes the whole box vote on one pixel.
    std::vector<Case> cases = {{103, 103, 24, 24}, {101, 103, 24, 24}, {105, 105, 24, 24},
                               {24, 24, 24, 24},   {23, 25, 24, 24},   {1, 1, 24, 24},
                               {1, 105, 24, 24},   {105, 1, 24, 24},   {48, 47, 24, 24},
                               {7, 5, 3, 2},       {2, 1, 4, 3},       {30, 30, 1, 1}};
    // The fixed seed gives the same boxes and pixels on every run, so a failing case can be
    // reproduced.
    std::mt19937 random(6);
    for (int i = 0; i < 150; i++) {
        // Every fifth case takes a square destination of 1 to 40 pixels a side; the rest use the
        // glyph size.
        int dst = i % 5 == 0 ? 1 + (int)(random() % 40) : 24;
        cases.push_back({1 + (int)(random() % 105), 1 + (int)(random() % 105), dst, dst});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " into "
                                        << c.dst_cols << " x " << c.dst_rows);
        // Ranges from 0 (no ink) to 100 (every roll is below it, so all ink).
        int density = (int)(random() % 101);
        unsigned char **src = filled(105, 105, 0);
        // The whole array is filled whatever the box, so there is noise outside it, and each case
        // uses the same number of random draws: changing a listed box leaves the other cases'
        // pixels as they were.
        for (int r = 0; r < 105; r++)
            for (int col = 0; col < 105; col++) {
                int roll = (int)(random() % 100);
                // A roll of 99 gives the odd value 2, about one pixel in a hundred, except at
                // density 100, where it counts as ink.
                src[r][col] = roll < density ? 1 : roll == 99 ? 2 : 0;
            }
        unsigned char **fast = filled(c.dst_rows, c.dst_cols, 9);
        unsigned char **plain = filled(c.dst_rows, c.dst_cols, 9);
        scl_arr(src, c.width, c.height, fast, c.dst_cols, c.dst_rows);
        // Gets the same source and sizes but its own destination, so the two votes can be compared
        // pixel by pixel.
        reference::scl_arr(src, c.width, c.height, plain, c.dst_cols, c.dst_rows);
        for (int r = 0; r < c.dst_rows; r++)
            for (int col = 0; col < c.dst_cols; col++)
                ASSERT_EQ(fast[r][col], plain[r][col]) << "at [" << r << "][" << col << "]";
        free2(src, 105, 105);
        free2(fast, c.dst_rows, c.dst_cols);
        free2(plain, c.dst_rows, c.dst_cols);
    }
}

}  // namespace
