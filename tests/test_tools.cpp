/*
 * The page renderer and the scorer, run as built programs: the renderer's
 * pages read back through the library's own TIFF reader, its truth files,
 * layout and repeatability; the scorer's error counts and GB decoding.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

const std::string song_font = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
const std::string uming_font = "/usr/share/fonts/truetype/arphic/uming.ttc";

/* Small pages: 24 px em, advance 29 px (1.2 em), line pitch 34 px (1.4 em),
 * margin 10: 5 cells a line across 165 px, 3 lines down 122 px. */
const std::vector<std::string> small_page = {"--font", song_font, "--size", "24", "--width",
                                             "165", "--height", "122", "--margin", "10"};
const int margin = 10, advance = 29, pitch = 34;

Outcome render(const ScratchDir &dir, const std::string &text,
               const std::vector<std::string> &options, const std::string &out = "page.tif")
{
    write_file(dir.file("text.txt"), text);
    std::vector<std::string> argv = {tool_path("lumaocr-render")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file("text.txt"));
    argv.push_back(dir.file(out));
    return run_program(argv);
}

/* A page as the library reads it: geometry and one raw value a pixel. */
struct Page {
    int rows = 0, cols = 0, bits = 0;
    std::vector<unsigned char> value;

    /* Ink as the renderer means it: a set bit, or a gray level under half. */
    bool ink(int r, int c) const
    {
        unsigned char v = value[(size_t)r * cols + c];
        return bits == 1 ? v == 1 : v < 128;
    }
    int ink_in(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int r = std::max(0, y0); r < std::min(rows, y1); r++)
            for (int c = std::max(0, x0); c < std::min(cols, x1); c++)
                n += ink(r, c);
        return n;
    }
};

Page read_page(const std::string &path)
{
    Page page;
    page.bits = 1;
    /* The checker stops a page the reader cannot take whole; run it apart. */
    Outcome check = run_child([&] {
        int rows = 0, cols = 0, bits = 1;
        tiffinfo(path.c_str(), &rows, &cols, &bits);
        tiffcheck(path.c_str(), rows, cols, bits);
    });
    EXPECT_EQ(check.status, 0) << check.out;
    if (check.status != 0)
        return page;
    unsigned char **array = read_page_array(path, &page.rows, &page.cols, &page.bits);
    for (int r = 0; r < page.rows; r++)
        page.value.insert(page.value.end(), array[r], array[r] + page.cols);
    free2(array, page.rows, page.cols);
    return page;
}

std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string> &more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(song_font.c_str(), R_OK), 0)
            << song_font << " missing: run tools/install-deps.sh";
    }
    ScratchDir dir;
};

const std::string fourteen = "一二三 四五\n六七八\n九十\t百千\r\n万亿\n";

TEST_F(RenderTest, PageReadsBackInBothOrdersAndDepths)
{
    struct Case {
        const char *bits, *order;
    } cases[] = {{"1", "MM"}, {"1", "II"}, {"8", "MM"}, {"8", "II"}};
    std::vector<unsigned char> first_ink;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " bits " + c.order);
        Outcome o = render(dir, fourteen, with(small_page, {"--bits", c.bits, "--order", c.order}));
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out,
                  "lumaocr-render: 14 characters in 3 lines, " + dir.file("page.tif") + "\n");
        std::string bytes = read_file(dir.file("page.tif"));
        EXPECT_EQ(bytes.substr(0, 2), c.order);
        Page page = read_page(dir.file("page.tif"));
        EXPECT_EQ(page.rows, 122);
        EXPECT_EQ(page.cols, 165);
        EXPECT_EQ(page.bits, atoi(c.bits));
        if (page.value.empty())
            continue;

        /* Paper in the corner; the 8-bit page keeps gray edges; both depths
         * and orders place the same ink (8 bits cut at half = 1 bit). */
        EXPECT_FALSE(page.ink(0, 0));
        if (page.bits == 8) {
            EXPECT_EQ(page.value[0], 255);
            int gray = 0;
            for (unsigned char v : page.value)
                gray += v > 0 && v < 255;
            EXPECT_GT(gray, 100);
        }
        std::vector<unsigned char> ink;
        for (int r = 0; r < page.rows; r++)
            for (int q = 0; q < page.cols; q++)
                ink.push_back(page.ink(r, q));
        if (first_ink.empty())
            first_ink = ink;
        EXPECT_TRUE(ink == first_ink);
    }
}

