/* Distance maps: the ring search and its values. */
#include <gtest/gtest.h>

#include <random>

#include "reference.h"
#include "scan.h"
#include "support.h"

namespace {

/* One 24 x 24 glyph set with its map set, released at the end. */
struct OneGlyph {
    // Cells are addressed as [glyph][row][column]. The tests set only the ink they need, so they
    // rely on fresh glyph cells not holding 1.
    unsigned char ***glyphs = (unsigned char ***)malloc3("unsigned char", 1, 24, 24);
    short ***maps = (short ***)malloc3("short int", 1, 24, 24);
    ~OneGlyph()
    {
        // The extents repeat those given to malloc3, so a change of size has to be made in all
        // four calls and in map().
        free3(glyphs, 1, 24, 24);
        free3(maps, 1, 24, 24);
    }
    // Ink must be set before this call, because the distances are worked out here from the glyph
    // as it stands. The rows returned belong to the struct and are valid only while it lives.
    short **map()
    {
        pixsq(glyphs, 24, 24, 1, maps);
        return maps[0];
    }
};

// With no ink to find, a cell keeps the value 3000.
TEST(Maps, BlankGlyphIsAll3000)
{
    OneGlyph g;
    short **map = g.map();
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(map[y][x], 3000) << y << "," << x;
}

TEST(Maps, SingleInkAtOriginGivesSquaredDistanceEverywhere)
{
    OneGlyph g;
    g.glyphs[0][0][0] = 1;
    short **map = g.map();
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(map[y][x], y * y + x * x) << y << "," << x;
    // The farthest cell is 23 down and 23 across: 529 + 529 = 1058.
    EXPECT_EQ(map[23][23], 1058);
    EXPECT_EQ(map[0][5], 25);
    EXPECT_EQ(map[5][5], 50);
}

// The value is not always the smallest squared distance. From [10][10] the ink at [13][13] gives 9
// + 9 = 18 and the ink at [14][10] gives 16, yet 18 is expected because the search ends with ring
// 3. An exact distance transform would fail here.
TEST(Maps, FirstRingWithInkWinsOverANearerOneBeyond)
{
    OneGlyph g;
    g.glyphs[0][13][13] = 1;   /* ring 3 corner: d = 18 */
    g.glyphs[0][14][10] = 1;   /* ring 4, straight down: d = 16 */
    EXPECT_EQ(g.map()[10][10], 18);
}

TEST(Maps, InkIsZeroAndRingOneNeighboursAreOneOrTwo)
{
    OneGlyph g;
    g.glyphs[0][10][10] = 1;
    short **map = g.map();
    EXPECT_EQ(map[10][10], 0);
    EXPECT_EQ(map[9][10], 1);
    EXPECT_EQ(map[11][10], 1);
    EXPECT_EQ(map[10][9], 1);
    EXPECT_EQ(map[10][11], 1);
    EXPECT_EQ(map[9][9], 2);
    EXPECT_EQ(map[11][11], 2);
    EXPECT_EQ(map[9][11], 2);
    EXPECT_EQ(map[11][9], 2);
}

TEST(Maps, OnlyTheValueOneIsInk)
{
    OneGlyph g;
    g.glyphs[0][5][5] = 2;
    g.glyphs[0][20][20] = 1;
    short **map = g.map();
    // Were the 2 taken for ink this would be 0. The nearest 1 lies 15 rows and 15 columns away, so
    // the value is 225 + 225 = 450.
    EXPECT_EQ(map[5][5], 15 * 15 * 2);
    EXPECT_EQ(map[20][20], 0);
}

// The blank glyph sits between two inked ones, so ink or distances carried over from a neighbour
// would show as something other than 3000.
TEST(Maps, EveryGlyphOfASetGetsItsOwnMap)
{
    unsigned char ***glyphs = (unsigned char ***)malloc3("unsigned char", 3, 24, 24);
    short ***maps = (short ***)malloc3("short int", 3, 24, 24);
    glyphs[0][0][0] = 1;
    glyphs[2][23][23] = 1;
    pixsq(glyphs, 24, 24, 3, maps);
    EXPECT_EQ(maps[0][23][23], 1058);
    EXPECT_EQ(maps[1][0][0], 3000);
    EXPECT_EQ(maps[1][23][23], 3000);
    EXPECT_EQ(maps[2][0][0], 1058);
    EXPECT_EQ(maps[2][23][20], 9);
    free3(glyphs, 3, 24, 24);
    free3(maps, 3, 24, 24);
}

/* The maps of the gap-table search (and of the element-by-element search
 * that glyphs over 64 columns wide take) against the plain ring search, on
 * random glyphs of every density, including other values than 0 and 1,
 * shapes that are not square, and glyphs large enough for rings whose
 * nearest ink lies 3000 or more away. */
TEST(Maps, SameAsTheRingByRingSearch)
{
    struct Shape {
        int rows, cols, count;
    };
    // Widths 64 and 65 fall on either side of the switch between the two searches. In the 64 x 64
    // glyphs an offset of 55 rows already gives 3025, which is past 3000.
    const Shape shapes[] = {{24, 24, 120}, {1, 1, 4}, {1, 7, 8}, {7, 1, 8}, {2, 2, 16},
                            {5, 40, 40},   {40, 5, 40}, {17, 23, 60}, {64, 64, 3},
                            {12, 65, 6},   {1, 70, 4},  {66, 66, 1}};
    const int per_mille[] = {0, 1, 5, 20, 80, 300, 600, 950};
    // The fixed seed makes each run draw the same glyphs. One generator serves all shapes and
    // densities, so reordering or resizing an entry changes the glyphs of those after it.
    std::mt19937 random(8);
    for (const Shape &shape : shapes)
        for (int density : per_mille) {
            SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols << ", "
                                            << density << " per mille");
            int n = shape.count, rows = shape.rows, cols = shape.cols;
            auto glyphs = (unsigned char ***)malloc3("unsigned char", n, rows, cols);
            auto fast = (short ***)malloc3("short int", n, rows, cols);
            auto plain = (short ***)malloc3("short int", n, rows, cols);
            for (int g = 0; g < n; g++)
                for (int y = 0; y < rows; y++)
                    for (int x = 0; x < cols; x++) {
                        int roll = (int)(random() % 1000);
                        // At 20 per mille, rolls 0 to 19 give ink and 50, 100, up to 950 give a 2,
                        // which must not count as ink.
                        glyphs[g][y][x] = roll < density ? 1 : roll % 50 == 0 ? 2 : 0;
                    }
            pixsq(glyphs, rows, cols, n, fast);
            reference::pixsq(glyphs, rows, cols, n, plain);
            for (int g = 0; g < n; g++)
                for (int y = 0; y < rows; y++)
                    for (int x = 0; x < cols; x++)
                        ASSERT_EQ(fast[g][y][x], plain[g][y][x])
                            << "glyph " << g << " at [" << y << "][" << x << "]";
            free3(glyphs, n, rows, cols);
            free3(fast, n, rows, cols);
            free3(plain, n, rows, cols);
        }
}

}  // namespace
