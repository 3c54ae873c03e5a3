/*
 * Hostile and malformed input through the whole built program.  A page
 * that cannot be read, a font file or GB table that is missing or cut
 * short, or an output that cannot be written ends the run with one line
 * naming the problem and status -1; a page that is odd but valid (a single
 * line, no ink, all ink, noise, more lines or cells than the line table
 * holds, a side far over 2000 pixels, more than 500 strips) and an input
 * path of any bytes and length give a completed run.  Never a signal, a
 * sanitizer report (the sanitizer build's program exits with another
 * status) or a hang.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "tiffwrite.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* Seconds a run may take before it counts as hung. */
const int TIME_LIMIT = 600;

const std::string INITIALIZING = "LUMAOCR is initializing font and image ...\n";
const std::string SCANNING = "LUMAOCR is scanning image, will create Guo Biao and HZ files ...\n";

/* A picture of rows x cols, a byte a pixel, 1 = ink. */
struct Picture {
    int rows, cols;
    Bytes ink;
};

Picture blank(int rows, int cols) { return {rows, cols, Bytes((size_t)rows * cols, 0)}; }

/* Text-like ink: `lines` lines of `cells` characters, each an outlined
 * box of box x box pixels with a bar across, at the given pitches from a
 * margin of 10 pixels. */
Picture text_like(int rows, int cols, int lines, int cells, int box, int line_pitch,
                  int cell_pitch)
{
    Picture p = blank(rows, cols);
    for (int i = 0; i < lines; i++)
        for (int j = 0; j < cells; j++) {
            int top = 10 + i * line_pitch, left = 10 + j * cell_pitch;
            for (int r = 0; r < box; r++)
                for (int c = 0; c < box; c++) {
                    bool edge = r < 2 || r >= box - 2 || c < 2 || c >= box - 2;
                    bool bar = r >= box / 2 - 1 && r <= box / 2 && c >= (j % box);
                    if (edge || bar)
                        p.ink[(size_t)(top + r) * cols + left + c] = 1;
                }
        }
    return p;
}

/* Solid bars of bar_rows x bar_cols, `lines` x `cells` of them at the given
 * pitches from the top-left corner offset by 5 pixels. */
Picture bars(int rows, int cols, int lines, int cells, int bar_rows, int bar_cols,
             int line_pitch, int cell_pitch)
{
    Picture p = blank(rows, cols);
    for (int i = 0; i < lines; i++)
        for (int j = 0; j < cells; j++)
            for (int r = 0; r < bar_rows; r++)
                for (int c = 0; c < bar_cols; c++)
                    p.ink[(size_t)(5 + i * line_pitch + r) * cols + 5 + j * cell_pitch + c] = 1;
    return p;
}

TiffPage tiff_of(const Picture &p, int bits = 1, bool big_endian = true, int rows_per_strip = 0)
{
    TiffPage page;
    page.rows = p.rows;
    page.cols = p.cols;
    page.bits = bits;
    page.big_endian = big_endian;
    page.rows_per_strip = rows_per_strip;
    page.pixels = tiff_pack(p.ink, p.rows, p.cols, bits);
    return page;
}

std::string save(const std::string &path, const Bytes &bytes)
{
    EXPECT_TRUE(tiff_save(path, bytes)) << path;
    return path;
}

std::string save(const std::string &path, const TiffPage &page)
{
    return save(path, tiff_encode(page));
}

/* A run of the program with args after its path. */
Outcome run(const std::string &program, const std::vector<std::string> &args,
            const std::string &cwd = "")
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd, TIME_LIMIT);
}

/* The built program, with the fonts beside it in the build tree. */
Outcome recognise(const std::string &input, const std::string &style = "1")
{
    return run(lumaocr_path(), {input, "song", style});
}

/* The lines of a GB file: two-byte codes with both high bits set, every
 * line ended by CR LF; anything else fails the test. */
std::vector<std::string> gb_lines(const std::string &gb, const std::string &what)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < gb.size(); i += 2) {
        if (gb.compare(i, 2, "\r\n") == 0) {
            lines.push_back("");
            continue;
        }
        bool code = i + 1 < gb.size() && (gb[i] & 0x80) && (gb[i + 1] & 0x80);
        EXPECT_TRUE(code) << what << ": byte " << i << " of the GB file";
        if (!code)
            break;
        lines.back() += gb.substr(i, 2);
    }
    EXPECT_EQ(lines.back(), "") << what << ": text after the last line end";
    lines.pop_back();
    return lines;
}

