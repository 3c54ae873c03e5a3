/* Raster conversions: bit2arr2, byte2arr2, bit2arr3, arr2pix, normarr. */
#include <gtest/gtest.h>

#include <random>
#include <string.h>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

using Grid = std::vector<std::vector<int>>;

/* A rows x cols "unsigned char" array with every element set to fill. */
unsigned char **filled(int rows, int cols, unsigned char fill)
{
    // Allocated with malloc2, so the caller must give it back with free2 and the same rows and
    // cols. The tests fill with 9, a value no unpacked bit can have, so an element still at 9 was
    // not written.
    unsigned char **a = (unsigned char **)malloc2("unsigned char", rows, cols);
    for (int r = 0; r < rows; r++)
        memset(a[r], fill, (size_t)cols);
    return a;
}

// The width is taken from the first row, so g needs at least one row and no row may be longer than
// the first. The caller frees the array with free2.
unsigned char **from_grid(const Grid &g)
{
    unsigned char **a = (unsigned char **)malloc2("unsigned char", (int)g.size(), (int)g[0].size());
    for (size_t r = 0; r < g.size(); r++)
        for (size_t c = 0; c < g[r].size(); c++)
            a[r][c] = (unsigned char)g[r][c];
    return a;
}

// Copies the array into vectors so that EXPECT_EQ can compare whole grids by value. The array
// stays the caller's to free.
Grid to_grid(unsigned char **a, int rows, int cols)
{
    Grid g(rows, std::vector<int>(cols));
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            g[r][c] = a[r][c];
    return g;
}

// Keeps the low 8 bits of each generator output. The same seed gives the same bytes on every run,
// so a failure can be repeated.
std::vector<unsigned char> random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> bytes(n);
    for (unsigned char &b : bytes)
        b = (unsigned char)gen();
    return bytes;
}

}  // namespace

TEST(Bit2arr2, TenColumnsReadTwoBytesARowAndIgnoreFiller)
{
    /* Row 1's second byte has its filler bits set: they must not show. */
    const std::vector<unsigned char> src = {0xC0, 0x40, 0x80, 0x3F};
    // Two columns wider than what is read: the 9s left in columns 10 and 11 show that a row's
    // write stops at its tenth pixel.
    unsigned char **a = filled(2, 12, 9);
    bit2arr2(src.data(), 2, 10, a);
    EXPECT_EQ(to_grid(a, 2, 12), (Grid{{1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 9},
                                       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}}));
    free2(a, 2, 12);
}

TEST(Bit2arr2, RowLengthIsColumnsOverEightRoundedUp)
{
    // Widths on both sides of a byte boundary, where a wrong row length would shift every row
    // after the first.
    for (int cols : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 100}) {
        const int rows = 3, row_bytes = (cols + 7) / 8;
        /* Each row: its first and last pixel set, and every filler bit. */
        std::vector<unsigned char> src((size_t)rows * row_bytes, 0);
        for (int r = 0; r < rows; r++) {
            unsigned char *row = &src[(size_t)r * row_bytes];
            row[0] |= 0x80;
            row[(cols - 1) / 8] |= (unsigned char)(0x80 >> ((cols - 1) % 8));
            // The filler is what lies below the row's last pixel. For 9 columns the row has 2
            // bytes and the mask is 0xFF >> 1 = 0x7F; for 8 columns the shift is 8, the mask is 0
            // and there is no filler.
            row[row_bytes - 1] |= (unsigned char)(0xFF >> (cols - 8 * (row_bytes - 1)));
        }
        unsigned char **a = filled(rows, cols, 9);
        bit2arr2(src.data(), rows, cols, a);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                EXPECT_EQ(a[r][c], c == 0 || c == cols - 1) << cols << " columns, [" << r << "][" << c << "]";
        free2(a, rows, cols);
    }
}

