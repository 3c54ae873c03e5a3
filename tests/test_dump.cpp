/* Glyph check dump: the two boxes and their exact layout. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

/* A set of two glyphs of rows x cols: item 0 from cell, item 1 from ref. */
unsigned char ***glyph_pair(const std::vector<std::string> &cell,
                            const std::vector<std::string> &ref, int rows, int cols)
{
    // Elements that no picture character covers are never written here: FullSizeLayout passes an
    // empty cell picture and counts on them reading as 0. The caller owns the set and frees it
    // with the same sizes.
    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 2, rows, cols);
    const std::vector<std::string> *pictures[2] = {&cell, &ref};
    // The loops run over the pictures, not over rows and cols, so a picture must not be larger
    // than the glyph.
    for (int n = 0; n < 2; n++)
        for (int r = 0; r < (int)pictures[n]->size(); r++)
            for (int c = 0; c < (int)(*pictures[n])[r].size(); c++)
                set[n][r][c] = (unsigned char)((*pictures[n])[r][c] - '0');
    return set;
}

std::vector<std::string> lines_of(const std::string &text)
{
    // getline drops the newline and adds no empty entry after a final one, so a missing last
    // newline has to be checked on the text itself.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string dump(unsigned char ***set, int rows, int cols)
{
    // One set serves as both sources; indices 0 and 1 pick the left and the right glyph.
    Outcome o = run_child([&] { checkarr2(set, set, 0, 1, rows, cols); });
    EXPECT_EQ(o.status, 0);
    return o.out;
}

TEST(Dump, SmallGlyphsPrintExactly)
{
    /* Digits are element values: 2 is not ink and prints as a space. */
    unsigned char ***set = glyph_pair({"1001", "0210", "1111"}, {"0000", "0100", "2001"}, 3, 4);
    EXPECT_EQ(dump(set, 3, 4),
              "| 0  0 |      |\n"
              "|   0  |  0   |\n"
              "| 0000 |    0 |\n"
              "|      |      |\n");
    free3(set, 2, 3, 4);
}

TEST(Dump, FullSizeLayout)
{
    std::vector<std::string> ref(24, std::string(24, '0'));
    ref[0] = "1" + std::string(22, '0') + "1";
    ref[23] = std::string(24, '1');
    unsigned char ***set = glyph_pair({}, ref, 24, 24);

    std::string out = dump(set, 24, 24);
    std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(out.back(), '\n');
    for (const std::string &line : lines) {
        // Three bars and two boxes of 26, each 24 columns with a blank on either side: 3 + 2 x 26
        // = 55, with bars at 0, 27 and 54.
        ASSERT_EQ(line.size(), 55u) << line;
        EXPECT_EQ(line[0], '|');
        EXPECT_EQ(line[27], '|');
        EXPECT_EQ(line[54], '|');
        /* The all-paper cell glyph leaves the left box empty. */
        EXPECT_EQ(line.substr(1, 26), std::string(26, ' '));
    }
    EXPECT_EQ(lines[0].substr(28), " 0                      0 |");
    EXPECT_EQ(lines[23].substr(28), " 000000000000000000000000 |");
    EXPECT_EQ(lines[24], "|" + std::string(26, ' ') + "|" + std::string(26, ' ') + "|");
    free3(set, 2, 24, 24);
}

TEST(Dump, SameGlyphOnBothSidesPrintsTwoIdenticalBoxes)
{
    std::vector<std::string> picture;
    for (int r = 0; r < 24; r++) {
        std::string row(24, '0');
        // Row 1 gets ink in columns 1 and 7; in every fourth row, from row 0, the two coincide.
        row[r] = '1';
        row[(r * 7) % 24] = '1';
        picture.push_back(row);
    }
    unsigned char ***set = glyph_pair(picture, picture, 24, 24);
    std::vector<std::string> lines = lines_of(dump(set, 24, 24));
    ASSERT_EQ(lines.size(), 25u);
    for (int r = 0; r < 24; r++) {
        // Each half is a bar and the 26 characters after it.
        EXPECT_EQ(lines[r].substr(0, 27), lines[r].substr(27, 27)) << r;
        // Column 0 prints at offset 2, so this diagonal pixel rules out two equally blank boxes.
        EXPECT_EQ(lines[r][2 + r], '0');
    }
    free3(set, 2, 24, 24);
}

}  // namespace