/* A completed run on input: status 0, both files reported and written, the
 * GB file well formed and the HZ file 7-bit.  Returns the GB file. */
std::string expect_completed(const Outcome &o, const std::string &input, const std::string &what)
{
    EXPECT_EQ(o.status, 0) << what << "\n" << o.out;
    const std::string created = "LUMAOCR created Guo Bio File: " + input + ".gb !\n" +
                                "LUMAOCR created HZ File: " + input + ".hz !\n";
    EXPECT_TRUE(o.out.starts_with(INITIALIZING + SCANNING)) << what << "\n" << o.out;
    EXPECT_TRUE(o.out.ends_with(created)) << what << "\n" << o.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(input + ".gb")) << what;
    EXPECT_TRUE(std::filesystem::is_regular_file(input + ".hz")) << what;
    std::string gb = read_file(input + ".gb");
    gb_lines(gb, what);
    std::string hz = read_file(input + ".hz");
    EXPECT_TRUE(std::all_of(hz.begin(), hz.end(), [](char c) { return (c & 0x80) == 0; }))
        << what << ": HZ text is 7-bit";
    return gb;
}

/* A failed run: status -1 and exactly this output. */
void expect_failure(const Outcome &o, const std::string &out, const std::string &what)
{
    EXPECT_EQ(o.status, 255) << what;
    EXPECT_EQ(o.out, out) << what;
}

/* The program linked into a scratch directory with a fonts/ of its own
 * whose files are links to the build tree's, so that one of them can be
 * taken away or replaced by a copy cut short. */
struct Install {
    ScratchDir scratch;
    std::string dir;  /* ends in '/' */

    Install() : dir(scratch.path + "/")
    {
        std::filesystem::create_symlink(lumaocr_path(), dir + "lumaocr");
        std::filesystem::create_directory(dir + "fonts");
        for (const char *name : {"luma24.symb", "luma24.clib", "luma24.gb1", "luma24.gb2"})
            std::filesystem::create_symlink(fonts_dir() + "/" + name, font(name));
    }

    std::string font(const std::string &name) const { return dir + "fonts/" + name; }

    void remove(const std::string &name) const { std::filesystem::remove(font(name)); }

    /* Replace a font file by its first `bytes` bytes. */
    void cut(const std::string &name, size_t bytes) const
    {
        std::string whole = read_file(fonts_dir() + "/" + name);
        ASSERT_GT(whole.size(), bytes) << name;
        remove(name);
        write_file(font(name), whole.substr(0, bytes));
    }

    Outcome recognise(const std::string &input) const
    {
        return run(dir + "lumaocr", {input, "song", "1"});
    }
};

}  // namespace

/* Every prefix of a valid page, in both byte orders, stops with one line
 * saying what is wrong; the whole file is read. */
TEST(Hostile, PageCutShortAtEveryOffset)
{
    ScratchDir dir;
    for (bool big_endian : {true, false}) {
        Bytes whole = tiff_encode(tiff_of(text_like(30, 40, 1, 1, 20, 30, 30), 1, big_endian));
        for (size_t n = 0; n < whole.size(); n++) {
            std::string what = (big_endian ? "MM" : "II") + std::string(", first ") +
                               std::to_string(n) + " bytes";
            std::string message;
            if (n < 2)
                message = "Error: Input is not a valid tiff file\n";
            else if (n < 4 && (big_endian || n == 2))
                message = "Bad magic number\n";  /* the missing bytes read as 0 */
            else if (n < 8)
                message = "Error: Input tiff file header is cut short\n";
            else
                message = "Error: Input tiff file directory lies outside the file\n";
            std::string path = save(dir.file("cut.tif"), Bytes(whole.begin(), whole.begin() + n));
            expect_failure(recognise(path), message, what);
        }
        std::string path = save(dir.file("whole.tif"), whole);
        expect_completed(recognise(path), path, big_endian ? "MM, whole" : "II, whole");
    }
}

/* Pages the reader cannot read as they stand: one line naming the reason,
 * before any font is opened. */