TEST(Bit2arr2, GlyphRecordReadsAsBit2arr3ReadsIt)
{
    // 24 rows of 3 bytes. As 24 is a multiple of 8 there is no filler, so both readers must see
    // the same bits.
    const std::vector<unsigned char> record = random_bytes(72, 7);
    unsigned char **a = filled(24, 24, 9);
    bit2arr2(record.data(), 24, 24, a);
    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 2, 24, 24);
    bit2arr3(record.data(), 1, 24, 24, set);
    EXPECT_EQ(to_grid(a, 24, 24), to_grid(set[1], 24, 24));
    // Comparing the two readers would miss a mistake they share, so the corners are also checked
    // against the record itself: the top bit of the first byte and the lowest bit of the last.
    EXPECT_EQ(a[0][0], record[0] >> 7);
    EXPECT_EQ(a[23][23], record[71] & 1);
    free2(a, 24, 24);
    free3(set, 2, 24, 24);
}

TEST(Byte2arr2, CopiesTheRegionRowAfterRow)
{
    // Values other than 0 and 1 must come through as they are. The source has 3 bytes a row while
    // the array has 4 columns, so the second row starts at src[3], the 128.
    const std::vector<unsigned char> src = {0, 1, 255, 128, 7, 200};
    unsigned char **a = filled(3, 4, 9);
    byte2arr2(src.data(), 2, 3, a);
    EXPECT_EQ(to_grid(a, 3, 4), (Grid{{0, 1, 255, 9}, {128, 7, 200, 9}, {9, 9, 9, 9}}));
    free2(a, 3, 4);
}

TEST(Bit2arr3, RowsWrapInsideAByteAndUnreadPixelsStayZero)
{
    const std::vector<unsigned char> src = {0xB5};  /* 1011 0101 */
    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 3, 3, 5);
    // The 9s show two things: the zeros expected in item 1 are written by the call, and items 0
    // and 2 are left alone.
    for (int n = 0; n < 3; n++)
        for (int r = 0; r < 3; r++)
            memset(set[n][r], 9, 5);
    bit2arr3(src.data(), 1, 3, 5, set);
    // Rows are not padded to a byte here: row 0 takes 10110, row 1 goes on with 101, and the 7
    // pixels for which the byte has no bits become 0.
    EXPECT_EQ(to_grid(set[1], 3, 5), (Grid{{1, 0, 1, 1, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}}));
    EXPECT_EQ(to_grid(set[0], 3, 5), Grid(3, std::vector<int>(5, 9)));
    EXPECT_EQ(to_grid(set[2], 3, 5), Grid(3, std::vector<int>(5, 9)));
    free3(set, 3, 3, 5);
}

/* Rows of whole bytes, the glyph records: a random 24 x 24 glyph packed by
 * arr2pix comes back unchanged, and a 2 x 16 item takes two bytes a row. */
TEST(Bit2arr3, RowsOfWholeBytesRoundTrip)
{
    std::mt19937 random(11);
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            glyph[r][c] = random() % 2;
    std::vector<unsigned char> record(72);
    arr2pix(glyph, 24, 24, record.data());
    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 2, 24, 24);
    bit2arr3(record.data(), 1, 24, 24, set);
    EXPECT_EQ(to_grid(set[1], 24, 24), to_grid(glyph, 24, 24));
    free3(set, 2, 24, 24);
    free2(glyph, 24, 24);

    const std::vector<unsigned char> src = {0x80, 0x01, 0xF0, 0x0F};
    unsigned char ***wide = (unsigned char ***)malloc3("unsigned char", 1, 2, 16);
    bit2arr3(src.data(), 0, 2, 16, wide);
    Grid expected(2, std::vector<int>(16, 0));
    expected[0][0] = expected[0][15] = 1;
    // 0xF0 gives columns 0 to 3 and 0x0F gives columns 12 to 15.
    for (int c = 0; c < 4; c++)
        expected[1][c] = expected[1][12 + c] = 1;
    EXPECT_EQ(to_grid(wide[0], 2, 16), expected);
    free3(wide, 1, 2, 16);
}

TEST(Arr2pix, OnlyTheValueOneIsASetBit)
{
    // Only three elements are set, so the test relies on malloc2 leaving no stray 1 in the others.
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    glyph[0][0] = 1;
    glyph[0][1] = 2;
    glyph[5][5] = 255;
    // Prefilled with 0xEE, so the 71 zero bytes expected must have been written by the call.
    std::vector<unsigned char> out(72, 0xEE);
    arr2pix(glyph, 24, 24, out.data());
    std::vector<unsigned char> expected(72, 0);
    expected[0] = 0x80;
    EXPECT_EQ(out, expected);
    free2(glyph, 24, 24);
}

