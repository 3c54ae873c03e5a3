/*
 * Whole runs of the built lumaocr-read: rendered pages read within a
 * stated error rate (horizontal, vertical, two columns in reading order,
 * turned by a quarter and a half turn, a multi-page TIFF, a degraded
 * grey scan), inputs that cannot be read (missing, no image, a header
 * that promises a bomb, a bad model) with their one line and status, a
 * page that reads poorly said to, not written out as pages of garbage,
 * and a page of dots alone read as nothing.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <functional>
#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";
const std::string SONG = TT + "arphic-gbsn00lp/gbsn00lp.ttf";
/* A typeface the classifier was never trained on. */
const std::string UNSEEN = TT + "droid/DroidSansFallbackFull.ttf";

std::string read_path() { return std::string(LUMAOCR_BUILD_DIR) + "/read/lumaocr-read"; }

/* lumaocr-read with its standard error in *err. */
Outcome read(const ScratchDir &dir, const std::vector<std::string> &args, std::string *err)
{
    std::string command = read_path();
    for (const std::string &a : args)
        command += " '" + a + "'";
    Outcome o = run_program({"/bin/sh", "-c", command + " 2> '" + dir.file("stderr") + "'"});
    *err = read_file(dir.file("stderr"));
    return o;
}

/* UTF-32 of UTF-8 (valid input assumed: the program writes it). */
std::u32string utf32(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); k++)
            u = u << 6 | ((unsigned char)s[i + k] & 0x3F);
        out += u;
        i += n;
    }
    return out;
}

/* Characters as the error rate counts them: white space (and the form
 * feed) left out, full-width letters, digits and marks as ASCII. */
std::u32string counted(const std::u32string &s)
{
    std::u32string out;
    for (char32_t c : s) {
        if (c == U' ' || c == U'\n' || c == U'\f' || c == U'\t' || c == 0x3000)
            continue;
        out += c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c;
    }
    return out;
}

double cer(const std::u32string &read, const std::u32string &truth)
{
    std::u32string a = counted(read), b = counted(truth);
    return b.empty() ? (a.empty() ? 0 : 1) : (double)edit_distance(a, b) / (double)b.size();
}

std::u32string joined(const std::vector<std::u32string> &lines)
{
    std::u32string all;
    for (const std::u32string &l : lines)
        all += l;
    return all;
}

/* A page of the case: its image and its text in reading order. */
struct Fixture {
    std::shared_ptr<PIX> page;
    std::u32string truth;
};

PageRecipe small_page(const std::string &font, int style)
{
    PageRecipe r;
    r.font = font;
    r.size = 32;
    r.width = 760;
    r.height = 900;
    r.style = style;
    r.skip = 4000;
    return r;
}

Fixture rendered(const ScratchDir &dir, PageKind kind, const PageRecipe &recipe)
{
    TruthPage page = make_page(dir.path, kind, recipe);
    return {page.page, joined(truth_lines(page))};
}

/* 1-bit ink 1 -> an image file of ink on paper in the given format. */
std::string write_page(const ScratchDir &dir, const std::string &name, PIX *page, int format)
{
    std::string path = dir.file(name);
    EXPECT_EQ(pixWrite(path.c_str(), page, format), 0) << path;
    return path;
}

/* The page as a grey scan: ink 40 on paper lit unevenly, blurred, with
 * salt-and-pepper noise (a dot in 500), as JPEG. */
std::string degraded(const ScratchDir &dir, const std::string &name, PIX *page)
{
    std::string clean = write_page(dir, name + ".tif", page, IFF_TIFF_G4);
    std::string out = dir.file(name + ".jpg");
    Outcome o = run_program({std::string(LUMAOCR_BUILD_DIR) + "/prep/lumaocr-scanlike", "--light",
                             "40", "--blur", "0.8", "--speckle", "500", "--format", "jpeg",
                             clean, out});
    EXPECT_EQ(o.status, 0);
    return out;
}

/* The page in faded print, blurred until thin strokes break, as grey
 * PNG: its darkest ink is far lighter than the usual ink level. */
std::string faded(const ScratchDir &dir, PIX *page)
{
    std::string clean = write_page(dir, "faded.tif", page, IFF_TIFF_G4);
    std::string out = dir.file("faded.png");
    Outcome o = run_program({std::string(LUMAOCR_BUILD_DIR) + "/prep/lumaocr-scanlike", "--light",
                             "0", "--fade", "20", "--blur", "0.6", "--format", "png", clean, out});
    EXPECT_EQ(o.status, 0);
    return out;
}