TEST(Hostile, MalformedPagesStopWithOneLine)
{
    ScratchDir dir;
    const TiffPage plain = tiff_of(text_like(30, 40, 1, 1, 20, 30, 30));
    const Bytes plain_bytes = tiff_encode(plain);
    const TiffPage striped = tiff_of(text_like(30, 40, 1, 1, 20, 30, 30), 8, false, 10);
    const Bytes striped_bytes = tiff_encode(striped);
    const size_t offsets_field = tiff_field_at(striped_bytes, 273, false);
    const size_t lengths_field = tiff_field_at(striped_bytes, 279, false);
    const unsigned int offsets_array = tiff_number_at(striped_bytes, offsets_field, 4, false);
    const unsigned int lengths_array = tiff_number_at(striped_bytes, lengths_field, 4, false);

    struct Case {
        std::string what;
        Bytes bytes;
        std::string message;
    };
    std::vector<Case> cases;
    auto with = [&](const std::string &what, std::vector<TiffEntry> extra,
                    const std::string &message, const TiffPage &base) {
        TiffPage page = base;
        page.extra = extra;
        cases.push_back({what, tiff_encode(page), message});
    };
    auto patched = [&](const std::string &what, const Bytes &base, size_t position,
                       unsigned int value, bool big_endian, const std::string &message) {
        Bytes bytes = base;
        tiff_put_number(bytes, position, value, 4, big_endian);
        cases.push_back({what, bytes, message});
    };

    const std::string outside = "Error: Input tiff file directory lies outside the file\n";
    const std::string strip_outside = "Error: Input tiff file strip lies outside the file\n";
    const std::string table_outside = "Error: Input tiff file strip table lies outside the file\n";
    const std::string zero = "Error: Input tiff file has a zero width or length\n";
    const std::string too_large = "Error: Input tiff file is larger than 16384 pixels a side\n";
    const unsigned int size = (unsigned int)plain_bytes.size();

    cases.push_back({"empty file", {}, "Error: Input is not a valid tiff file\n"});
    patched("directory offset past the end", plain_bytes, 4, size, true, outside);
    patched("directory offset 2^32 - 1", plain_bytes, 4, 0xFFFFFFFFu, true, outside);
    Bytes many_entries = plain_bytes;
    tiff_put_number(many_entries, tiff_number_at(plain_bytes, 4, 4, true), 0xFFFF, 2, true);
    cases.push_back({"entry count past the end", many_entries, outside});

    with("strip offset past the end", {{273, 4, 1, size}}, strip_outside, plain);
    with("strip length past the end", {{279, 4, 1, size}}, strip_outside, plain);
    with("strip at 2^32 - 1", {{273, 4, 1, 0xFFFFFFFFu}}, strip_outside, plain);
    patched("strip offsets array past the end", striped_bytes, offsets_field,
            (unsigned int)striped_bytes.size() - 4, false, table_outside);
    patched("strip lengths array at 2^32 - 4", striped_bytes, lengths_field, 0xFFFFFFFCu, false,
            table_outside);
    patched("a strip of the table past the end", striped_bytes, offsets_array + 8,
            (unsigned int)striped_bytes.size(), false, strip_outside);
    patched("a strip length of 2^32 - 1", striped_bytes, lengths_array + 4, 0xFFFFFFFFu, false,
            strip_outside);
    with("2^30 strips", {{273, 4, 0x40000000u, 8}, {279, 4, 0x40000000u, 8}}, table_outside,
         striped);

    /* 30 x 40 at 1 bit: 150 bytes needed, a raw buffer of 1200. */
    with("strips shorter than the page", {{279, 4, 1, 149}},
         "Error: Input tiff file strips are shorter than the page\n", plain);
    /* 30 strips of 41 bytes, all at one place: 1230 bytes, 30 more than
     * the raw buffer of 30 x 40 x 1 bytes. */
    TiffPage rows = plain;
    rows.rows_per_strip = 1;
    Bytes overlapping = tiff_encode(rows);
    size_t offsets_at = tiff_number_at(overlapping, tiff_field_at(overlapping, 273, true), 4, true);
    size_t lengths_at = tiff_number_at(overlapping, tiff_field_at(overlapping, 279, true), 4, true);
    for (int i = 0; i < 30; i++) {
        tiff_put_number(overlapping, offsets_at + 4 * i, 8, 4, true);
        tiff_put_number(overlapping, lengths_at + 4 * i, 41, 4, true);
    }
    cases.push_back({"strips longer than the page", overlapping,
                     "Error: Input tiff file strips are longer than the page\n"});
    with("strip tables of different lengths", {{279, 4, 2, 8}},
         "Error: Input tiff file strip tables differ in length\n", plain);

    with("width 0", {{256, 4, 1, 0}}, zero, plain);
    with("length 0", {{257, 3, 1, 0}}, zero, plain);
    with("width 2^31 - 1", {{256, 4, 1, 0x7FFFFFFFu}}, too_large, plain);
    with("length 2^31 - 1", {{257, 4, 1, 0x7FFFFFFFu}}, too_large, plain);
    with("both sides 2^31 - 1", {{256, 4, 1, 0x7FFFFFFFu}, {257, 4, 1, 0x7FFFFFFFu}}, too_large,
         plain);
    with("width 1, length 2^31 - 1", {{256, 4, 1, 1}, {257, 4, 1, 0x7FFFFFFFu}}, too_large, plain);
    for (unsigned int bits : {0u, 2u, 4u, 16u, 32u})
        with(std::to_string(bits) + " bits per sample", {{258, 3, 1, bits}},
             "Error: Input tiff file has " + std::to_string(bits) +
                 " bits per sample, not 1 or 8\n",
             plain);
    with("PackBits", {{259, 3, 1, 32773}}, "Error: Input tiff file is compressed\n", plain);
    with("CCITT G4", {{259, 3, 1, 4}}, "Error: Input tiff file is compressed\n", plain);
    with("RGB", {{258, 3, 3, 8}, {262, 3, 1, 2}, {277, 3, 1, 3}},
         "Error: Input tiff file has more than one sample per pixel\n", striped);
    with("RGB without SamplesPerPixel", {{258, 3, 3, 8}, {262, 3, 1, 2}},
         "Error: Input tiff file has more than one sample per pixel\n", striped);

    for (const Case &c : cases) {
        std::string path = save(dir.file("bad.tif"), c.bytes);
        expect_failure(recognise(path), c.message, c.what);
        EXPECT_FALSE(std::filesystem::exists(path + ".gb")) << c.what;
    }

    std::filesystem::create_directory(dir.file("folder.tif"));
    expect_failure(recognise(dir.file("folder.tif")), "Error: Input is not a valid tiff file\n",
                   "a directory as input");
}

