/* The delivered font data that the build makes in fonts/ with
 * lumaocr-fontdata: sizes, the GB tables, the fixed roles of the symbol
 * slots, the glyphs, setup leaving them as they are, and the builder's
 * repeatability and failures. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

const int SYMBOLS = 281, CHARACTERS = 4414, LEADING = 846, RECORDS = LEADING + CHARACTERS;

/* The marks that Chinese text most often prints as small cells, which the
 * README promises the small slots 1 ... 16 hold (how many forms of each,
 * and in which slots, is measured by lumaocr-fontdata --measure-small):
 * 。 ， ” “ ： 、 ； （ ） ？.  And the mark of slot 204, the code of every
 * tall cell. */
const int SMALL_MARKS[] = {0xA1A3, 0xA3AC, 0xA1B1, 0xA1B0, 0xA3BA,
                           0xA1A2, 0xA3BB, 0xA3A8, 0xA3A9, 0xA3BF};
const int TALL_MARK = 0xA3BA;

const char *const RAW_FONTS[] = {"alib.24", "blib.24", "clib.24", "dlib.24", "flib.24"};

std::string data(const std::string &name)
{
    static std::string dir = fonts_dir();
    return read_file(dir + "/" + name);
}

int code_at(const std::string &table, int entry)
{
    return (unsigned char)table[2 * entry] << 8 | (unsigned char)table[2 * entry + 1];
}

/* Record k of a file as a 24 x 24 array, group g as row g (free2 it). */
unsigned char **record(const std::string &file, int k)
{
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    bit2arr2((const unsigned char *)file.data() + 72 * k, 24, 24, glyph);
    return glyph;
}

int record_ink(const std::string &file, int k)
{
    unsigned char **glyph = record(file, k);
    int ink = ink_of(glyph, 24, 24);
    free2(glyph, 24, 24);
    return ink;
}

/* gb2 entry of a GB code from row 16 on. */
int entry_of(int code) { return ((code >> 8) - 0xB0) * 94 + (code & 0xFF) - 0xA1; }

TEST(FontData, FilesHaveTheirSizes)
{
    EXPECT_GE(data("luma24.symb").size(), (size_t)SYMBOLS * 72);
    EXPECT_EQ(data("luma24.gb1").size(), 562u);
    EXPECT_EQ(data("luma24.gb2").size(), 8828u);
    for (const char *raw : RAW_FONTS)
        EXPECT_EQ(data(raw).size(), (size_t)RECORDS * 72) << raw;
}

TEST(FontData, Gb2HoldsEveryPositionFromB0A1InOrder)
{
    std::string gb2 = data("luma24.gb2");
    ASSERT_EQ(gb2.size(), 8828u);
    for (int i = 0; i < CHARACTERS; i++)
        ASSERT_EQ(code_at(gb2, i), (0xB0 + i / 94) << 8 | (0xA1 + i % 94)) << i;
    EXPECT_EQ(code_at(gb2, 3222), 0xD2BB);   /* 一, the flat code 3503 */
}

TEST(FontData, SymbolSlotsHoldTheirMarks)
{
    std::string gb1 = data("luma24.gb1"), symb = data("luma24.symb");
    ASSERT_EQ(gb1.size(), 562u);
    ASSERT_GE(symb.size(), (size_t)SYMBOLS * 72);

    EXPECT_EQ(code_at(gb1, 0), 0xA1A1);
    EXPECT_EQ(record_ink(symb, 0), 0);
    /* Every small slot holds one of the marks, and every mark a slot. */
    std::vector<int> held;
    for (int s = 0; s < 16; s++) {
        int code = code_at(gb1, 1 + s);
        held.push_back(code);
        EXPECT_NE(std::find(std::begin(SMALL_MARKS), std::end(SMALL_MARKS), code),
                  std::end(SMALL_MARKS))
            << "slot " << 1 + s << " holds " << std::hex << code;
        /* A reference with 5 ink pixels or fewer is never compared. */
        EXPECT_GT(record_ink(symb, 1 + s), 5) << "slot " << 1 + s;
    }
    for (int mark : SMALL_MARKS)
        EXPECT_NE(std::find(held.begin(), held.end(), mark), held.end())
            << "no slot for " << std::hex << mark;
    EXPECT_EQ(code_at(gb1, 204), TALL_MARK);
    EXPECT_GT(record_ink(symb, 204), 5);
}