struct ReadCase {
    const char *name;
    std::function<Fixture(const ScratchDir &)> fixture;
    /* The file to read, made from the fixture's page. */
    std::function<std::string(const ScratchDir &, PIX *)> file;
    std::vector<std::string> options;
    double bound;           /* highest CER allowed */
};

std::string as_tiff(const ScratchDir &dir, PIX *page)
{
    return write_page(dir, "page.tif", page, IFF_TIFF_G4);
}

std::string turned(const ScratchDir &dir, PIX *page, int quarters)
{
    PIX *t = pixRotateOrth(page, quarters);
    std::string path = write_page(dir, "turned.png", t, IFF_PNG);
    pixDestroy(&t);
    return path;
}

TEST(ReadProgram, ReadsRenderedPagesWithinTheirBounds)
{
    /* The bounds stand about twice above what the program reads on these
     * pages (see the report of the test failure for the figure). */
    const std::vector<ReadCase> cases = {
        {"horizontal, trained face",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(SONG, 1)); },
         as_tiff, {}, 0.15},
        {"horizontal, never-seen face, told the direction",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(UNSEEN, 1)); },
         as_tiff, {"--horizontal"}, 0.15},
        {"vertical, never-seen face",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(UNSEEN, 2)); },
         as_tiff, {}, 0.15},
        {"two columns with heading and page number, in reading order",
         [](const ScratchDir &d) {
             PageRecipe r = small_page(SONG, 1);
             r.width = 1100;
             return rendered(d, PageKind::two_columns, r);
         },
         as_tiff, {}, 0.15},
        {"turned a quarter turn clockwise",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(UNSEEN, 1)); },
         [](const ScratchDir &d, PIX *p) { return turned(d, p, 1); }, {}, 0.15},
        {"vertical, turned a half turn",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(SONG, 2)); },
         [](const ScratchDir &d, PIX *p) { return turned(d, p, 2); }, {}, 0.15},
        {"degraded grey JPEG scan",
         [](const ScratchDir &d) { return rendered(d, PageKind::one_column, small_page(UNSEEN, 1)); },
         [](const ScratchDir &d, PIX *p) { return degraded(d, "scan", p); }, {}, 0.2},
        /* (Read at the usual ink level the faded strokes fell apart, and
         * the pieces read best upside down: CER 1.95; the same page
         * unfaded reads 0.21.) */
        {"faded print, 16 px, down",
         [](const ScratchDir &d) {
             std::string page = d.file("small.tif");
             Outcome o = run_program({tool_path("lumaocr-render"), "--font", SONG, "--size", "16",
                                      "--style", "2", "--width", "380", "--height", "450",
                                      "--margin", "32", "--skip", "4000", corpus_path(), page});
             EXPECT_EQ(o.status, 0) << o.out;
             return Fixture{std::shared_ptr<PIX>(pixRead(page.c_str()), PixFree()),
                            utf32(read_file(page + ".txt"))};
         },
         faded, {"--vertical"}, 0.35},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Fixture f = c.fixture(dir);
        ASSERT_TRUE(f.page);
        std::string file = c.file(dir, f.page.get());
        std::vector<std::string> args = c.options;
        args.push_back(file);
        std::string err;
        Outcome o = read(dir, args, &err);
        EXPECT_EQ(o.status, 0) << err;
        EXPECT_EQ(err, "");
        double rate = cer(utf32(o.out), f.truth);
        EXPECT_LE(rate, c.bound) << "read:\n" << o.out;
        printf("  %s: CER %.4f\n", c.name, rate);
    }
}