/* Odd pages that are valid all the same: a completed run.  A page without
 * ink (all ink is paper too: the commoner value is paper) gives no text;
 * noise, or a single row, may give none either. */
TEST(Hostile, OddButValidPagesComplete)
{
    ScratchDir dir;
    std::mt19937 random(7);
    Picture noise = blank(300, 300);
    for (unsigned char &p : noise.ink)
        p = random() % 2;
    TiffPage gray = tiff_of(blank(200, 260), 8, false);
    for (unsigned char &p : gray.pixels)
        p = (unsigned char)random();
    Picture full = blank(120, 200);
    full.ink.assign(full.ink.size(), 1);
    Picture row = blank(1, 300);
    for (int c = 0; c < 300; c++)
        row.ink[c] = c % 50 < 30;

    struct Case {
        std::string what;
        TiffPage page;
        std::string style;
        int text;  /* 1: some text, 0: none, -1: either */
    };
    const Case cases[] = {
        {"one pixel", tiff_of(blank(1, 1)), "1", 0},
        {"one column", tiff_of(blank(50, 1)), "2", 0},
        {"one row of ink", tiff_of(row), "1", -1},
        {"one line of text", tiff_of(text_like(60, 400, 1, 8, 30, 40, 45)), "1", 1},
        {"one line, vertical", tiff_of(text_like(400, 60, 8, 1, 30, 45, 40)), "2", 1},
        {"no ink, 1 bit", tiff_of(blank(200, 300)), "1", 0},
        {"no ink, 8 bits", tiff_of(blank(200, 300), 8, false), "2", 0},
        {"all ink, 1 bit", tiff_of(full), "1", 0},
        {"all ink, 8 bits", tiff_of(full, 8), "1", 0},
        {"noise, 1 bit", tiff_of(noise), "1", -1},
        {"noise, 1 bit, vertical", tiff_of(noise, 1, false), "2", -1},
        {"noise, 8 bits", gray, "1", -1},
        {"4000 pixels wide", tiff_of(text_like(80, 4000, 2, 90, 30, 40, 44), 1, false), "1", 1},
    };
    for (const Case &c : cases) {
        std::string path = save(dir.file("odd.tif"), c.page);
        std::string gb = expect_completed(recognise(path, c.style), path, c.what);
        if (c.text >= 0) {
            EXPECT_EQ(gb.empty(), c.text == 0) << c.what;
        }
    }
}