TEST(Arr2pix, PixelsPastTheLastWholeByteAreNotWritten)
{
    // 15 pixels make one whole byte. The last 7, two of row 1 and all of row 2, are all ink, so
    // writing them would change out[1].
    unsigned char **a = draw_glyph({"#.#.#", "#.###", "#####"});
    std::vector<unsigned char> out = {0xEE, 0xEE};
    arr2pix(a, 3, 5, out.data());
    EXPECT_EQ(out[0], 0xAD);  /* 10101 101 */
    EXPECT_EQ(out[1], 0xEE);
    free2(a, 3, 5);
}

TEST(Arr2pix, RoundTripsThroughBit2arr3)
{
    std::mt19937 gen(11);
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            glyph[r][c] = gen() & 1;
    std::vector<unsigned char> record(72);
    arr2pix(glyph, 24, 24, record.data());
    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 1, 24, 24);
    bit2arr3(record.data(), 0, 24, 24, set);
    EXPECT_EQ(to_grid(set[0], 24, 24), to_grid(glyph, 24, 24));
    free2(glyph, 24, 24);
    free3(set, 1, 24, 24);
}

// The cases fix these rules: the first pixel's value and the next different one in row-major order
// are the two candidates, and each pixel counts for the nearer. If the first value has more pixels
// it is paper, and everything not equal to it becomes 1. If it has fewer, or ties, the pixels
// equal to it become 1 and all others 0.
TEST(Normarr, PolarityRules)
{
    struct Case {
        const char *what;
        Grid in, out;
    };
    // Several inputs are chosen so that a slightly different rule gives another answer. In {255,
    // 0, 0, 0, 200, 200, 200} nearness counts 4 for 255 against 3 for 0, so 255 is paper; counting
    // equal values only, 255 would have 1 and come out as the ink.
    const Case cases[] = {
        {"one value is all paper", {{7, 7}, {7, 7}}, {{0, 0}, {0, 0}}},
        {"single pixel", {{255}}, {{0}}},
        {"ink as 1, first pixel ink", {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}},
        {"ink as 1, first pixel paper", {{0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}},
        {"ink as 0, first pixel ink", {{0, 1, 1}, {1, 0, 1}}, {{1, 0, 0}, {0, 1, 0}}},
        {"ink as 0, first pixel paper", {{1, 0, 1}, {1, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}},
        {"tie, first pixel 0", {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}},
        {"tie, first pixel 1", {{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}},
        {"white page: every grey is ink",
         {{255, 255, 255, 255}, {255, 0, 200, 254}, {255, 255, 255, 255}},
         {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 0, 0}}},
        /* 200 counts with the first value 255 (nearer), so 255 wins. */
        {"counted by nearness", {{255, 0, 0, 0, 200, 200, 200}}, {{0, 1, 1, 1, 1, 1, 1}}},
        /* 100 lies halfway between 0 and 200: it counts for the first. */
        {"halfway counts for the first value", {{0, 200, 100, 100}}, {{0, 1, 1, 1}}},
        /* The first value loses the count: only it becomes ink. */
        {"ink by equality with the first value", {{0, 200, 255, 255}}, {{1, 0, 0, 0}}},
        /* The second value is met row by row (40, not 100 below the 0). */
        {"second value in row-major order", {{0, 0, 0, 40}, {100, 100, 100, 30}},
         {{1, 1, 1, 0}, {0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        // The width comes from the first row, so each case's grid must be rectangular and not
        // empty.
        int rows = (int)c.in.size(), cols = (int)c.in[0].size();
        unsigned char **a = from_grid(c.in);
        // Works in place, which is why each case gets a fresh array from from_grid.
        normarr(a, rows, cols);
        EXPECT_EQ(to_grid(a, rows, cols), c.out) << c.what;
        free2(a, rows, cols);
    }
}