/* Two forms of one mark are two different glyphs: an equal one would waste
 * a slot. */
TEST(FontData, SmallSlotGlyphsDiffer)
{
    std::string symb = data("luma24.symb");
    ASSERT_GE(symb.size(), (size_t)SYMBOLS * 72);
    for (int a = 1; a <= 16; a++)
        for (int b = a + 1; b <= 16; b++)
            EXPECT_NE(symb.compare(72 * a, 72, symb, 72 * b, 72), 0) << "slots " << a << ", " << b;
}

/* Every symbol of GB rows 1 to 3 once, except the marks of the small slots,
 * which may take several of them, and the tall mark, which the small slots
 * hold too (the colon is small at some sizes, tall at others). */
TEST(FontData, SymbolsAreTheGbSymbolRowsOnceEach)
{
    std::string gb1 = data("luma24.gb1"), symb = data("luma24.symb");
    ASSERT_EQ(gb1.size(), 562u);
    std::vector<int> seen;
    for (int k = 1; k < SYMBOLS; k++) {
        int code = code_at(gb1, k);
        EXPECT_GE(code >> 8, 0xA1) << k;
        EXPECT_LE(code >> 8, 0xA3) << k;
        EXPECT_GE(code & 0xFF, 0xA1) << k;
        if (k == 204)
            continue;
        if (k <= 16) {
            if (std::count(seen.begin(), seen.end(), code) == 0)
                seen.push_back(code);
            continue;
        }
        if (code == 0xA1A1) {
            /* A spare slot: blank, so that no cell can take it. */
            EXPECT_EQ(record_ink(symb, k), 0) << k;
            continue;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << std::hex << code;
        seen.push_back(code);
        EXPECT_GT(record_ink(symb, k), 0) << std::hex << code;
    }
    EXPECT_EQ(seen.size(), 259u);   /* rows 1 to 3 hold 260 symbols, one the space */
}

TEST(FontData, CharacterGlyphsHaveInkAndUndefinedPositionsAreBlank)
{
    const int characters[] = {0xB0A1, 0xB5C4, 0xB9FA, 0xD2BB, 0xD7F9, 0xD8A1, 0xDDA3};
    const int undefined[] = {0xD7FA, 0xD7FB, 0xD7FC, 0xD7FD, 0xD7FE};
    for (const char *name : RAW_FONTS) {
        std::string raw = data(name);
        ASSERT_EQ(raw.size(), (size_t)RECORDS * 72) << name;
        for (int code : characters)
            EXPECT_GE(record_ink(raw, LEADING + entry_of(code)), 4) << name << std::hex << code;
        for (int code : undefined)
            EXPECT_EQ(record_ink(raw, LEADING + entry_of(code)), 0) << name << std::hex << code;
        /* Every defined position of level 1 has a glyph. */
        int blank = 0;
        for (int i = 0; i < entry_of(0xD7FA); i++)
            blank += record_ink(raw, LEADING + i) == 0;
        EXPECT_EQ(blank, 0) << name;
        /* Leading block: row 1 column 1 is the blank ideographic space,
         * row 1 column 3 (。) has ink, row 2 column 1 is undefined. */
        EXPECT_EQ(record_ink(raw, 0), 0) << name;
        EXPECT_GT(record_ink(raw, 2), 0) << name;
        EXPECT_EQ(record_ink(raw, 94), 0) << name;
    }
}

/* Groups of adjacent columns of raw record k that hold a run of at least
 * 18 ink pixels from top to bottom: the stems of the glyph.  Raw records
 * hold column g as group g. */
int stems(const std::string &raw, int k)
{
    unsigned char **columns = record(raw, k);
    int groups = 0;
    bool previous = false;
    for (int c = 0; c < 24; c++) {
        int run = 0, longest = 0;
        for (int r = 0; r < 24; r++) {
            run = columns[c][r] == 1 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        bool stem = longest >= 18;
        groups += stem && !previous;
        previous = stem;
    }
    free2(columns, 24, 24);
    return groups;
}

/* A hairline on the edge of a Ming glyph (the bar under 上, the top bar of
 * 下) vanishes at some sub-pixel positions, and those renderings crop to a
 * much narrower box; voted together with the others they drew a second,
 * ghost stem beside the real one.  These characters have one stem in
 * every typeface. */
TEST(FontData, CharactersWithOneStemKeepOne)
{
    const int codes[] = {0xC9CF, 0xCFC2, 0xCAAE, 0xB6A1, 0xB2B7, 0xD6D0};   /* 上 下 十 丁 卜 中 */
    for (const char *name : RAW_FONTS) {
        std::string raw = data(name);
        ASSERT_EQ(raw.size(), (size_t)RECORDS * 72) << name;
        for (int code : codes)
            EXPECT_EQ(stems(raw, LEADING + entry_of(code)), 1) << name << " " << std::hex << code;
    }
}

/* The raw fonts store the finished glyph column by column: setup only
 * turns it upright (no second crop and stretch). */
TEST(FontData, SetupLeavesCharacterGlyphsAsTheyAre)
{
    unsigned char **a = (unsigned char **)malloc2("unsigned char", 24, 24);
    unsigned char **b = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (const char *name : RAW_FONTS) {
        std::string raw = data(name);
        ASSERT_EQ(raw.size(), (size_t)RECORDS * 72) << name;
        int changed = 0;
        for (int k = LEADING; k < RECORDS; k++) {
            unsigned char converted[72], expected[72];
            memcpy(converted, raw.data() + 72 * k, 72);
            convert_fill(converted, 24, 24, a, b);
            unsigned char **stored = record(raw, k);
            for (int r = 0; r < 24; r++)
                for (int c = 0; c < 24; c++)
                    a[r][c] = stored[c][r];
            free2(stored, 24, 24);
            arr2pix(a, 24, 24, expected);
            if (ink_of(a, 24, 24) >= 4 && memcmp(converted, expected, 72) != 0)
                changed++;
        }
        EXPECT_EQ(changed, 0) << name;
    }
    free2(a, 24, 24);
    free2(b, 24, 24);
}

/* The same fonts give the same bytes: one typeface and the symbols made
 * again into a scratch directory. */
TEST(FontDataBuilder, SecondRunGivesTheSameBytes)
{
    ScratchDir dir;
    for (const char *only : {"symbols", "fan"}) {
        Outcome run = run_program({tool_path("lumaocr-fontdata"), dir.path, "--only", only});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    for (const char *name : {"luma24.symb", "luma24.gb1", "luma24.gb2", "flib.24"})
        EXPECT_TRUE(read_file(dir.file(name)) == data(name)) << name;
    EXPECT_EQ(read_file(dir.file("alib.24")), "");
}

TEST(FontDataBuilder, BuildsATypefaceFromAFontOfTheUsersOwn)
{
    ScratchDir dir;
    Outcome run = run_program({tool_path("lumaocr-fontdata"), dir.path, "--only", "song",
                               "--song", "/usr/share/fonts/truetype/arphic/uming.ttc:0"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("from AR PL UMing CN (uming.ttc)"), std::string::npos) << run.out;
    std::string song = read_file(dir.file("clib.24"));
    EXPECT_EQ(song.size(), (size_t)RECORDS * 72);
    EXPECT_TRUE(song != data("clib.24"));
}

TEST(FontDataBuilder, FailsWithOneLine)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--kai", "/nonexistent/kai.ttf"}, "font file /nonexistent/kai.ttf not found"},
        {{"--size", "0"}, "--size must be a number from"},
        {{"--threshold", "x"}, "--threshold must be a number from"},
        {{"--only", "bold"}, "--only takes"},
        {{"--colour", "red"}, "usage: lumaocr-fontdata"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        std::vector<std::string> argv = {tool_path("lumaocr-fontdata"), dir.path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome run = run_program(argv);
        EXPECT_EQ(run.status, 255) << c.message;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    Outcome run = run_program({tool_path("lumaocr-fontdata")});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("usage: lumaocr-fontdata"), std::string::npos);
}

}  // namespace