TEST(ReadProgram, ReadsEveryPageOfATiffAndEveryInputApartByFormFeeds)
{
    ScratchDir dir;
    PageRecipe a = small_page(SONG, 1), b = small_page(UNSEEN, 2);
    b.skip = 9000;
    Fixture first = rendered(dir, PageKind::one_column, a);
    ScratchDir other;
    Fixture second = rendered(other, PageKind::one_column, b);
    ASSERT_TRUE(first.page && second.page);
    std::string both = dir.file("both.tif");
    ASSERT_EQ(pixWriteTiff(both.c_str(), first.page.get(), IFF_TIFF_G4, "w"), 0);
    ASSERT_EQ(pixWriteTiff(both.c_str(), second.page.get(), IFF_TIFF_G4, "a"), 0);
    /* A blank page is an empty page of the output, not a failure. */
    PIX *blank = pixCreate(300, 400, 1);
    ASSERT_EQ(pixWriteTiff(both.c_str(), blank, IFF_TIFF_G4, "a"), 0);
    pixDestroy(&blank);
    std::string single = write_page(dir, "single.png", first.page.get(), IFF_PNG);

    std::string err;
    Outcome o = read(dir, {both, single}, &err);
    EXPECT_EQ(o.status, 0) << err;
    std::vector<std::u32string> pages(1);
    for (char32_t c : utf32(o.out)) {
        if (c == U'\f')
            pages.emplace_back();
        else
            pages.back() += c;
    }
    ASSERT_EQ(pages.size(), 4u) << o.out;
    EXPECT_EQ(err, "");
    EXPECT_LE(cer(pages[0], first.truth), 0.15);
    EXPECT_LE(cer(pages[1], second.truth), 0.15);
    EXPECT_EQ(pages[2], U"");
    EXPECT_LE(cer(pages[3], first.truth), 0.15);
}

/* A 1-bit TIFF whose header says it is width x height. */
std::string claimed_size(const ScratchDir &dir, const std::string &name, unsigned width,
                         unsigned height)
{
    PIX *small = pixCreate(64, 64, 1);
    std::string path = dir.file(name);
    pixWriteTiff(path.c_str(), small, IFF_TIFF, "w");
    pixDestroy(&small);
    std::string bytes = read_file(path);
    std::vector<unsigned char> b(bytes.begin(), bytes.end());
    bool big = b[0] == 'M';
    for (auto [tag, value] : {std::make_pair(256u, width), std::make_pair(257u, height)}) {
        size_t at = tiff_field_at(b, tag, big);
        /* SHORT or LONG, as the writer chose. */
        unsigned type = tiff_number_at(b, at - 6, 2, big);
        EXPECT_TRUE(type == 3 || type == 4);
        if (type == 3)
            tiff_put_number(b, at - 6, 4, 2, big);
        tiff_put_number(b, at, value, 4, big);
    }
    write_file(path, std::string(b.begin(), b.end()));
    return path;
}

TEST(ReadProgram, SaysWhyAnInputCannotBeReadAndReadsTheOthers)
{
    ScratchDir dir;
    Fixture good = rendered(dir, PageKind::one_column, small_page(SONG, 1));
    ASSERT_TRUE(good.page);
    std::string page = write_page(dir, "good.png", good.page.get(), IFF_PNG);
    write_file(dir.file("notes.txt"), "not an image at all\n");
    std::string bomb = claimed_size(dir, "bomb.tif", 40000, 64);
    std::string tall = claimed_size(dir, "tall.tif", 64, 30001);
    struct Bad {
        std::string path, line;
    };
    const std::string limit = "its header says it is larger than the limit of 30000 pixels a "
                              "side (or 300 million pixels); not read";
    const std::vector<Bad> cases = {
        {dir.file("missing.png"), "No such file or directory"},
        {dir.file("notes.txt"), "not an image that can be read"},
        {bomb, limit},
        {tall, limit},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.path);
        std::string err;
        Outcome o = read(dir, {c.path, page}, &err);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(err, "lumaocr-read: " + c.path + ": " + c.line + "\n");
        EXPECT_LE(cer(utf32(o.out), good.truth), 0.15) << "the good page after it is still read";
    }
}

/* The other programs that take any image read it the same way: a header
 * that promises a page past the limit is refused before it is expanded. */
TEST(ReadProgram, PrepAndClassifyRefuseAPromisedBombToo)
{
    ScratchDir dir;
    std::string bomb = claimed_size(dir, "bomb.tif", 40000, 64);
    const std::string build = LUMAOCR_BUILD_DIR;
    const std::string line = bomb + ": its header says it is larger than the limit of 30000 "
                                    "pixels a side (or 300 million pixels); not read\n";
    const std::vector<std::pair<std::string, int>> programs = {
        {build + "/prep/lumaocr-prep " + bomb + " " + dir.file("out.tif"), 255},
        {build + "/classify/lumaocr-classify " + bomb, 1},
    };
    for (const auto &[command, status] : programs) {
        SCOPED_TRACE(command);
        Outcome o = run_program({"/bin/sh", "-c", command + " 2>&1"});
        EXPECT_EQ(o.status, status);
        std::string name = command.substr(command.rfind('/', command.find(' ')) + 1);
        name = name.substr(0, name.find(' '));
        EXPECT_EQ(o.out, name + ": " + line);
    }
}