/* The line table holds 399 lines and 399 cells a line: more are left out,
 * not written past the table. */
TEST(Hostile, MoreLinesOrCellsThanTheTableHolds)
{
    ScratchDir dir;
    /* 405 lines of one flat bar each, 40 rows apart. */
    std::string lines =
        save(dir.file("lines.tif"), tiff_of(bars(16220, 40, 405, 1, 6, 30, 40, 40)));
    std::string gb = expect_completed(recognise(lines), lines, "405 lines");
    std::vector<std::string> read = gb_lines(gb, "405 lines");
    EXPECT_EQ(read.size(), 399u);
    for (const std::string &line : read)
        EXPECT_EQ(line.size(), 2u);

    /* Two lines of 409 bars 40 columns apart, across and down the page.
     * The cells found fill the table, and more. */
    struct Case {
        std::string what;
        Picture picture;
        std::string style;
    };
    const Case cases[] = {
        {"409 flat cells a line", bars(80, 16384, 2, 409, 6, 30, 40, 40), "1"},
        {"409 tall cells a line", bars(80, 16384, 2, 409, 24, 4, 40, 40), "1"},
        {"409 cells a column", bars(16384, 80, 409, 2, 30, 6, 40, 40), "2"},
    };
    for (const Case &c : cases) {
        std::string path = save(dir.file("cells.tif"), tiff_of(c.picture, 1, false));
        read = gb_lines(expect_completed(recognise(path, c.style), path, c.what), c.what);
        EXPECT_FALSE(read.empty()) << c.what;
        for (const std::string &line : read)
            EXPECT_LE(line.size(), 2u * 399) << c.what;
    }
}

/* Half a page of text in the middle of an A4 page at 300 dpi, far over the
 * 2016 pixels of old, in both depths, byte orders and styles: every line
 * of the text is read, with about one code a character. */
TEST(Hostile, A4PageAt300Dpi)
{
    ScratchDir dir;
    struct Case {
        std::string bits, order, style;
    };
    for (const Case &c : {Case{"1", "MM", "1"}, Case{"8", "II", "2"}}) {
        std::string what = "A4, " + c.bits + " bits, " + c.order + ", style " + c.style;
        std::string path = dir.file("a4-" + c.bits + ".tif");
        std::vector<std::string> argv = {
            tool_path("lumaocr-render"), "--charset",
            fonts_dir() + "/luma24.gb1," + fonts_dir() + "/luma24.gb2", "--font",
            "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf", "--width", "2480",
            "--height", "3508", "--margin", "1000", "--bits", c.bits, "--order", c.order,
            "--style", c.style, corpus_path(), path};
        Outcome rendered = run_program(argv);
        ASSERT_EQ(rendered.status, 0) << rendered.out;
        std::string gb = expect_completed(recognise(path, c.style), path, what);

        /* The blank margins may hold lines without cells. */
        std::vector<std::string> read;
        for (const std::string &line : gb_lines(gb, what))
            if (!line.empty())
                read.push_back(line);
        std::vector<size_t> truth;
        std::string text = read_file(path + ".txt");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            truth.push_back((end - start) / 3);  /* UTF-8 Chinese: 3 bytes a character */
        ASSERT_GT(truth.size(), 10u) << what;
        ASSERT_EQ(read.size(), truth.size()) << what;
        /* A character whose halves stand apart can give two codes. */
        for (size_t i = 0; i < truth.size(); i++) {
            EXPECT_GE(read[i].size() / 2 + 3, truth[i]) << what << ", line " << i;
            EXPECT_LE(read[i].size() / 2, 2 * truth[i]) << what << ", line " << i;
        }
    }
}

/* More than 500 strips, and SHORT strip tables of 2 strips (in the entry)
 * and of 3 (in the file): the same text as the page in one strip. */