TEST_F(RenderTest, TruthHoldsTheCharactersPlacedLineByLine)
{
    struct Case {
        std::vector<std::string> options;
        std::string text, truth;
    } cases[] = {
        /* Whitespace dropped, the page filled 5 a line, 3 lines. */
        {{}, fourteen, "一二三四五\n六七八九十\n百千万亿\n"},
        {{}, fourteen + "兆京垓秭穰沟", "一二三四五\n六七八九十\n百千万亿兆\n"},
        {{"--chars", "7"}, fourteen, "一二三四五\n六七\n"},
        {{"--skip", "3"}, fourteen, "四五六七八\n九十百千万\n亿\n"},
        {{"--chars", "0"}, fourteen, ""},
        /* A character the font has no glyph for is not placed. */
        {{}, "一\U000F0000二", "一二\n"},
        /* Vertical: 3 cells a column (29 px each in 122 - 20), 4 columns. */
        {{"--style", "2"}, fourteen, "一二三\n四五六\n七八九\n十百千\n"},
        /* Two blocks of (145 - 12) / 2 px: 2 cells a line, 3 lines, the
         * left block first; vertical, tiers of 1 cell, 4 columns each. */
        {{"--columns", "2", "--gutter", "0.5"}, fourteen, "一二\n三四\n五六\n七八\n九十\n百千\n"},
        {{"--columns", "2", "--gutter", "0.5", "--style", "2"}, fourteen,
         "一\n二\n三\n四\n五\n六\n七\n八\n"},
        /* Half-width: one space where blanks stand next to ASCII, none
         * between hanzi, none at a line's start; ASCII counts for --skip
         * and --chars, spaces do not. */
        {{"--half-width", "--width", "400"}, "中 ab\t cd\n中\n文", "中 ab cd 中文\n"},
        {{"--half-width", "--width", "400", "--skip", "1"}, "中 ab cd", "ab cd\n"},
        {{"--half-width", "--width", "400", "--chars", "3"}, "中 ab cd", "中 ab\n"},
        {{}, "中 ab", "中ab\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.truth);
        Outcome o = render(dir, c.text, with(small_page, c.options));
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(read_file(dir.file("page.tif.txt")), c.truth);
    }
}

TEST_F(RenderTest, CharsetKeepsOnlyCharactersOfTheTables)
{
    /* 一 D2BB and 三 C8FD in one table, 五 CEE5 in the other. */
    write_file(dir.file("gb1"), "\xD2\xBB\xC8\xFD");
    write_file(dir.file("gb2"), "\xCE\xE5");
    std::string tables = dir.file("gb1") + "," + dir.file("gb2");
    Outcome o = render(dir, fourteen, with(small_page, {"--charset", tables}));
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(read_file(dir.file("page.tif.txt")), "一三五\n");

    /* --skip counts the characters kept. */
    o = render(dir, fourteen, with(small_page, {"--skip", "1", "--charset", tables}));
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(read_file(dir.file("page.tif.txt")), "三五\n");
}

TEST_F(RenderTest, CellsFillFromTheTopLeftOrTheTopRight)
{
    /* A full first line (5 cells) or column (3 cells), and one cell more. */
    struct Case {
        const char *style, *chars;
        int first_x, first_y, next_x, next_y;   /* cell corners */
        int cell_w, cell_h;
    } cases[] = {
        {"1", "6", margin, margin, margin, margin + pitch, advance, pitch},
        {"2", "4", 165 - margin - pitch, margin, 165 - margin - 2 * pitch, margin, pitch, advance},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("style ") + c.style);
        Outcome o = render(dir, "国国国国国国",
                           with(small_page, {"--style", c.style, "--chars", c.chars}));
        ASSERT_EQ(o.status, 0) << o.out;
        Page page = read_page(dir.file("page.tif"));
        ASSERT_FALSE(page.value.empty());
        int total = page.ink_in(0, 0, page.cols, page.rows);
        int first = page.ink_in(c.first_x, c.first_y, c.first_x + c.cell_w, c.first_y + c.cell_h);
        int next = page.ink_in(c.next_x, c.next_y, c.next_x + c.cell_w, c.next_y + c.cell_h);
        EXPECT_GT(first, 20);
        EXPECT_EQ(next, first) << "the same glyph one line on";

        /* The first glyph stands centred across its cell. */
        int left = page.cols, right = -1;
        for (int r = c.first_y; r < c.first_y + c.cell_h; r++)
            for (int q = c.first_x; q < c.first_x + c.cell_w; q++)
                if (page.ink(r, q)) {
                    left = std::min(left, q);
                    right = std::max(right, q);
                }
        EXPECT_NEAR((left + right + 1) / 2.0, c.first_x + c.cell_w / 2.0, 2.0);

        /* Nothing more: the cell after the last is empty. */
        int after_x = c.style[0] == '1' ? c.next_x + advance : c.next_x;
        int after_y = c.style[0] == '1' ? c.next_y : c.next_y + advance;
        EXPECT_EQ(page.ink_in(after_x, after_y, after_x + c.cell_w, after_y + c.cell_h), 0);
        EXPECT_EQ(total, atoi(c.chars) * first);
    }
}