TEST(ReadProgram, SaysSoWhenAPageReadsPoorlyAndWritesNoPageOfGarbage)
{
    /* 16-px 1-bit song type down the page, as rendered and skewed by 1.5
     * degrees and thresholded (its thin strokes broken).  The skewed page
     * was read turned by a quarter, as 2610 characters where it holds
     * 1056, and nothing said so; then with its columns split lengthwise,
     * as 1380. */
    struct Case {
        const char *name;
        double degrees;
        bool poor;              /* said to read poorly */
        double most;            /* characters written at most, per character held */
    } cases[] = {{"upright", 0, false, 1.1}, {"skewed", -1.53, true, 1.1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string grey = dir.file("grey.tif"), page = dir.file("page.tif");
        Outcome o = run_program({tool_path("lumaocr-render"), "--font", SONG, "--size", "16",
                                 "--pitch", "1.0", "--leading", "1.5", "--style", "2", "--width",
                                 "608", "--height", "832", "--margin", "32", "--skip", "2000",
                                 "--bits", "8", corpus_path(), grey});
        ASSERT_EQ(o.status, 0) << o.out;
        o = run_program({std::string(LUMAOCR_BUILD_DIR) + "/prep/lumaocr-scanlike", "--light",
                         "0", "--blur", "0", "--angle", std::to_string(c.degrees), "--seed",
                         "1073", "--format", "tif1", grey, page});
        ASSERT_EQ(o.status, 0) << o.out;
        std::string err;
        o = read(dir, {"--vertical", page}, &err);
        EXPECT_EQ(o.status, 0) << err;
        bool said = err.find("lumaocr-read: " + page + ": reads poorly") != std::string::npos;
        EXPECT_EQ(said, c.poor) << err;
        size_t held = counted(utf32(read_file(grey + ".txt"))).size();
        size_t written = counted(utf32(o.out)).size();
        EXPECT_LE(written, c.most * held) << written << " characters written, " << held
                                          << " on the page";
    }
}

TEST(ReadProgram, WritesNothingForAPageOfDots)
{
    /* 3-px dots strewn over a page, 500 of them (seeded), and nothing
     * else: scaled up as if they were small text, they were read as a
     * page of squares, sure enough to pass unsaid. */
    ScratchDir dir;
    std::vector<DrawnGlyph> dots;
    unsigned seed = 17;
    for (int k = 0; k < 500; k++) {
        seed = seed * 1103515245u + 12345u;
        int x = (int)(seed >> 8) % 594;
        seed = seed * 1103515245u + 12345u;
        int y = (int)(seed >> 8) % 794;
        dots.push_back({U'.', {{x, y, 3, 3}}});
    }
    TruthPage page = draw_page(600, 800, dots);
    std::string path = dir.file("dots.png");
    ASSERT_EQ(pixWrite(path.c_str(), page.page.get(), IFF_PNG), 0);
    std::string err;
    Outcome o = read(dir, {path}, &err);
    EXPECT_EQ(o.status, 0) << err;
    EXPECT_TRUE(counted(utf32(o.out)).empty()) << o.out;
}

TEST(ReadProgram, RefusesAModelThatCannotBeLoaded)
{
    ScratchDir dir;
    PIX *blank = pixCreate(100, 100, 1);
    std::string page = write_page(dir, "blank.png", blank, IFF_PNG);
    pixDestroy(&blank);
    const std::string build = LUMAOCR_BUILD_DIR;
    for (auto [option, file] : {std::make_pair("--model", build + "/classify/classify.model"),
                                std::make_pair("--lm", build + "/models/lm.bin")}) {
        std::string model = read_file(file);
        ASSERT_GT(model.size(), 4096u) << file;
        write_file(dir.file("short"), model.substr(0, 4096));
        write_file(dir.file("foreign"), "PK\x03\x04 a zip file, not a model at all........");
        for (const char *name : {"short", "foreign", "absent"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            std::string err;
            Outcome o = read(dir, {option, dir.file(name), page}, &err);
            EXPECT_EQ(o.status, 255);
            EXPECT_EQ(o.out, "");
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
            EXPECT_EQ(err.rfind("lumaocr-read: ", 0), 0u) << err;
            EXPECT_NE(err.find(dir.file(name)), std::string::npos) << "names the file: " << err;
        }
    }
}

}  // namespace