TEST(Hostile, StripLayoutsGiveTheSameText)
{
    ScratchDir dir;
    Picture picture = text_like(620, 300, 12, 6, 30, 50, 45);
    std::string one = save(dir.file("one.tif"), tiff_of(picture));
    std::string reference = expect_completed(recognise(one), one, "one strip");
    ASSERT_EQ(gb_lines(reference, "one strip").size(), 12u);

    struct Case {
        std::string what;
        int bits, rows_per_strip;
        bool big_endian, short_tables;
    };
    const Case cases[] = {
        {"620 strips, MM", 1, 1, true, false},
        {"620 strips, II, 8 bits", 8, 1, false, false},
        {"2 SHORT strips, MM", 1, 310, true, true},
        {"2 SHORT strips, II", 1, 310, false, true},
        {"3 SHORT strips, MM", 1, 300, true, true},
        {"3 SHORT strips, II", 1, 300, false, true},
    };
    for (const Case &c : cases) {
        TiffPage page = tiff_of(picture, c.bits, c.big_endian, c.rows_per_strip);
        page.short_strip_tables = c.short_tables;
        page.strips_backwards = true;
        std::string path = save(dir.file("strips.tif"), page);
        EXPECT_EQ(expect_completed(recognise(path), path, c.what), reference) << c.what;
    }
}

/* A font file or GB table missing or cut short: one line naming it. */
TEST(Hostile, FontFilesMissingOrCutShort)
{
    ScratchDir pages;
    std::string page = save(pages.file("page.tif"), tiff_of(text_like(60, 200, 1, 4, 30, 40, 45)));
    enum Problem { NOT_FOUND, TOO_SHORT, NO_GB_TABLE };
    struct Case {
        std::string what;
        std::string file;
        long keep;  /* bytes kept, -1: the file is missing */
        Problem problem;
    };
    const Case cases[] = {
        {"symbol font missing", "luma24.symb", -1, NOT_FOUND},
        {"typeface library missing", "luma24.clib", -1, NOT_FOUND},
        {"symbol font empty", "luma24.symb", 0, TOO_SHORT},
        {"symbol font one byte short", "luma24.symb", 281 * 72 - 1, TOO_SHORT},
        {"library without characters", "luma24.clib", 846 * 72, TOO_SHORT},
        {"library one byte short", "luma24.clib", 5260 * 72 - 1, TOO_SHORT},
        {"first GB table missing", "luma24.gb1", -1, NO_GB_TABLE},
        {"second GB table missing", "luma24.gb2", -1, NO_GB_TABLE},
        {"first GB table one byte short", "luma24.gb1", 2 * 281 - 1, TOO_SHORT},
        {"second GB table empty", "luma24.gb2", 0, TOO_SHORT},
        {"second GB table one byte short", "luma24.gb2", 2 * 4414 - 1, TOO_SHORT},
    };
    for (const Case &c : cases) {
        Install install;
        if (c.keep < 0)
            install.remove(c.file);
        else
            install.cut(c.file, (size_t)c.keep);
        /* A font file that cannot be opened stops the run before it
         * announces itself; the GB tables are not named by their message. */
        std::string out =
            c.problem == NOT_FOUND   ? "Error: Cannot find font file " + install.font(c.file) + "\n"
            : c.problem == TOO_SHORT ? INITIALIZING + "Error: File " + install.font(c.file) +
                                           " is too short\n"
                                     : INITIALIZING + "Error: Cannot open Guo Biao dictionary!\n";
        expect_failure(install.recognise(page), out, c.what);
        EXPECT_FALSE(std::filesystem::exists(page + ".gb")) << c.what;
    }
}

/* The page is checked again just before its pixels are read: a page that
 * is replaced while the fonts load, by one whose strips are longer than its
 * geometry, cannot make the reader write past its buffer.  The first GB
 * table is a pipe, so the run waits at it, after the first check, until
 * the page has been replaced. */