TEST_F(RenderTest, HalfWidthCharactersTakeTheirOwnAdvance)
{
    /* 国a国: with --half-width the second 国 moves left by the cell less
     * the advance of a (about half an em in this face). */
    int right[2];
    for (int half = 0; half < 2; half++) {
        std::vector<std::string> options = with(small_page, {"--chars", "3"});
        if (half)
            options.push_back("--half-width");
        ASSERT_EQ(render(dir, "国a国", options).status, 0);
        EXPECT_EQ(read_file(dir.file("page.tif.txt")), "国a国\n");
        Page page = read_page(dir.file("page.tif"));
        ASSERT_FALSE(page.value.empty());
        right[half] = -1;
        for (int r = 0; r < page.rows; r++)
            for (int q = 0; q < page.cols; q++)
                if (page.ink(r, q))
                    right[half] = std::max(right[half], q);
    }
    EXPECT_GT(right[0] - right[1], advance / 4);
    EXPECT_LT(right[0] - right[1], advance * 3 / 4);
}

TEST_F(RenderTest, SameArgumentsGiveSameBytes)
{
    struct Case {
        std::vector<std::string> options;
    } cases[] = {
        {{}},
        {{"--bits", "8", "--style", "2", "--order", "II"}},
        {{"--degrade", "11"}},
        {{"--degrade", "11", "--bits", "8"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(render(dir, fourteen, with(small_page, c.options), "a.tif").status, 0);
        ASSERT_EQ(render(dir, fourteen, with(small_page, c.options), "b.tif").status, 0);
        std::string a = read_file(dir.file("a.tif")), b = read_file(dir.file("b.tif"));
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
        EXPECT_EQ(read_file(dir.file("a.tif.txt")), read_file(dir.file("b.tif.txt")));
    }
}

TEST_F(RenderTest, DegradedPageIsBinarisedSeededAndKeepsTheText)
{
    std::vector<std::string> gray = with(small_page, {"--bits", "8"});
    ASSERT_EQ(render(dir, fourteen, gray, "clean.tif").status, 0);
    ASSERT_EQ(render(dir, fourteen, with(gray, {"--degrade", "1"}), "one.tif").status, 0);
    ASSERT_EQ(render(dir, fourteen, with(gray, {"--degrade", "2"}), "two.tif").status, 0);
    EXPECT_EQ(read_file(dir.file("one.tif.txt")), read_file(dir.file("clean.tif.txt")));
    EXPECT_NE(read_file(dir.file("one.tif")), read_file(dir.file("two.tif")));

    Page clean = read_page(dir.file("clean.tif")), one = read_page(dir.file("one.tif"));
    ASSERT_FALSE(one.value.empty());
    for (unsigned char v : one.value)
        ASSERT_TRUE(v == 0 || v == 255);
    /* Roughened, not wiped out: most of the ink stays where it was. */
    int kept = 0, ink = 0;
    for (int r = 0; r < clean.rows; r++)
        for (int q = 0; q < clean.cols; q++)
            if (clean.ink(r, q)) {
                ink++;
                kept += one.ink(r, q);
            }
    EXPECT_GT(kept, ink * 3 / 4);
    EXPECT_NE(one.value, clean.value);
}

TEST_F(RenderTest, TraditionalShowsTheTraditionalFormUnderTheSameTruth)
{
    ASSERT_EQ(access(uming_font.c_str(), R_OK), 0) << uming_font << " missing";
    std::vector<std::string> uming = {"--font", uming_font, "--size", "24", "--width", "165",
                                      "--height", "122", "--margin", "10"};
    ASSERT_EQ(render(dir, "说话", with(uming, {"--traditional"}), "t.tif").status, 0);
    ASSERT_EQ(render(dir, "說話", uming, "u.tif").status, 0);
    ASSERT_EQ(render(dir, "说话", uming, "s.tif").status, 0);
    EXPECT_EQ(read_file(dir.file("t.tif.txt")), "说话\n");
    EXPECT_TRUE(read_file(dir.file("t.tif")) == read_file(dir.file("u.tif")));
    EXPECT_FALSE(read_file(dir.file("t.tif")) == read_file(dir.file("s.tif")));
}

TEST_F(RenderTest, BadInputStopsWithOneLine)
{
    write_file(dir.file("latin1.txt"), "caf\xE9");
    struct Case {
        std::vector<std::string> argv;
        const char *message;
    } cases[] = {
        {{"--font", "/nonexistent.ttf"},
         "lumaocr-render: cannot open face 0 of font /nonexistent.ttf\n"},
        {{"--font", song_font, "--face", "5"}, "lumaocr-render: cannot open face 5 of font"},
        {{}, "lumaocr-render: no font given (--font FILE)\n"},
        {{"--font", song_font, "--bits", "4"}, "lumaocr-render: --bits wants 1 or 8, not '4'\n"},
        {{"--font", song_font, "--size", "30px"}, "lumaocr-render: --size wants a whole number"},
        {{"--font", song_font, "--order", "BE"}, "lumaocr-render: --order wants MM or II"},
        {{"--font", song_font, "--charset", "gb1"},
         "lumaocr-render: --charset wants two GB table files"},
        {{"--font", song_font, "--charset", "/nonexistent1,/nonexistent2"},
         "lumaocr-render: cannot read /nonexistent1\n"},
        {{"--font", song_font, "--colour", "red"}, "usage: lumaocr-render"},
        {{"--font", song_font, "--half-width", "--style", "2"},
         "lumaocr-render: --half-width sets horizontal lines only (--style 1)\n"},
        {{"--font", song_font, "--columns", "0"}, "lumaocr-render: --columns wants a whole number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Outcome o = render(dir, "一二三", c.argv);
        EXPECT_EQ(o.status, 255);
        EXPECT_EQ(o.out.rfind(c.message, 0), 0u) << o.out;
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
    }
    Outcome o = run_program({tool_path("lumaocr-render"), "--font", song_font,
                             dir.file("latin1.txt"), dir.file("x.tif")});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "lumaocr-render: " + dir.file("latin1.txt") + " is not UTF-8 text (byte 3)\n");
    o = run_program({tool_path("lumaocr-render"), "--font", song_font, dir.file("absent.txt"),
                     dir.file("x.tif")});
    EXPECT_EQ(o.out, "lumaocr-render: cannot read " + dir.file("absent.txt") + "\n");
    o = run_program({tool_path("lumaocr-render"), "--font", song_font, dir.file("latin1.txt"),
                     dir.file("no/such/dir/x.tif")});
    EXPECT_EQ(o.status, 255);
}

/* ---- Scorer ----------------------------------------------------------- */

Outcome score(const ScratchDir &dir, const std::string &truth, const std::string &gb,
              const std::vector<std::string> &options = {})
{
    write_file(dir.file("truth.txt"), truth);
    write_file(dir.file("out.gb"), gb);
    std::vector<std::string> argv = {tool_path("lumaocr-score")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file("truth.txt"));
    argv.push_back(dir.file("out.gb"));
    return run_program(argv);
}

/* 中 D6D0, 文 CEC4, 识 CAB6, 别 B1F0, ， A3AC. */
TEST(ScoreTest, CountsEditsOverTheTruthIgnoringWhitespace)
{
    ScratchDir dir;
    struct Case {
        const char *name;
        std::string truth, gb, line;
    } cases[] = {
        {"identical", "中文识别\n", "\xD6\xD0\xCE\xC4\xCA\xB6\xB1\xF0\r\n",
         "CER 0.0000 (errors 0 / 4)\n"},
        {"substitution", "中文识别", "\xD6\xD0\xCE\xC4\xCA\xB6\xA3\xAC",
         "CER 0.2500 (errors 1 / 4)\n"},
        {"insertion", "中文识别", "\xD6\xD0\xA3\xAC\xCE\xC4\xCA\xB6\xB1\xF0",
         "CER 0.2500 (errors 1 / 4)\n"},
        {"deletion", "中文识别", "\xD6\xD0\xCA\xB6\xB1\xF0", "CER 0.2500 (errors 1 / 4)\n"},
        {"whitespace both sides", "中文\n识 别\r\n\t\u3000",
         "\r\n\xD6\xD0\r\n\xCE\xC4 \xCA\xB6\r\n\xB1\xF0\r\n",
         "CER 0.0000 (errors 0 / 4)\n"},
        {"nothing read", "中文识别", "", "CER 1.0000 (errors 4 / 4)\n"},
        {"more read than truth", "中", "\xCE\xC4\xCA\xB6\xB1\xF0", "CER 3.0000 (errors 3 / 1)\n"},
        {"both empty", "\n", "\r\n", "CER 0.0000 (errors 0 / 0)\n"},
        {"empty truth", "", "\xD6\xD0", "CER 1.0000 (errors 1 / 0)\n"},
        /* Bytes that are no GB 2312 character count as one wrong one. */
        {"undecodable pair", "中文识别", "\xD6\xD0\xFF\xFF\xCA\xB6\xB1\xF0",
         "CER 0.2500 (errors 1 / 4)\n"},
        {"lead byte at the end", "中文", "\xD6\xD0\xCE", "CER 0.5000 (errors 1 / 2)\n"},
        {"transposition is two edits", "中文识别", "\xCE\xC4\xD6\xD0\xCA\xB6\xB1\xF0",
         "CER 0.5000 (errors 2 / 4)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = score(dir, c.truth, c.gb);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.line);
    }
}

TEST(ScoreTest, DiffListsTheEditsBeforeTheRate)
{
    ScratchDir dir;
    Outcome o = score(dir, "中文识别", "\xD6\xD0\xCA\xB6\xB1\xF0\xA3\xAC", {"--diff"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "position  truth read  context\n"
              "       1  文    -     中[文]识别\n"
              "       4  -     ，    中文识别[]\n"
              "   count  truth read\n"
              "       1  -     ，\n"
              "       1  文    -\n"
              "CER 0.5000 (errors 2 / 4)\n");
}

/* Another engine's reading, UTF-8, against the same truth. */
TEST(ScoreTest, Utf8ReadingCountsEditsWithWidthFolded)
{
    ScratchDir dir;
    struct Case {
        const char *name;
        std::string truth, read, line;
    } cases[] = {
        {"identical, spaced", "中文，识别。\n", "中 文 ， 识 别 。\r\n",
         "CER 0.0000 (errors 0 / 6)\n"},
        {"substitution", "中文识别", "中文识另", "CER 0.2500 (errors 1 / 4)\n"},
        /* ASCII and full-width forms are one character, on either side. */
        {"ASCII marks for full-width", "中，文：识（别）", "中,文:识(别)",
         "CER 0.0000 (errors 0 / 8)\n"},
        {"full-width letters in the truth", "ＡＢ中", "AB中", "CER 0.0000 (errors 0 / 3)\n"},
        /* The ideographic full stop has no ASCII form. */
        {"period for full stop", "中文。", "中文.", "CER 0.3333 (errors 1 / 3)\n"},
        /* A stray byte is one wrong character and the next one still reads. */
        {"invalid byte", "中文识别", "中\x80文识别", "CER 0.2500 (errors 1 / 4)\n"},
        {"broken character", "中文识别", "中文\xE5\x88识别", "CER 0.2500 (errors 1 / 4)\n"},
        {"truncated character", "中文识别", "中文识\xE5\x88", "CER 0.2500 (errors 1 / 4)\n"},
        /* What prints nothing is no text on either side (the renderer's
         * rule): the zero-width space, control characters. */
        {"zero-width space and controls", "中文\u200B识别", "中\u200B文识\x01别\x7F",
         "CER 0.0000 (errors 0 / 4)\n"},
        /* GB bytes are not UTF-8: every character is wrong. */
        {"GB given as UTF-8", "中", "\xD6\xD0", "CER 2.0000 (errors 2 / 1)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = score(dir, c.truth, c.read, {"--utf8"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.line);
    }

    /* The folding holds for GB output too: A3AC is the full-width comma. */
    Outcome o = score(dir, "中,", "\xD6\xD0\xA3\xAC");
    EXPECT_EQ(o.out, "CER 0.0000 (errors 0 / 2)\n");
    o = score(dir, "中文识别", "中文识另", {"--utf8", "--diff"});
    EXPECT_EQ(o.out,
              "position  truth read  context\n"
              "       3  别    另    中文识[别]\n"
              "   count  truth read\n"
              "       1  别    另\n"
              "CER 0.2500 (errors 1 / 4)\n");
}

/* The order-free line: what is missing or in excess, whatever the order. */
TEST(ScoreTest, OrderFreeCountsMissingAndExtraCharacters)
{
    ScratchDir dir;
    struct Case {
        const char *name;
        std::string truth, read, lines;
    } cases[] = {
        {"blocks swapped", "中文\n识别\n", "识别\n中文\n",
         "CER 1.0000 (errors 4 / 4)\norder-free CER 0.0000 (errors 0 / 4)\n"},
        /* Lines of two columns interleaved, as a reader that misses the
         * gutter writes them. */
        {"columns interleaved", "一二\n三四\n五六\n七八\n", "一二五六\n三四七八\n",
         "CER 0.5000 (errors 4 / 8)\norder-free CER 0.0000 (errors 0 / 8)\n"},
        /* A substitution is one missing and one extra: one error. */
        {"substitution", "中文识别", "中文识另",
         "CER 0.2500 (errors 1 / 4)\norder-free CER 0.2500 (errors 1 / 4)\n"},
        {"deletion and repeats", "中中文", "中文",
         "CER 0.3333 (errors 1 / 3)\norder-free CER 0.3333 (errors 1 / 3)\n"},
        {"more read than truth", "中", "中文文",
         "CER 2.0000 (errors 2 / 1)\norder-free CER 2.0000 (errors 2 / 1)\n"},
        {"swap and a wrong one", "中文识别", "文中识另",
         "CER 0.7500 (errors 3 / 4)\norder-free CER 0.2500 (errors 1 / 4)\n"},
        /* Whitespace and width folded as in the strict count. */
        {"folded", "Ａ，中", "中 , A",
         "CER 0.6667 (errors 2 / 3)\norder-free CER 0.0000 (errors 0 / 3)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = score(dir, c.truth, c.read, {"--utf8", "--order-free"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.lines);
    }
}

TEST(ScoreTest, UnreadableInputStopsWithOneLineAndStatusOne)
{
    ScratchDir dir;
    write_file(dir.file("latin1.txt"), "caf\xE9");
    write_file(dir.file("out.gb"), "\xD6\xD0");
    write_file(dir.file("truth.txt"), "中");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{dir.file("absent.txt"), dir.file("out.gb")},
         "lumaocr-score: cannot read " + dir.file("absent.txt") + "\n"},
        {{dir.file("truth.txt"), dir.file("absent.gb")},
         "lumaocr-score: cannot read " + dir.file("absent.gb") + "\n"},
        {{dir.file("latin1.txt"), dir.file("out.gb")},
         "lumaocr-score: " + dir.file("latin1.txt") + " is not UTF-8 text (byte 3)\n"},
        {{dir.file("out.gb")},
         "usage: lumaocr-score [--diff] [--utf8] [--order-free] TRUTH.txt OUTPUT\n"},
        {{"--utf8", dir.file("latin1.txt"), dir.file("out.gb")},
         "lumaocr-score: " + dir.file("latin1.txt") + " is not UTF-8 text (byte 3)\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {tool_path("lumaocr-score")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome o = run_program(argv);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.line);
    }
}

}  // namespace