TEST(Hostile, PageReplacedWhileTheFontsLoad)
{
    Install install;
    std::string page =
        save(install.scratch.file("page.tif"), tiff_of(text_like(60, 200, 1, 4, 30, 40, 45)));
    TiffPage swapped = tiff_of(blank(2500, 16));
    swapped.extra = {{257, 3, 1, 8}};  /* a strip of 5000 bytes, a buffer of 128 */
    std::string replacement = save(install.scratch.file("swapped.tif"), swapped);
    std::string gb1 = read_file(fonts_dir() + "/luma24.gb1");
    install.remove("luma24.gb1");
    ASSERT_EQ(mkfifo(install.font("luma24.gb1").c_str(), 0600), 0);

    /* No allocation in the feeder: the main thread forks meanwhile. */
    const std::string fifo = install.font("luma24.gb1");
    bool fed = false;
    std::thread feeder([&] {
        for (int tries = 0; tries < 60000; tries++) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                usleep(10000);  /* no reader yet */
                continue;
            }
            fed = rename(replacement.c_str(), page.c_str()) == 0 &&
                  write(fd, gb1.data(), gb1.size()) == (ssize_t)gb1.size();
            close(fd);
            return;
        }
    });
    Outcome o = install.recognise(page);
    feeder.join();
    ASSERT_TRUE(fed) << o.out;
    expect_failure(o, INITIALIZING + "Error: Input tiff file strips are longer than the page\n",
                   "page replaced");
}

/* Outputs that cannot be created or written: one line naming the file. */
TEST(Hostile, OutputsThatCannotBeWritten)
{
    ScratchDir dir;
    Picture picture = text_like(60, 200, 1, 4, 30, 40, 45);
    std::string page = save(dir.file("page.tif"), tiff_of(picture));
    std::string start = INITIALIZING + SCANNING;

    /* Root may write anywhere: a directory in the way stops the creation. */
    std::filesystem::create_directory(page + ".gb");
    expect_failure(recognise(page), start + "Error: Cannot open " + page + ".gb!\n",
                   "GB path is a directory");
    std::filesystem::remove(page + ".gb");
    std::filesystem::create_directory(page + ".hz");
    expect_failure(recognise(page), start + "Error: Cannot open " + page + ".hz!\n",
                   "HZ path is a directory");
    std::filesystem::remove(page + ".hz");

    /* A full disk shows when the buffered text is written out. */
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::filesystem::remove(page + ".gb");
    std::filesystem::create_symlink("/dev/full", page + ".gb");
    expect_failure(recognise(page), start + "Error: Cannot write " + page + ".gb!\n",
                   "GB file on a full disk");
    std::filesystem::remove(page + ".gb");
    std::filesystem::create_symlink("/dev/full", page + ".hz");
    expect_failure(recognise(page), start + "Error: Cannot write " + page + ".hz!\n",
                   "HZ file on a full disk");
}

/* Input paths of any bytes and length are used as they are, also as the
 * stem of the outputs; the text does not depend on the name. */
TEST(Hostile, InputPathsOfAnyBytesAndLength)
{
    ScratchDir dir;
    Picture picture = text_like(120, 260, 2, 5, 30, 50, 45);
    std::string plain = save(dir.file("plain.tif"), tiff_of(picture));
    std::string reference = expect_completed(recognise(plain), plain, "plain");

    std::string deep = dir.path;
    for (char letter : {'a', 'b', 'c', 'd'})
        deep += "/" + std::string(60, letter);
    const std::vector<std::string> names = {
        "page with spaces.tif",
        "dir with spaces/and more .tif",
        "\xe6\x89\xab\xe6\x8f\x8f \xe9\xa1\xb5\xe9\x9d\xa2/"  /* UTF-8 Chinese */
        "\xe7\xac\xac\xe4\xb8\x80\xe9\xa1\xb5.tif",
        "not utf-8 \xff\xfe.tif",
        "%s%n%x%%.tif",
        "-1.tif",
        std::string(240, 'x') + ".tif",
    };
    for (const std::string &name : names) {
        std::string path = dir.path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        save(path, tiff_of(picture));
        EXPECT_EQ(expect_completed(recognise(path), path, name), reference) << name;
    }

    std::filesystem::create_directories(deep);
    std::string path = deep + "/" + std::string(200, 'y') + ".tif";
    ASSERT_GT(path.size(), 450u);
    save(path, tiff_of(picture));
    EXPECT_EQ(expect_completed(recognise(path), path, "long path"), reference);

    /* Relative to the current directory, one starting with a dash. */
    Outcome o = run(lumaocr_path(), {"-1.tif", "song", "1"}, dir.path);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(o.out.ends_with("LUMAOCR created HZ File: -1.tif.hz !\n")) << o.out;
}
