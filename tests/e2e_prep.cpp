/*
 * Whole runs of the built lumaocr-prep: scan-like pages (300-dpi sizes,
 * grey with uneven lighting, turned, compressed) come out as uncompressed
 * 1-bit pages, upright and scaled, that lumaocr reads; vertical pages;
 * pages degraded as scans are (specks, soft focus with broken strokes, a
 * dark border); what --explain reports; and the inputs it refuses without
 * leaving anything at the output path.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"
#include "tiffwrite.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";
const std::string KAI = TT + "arphic-gkai00mp/gkai00mp.ttf";
const std::string HEI = TT + "wqy/wqy-zenhei.ttc";
const std::string SONG = TT + "arphic-gbsn00lp/gbsn00lp.ttf";
const std::string FANGSONG = TT + "cwtex/cwfs.ttf";
const std::string FAN = TT + "arphic-bsmi00lp/bsmi00lp.ttf";
/* A sans-serif typeface that no reference glyphs are drawn from. */
const std::string DROID = TT + "droid/DroidSansFallbackFull.ttf";

/* Height of a text line's ink that lumaocr-prep scales to by default. */
const int LINE_HEIGHT = 34;

std::string prep_path() { return std::string(LUMAOCR_BUILD_DIR) + "/prep/lumaocr-prep"; }
std::string scanlike_path() { return std::string(LUMAOCR_BUILD_DIR) + "/prep/lumaocr-scanlike"; }

/* A page of the corpus set solid at a 300-dpi size (em 48 px, leading
 * 1.7 em) in 8-bit grey, made scan-like: turned by `angle` degrees, lit
 * unevenly, written in `format`.  Returns the scan's path; its truth is
 * beside the rendered page, at truth_of(scan). */
std::string scan_page(const ScratchDir &dir, const std::string &name, const std::string &font,
                      const std::string &style, double angle, const std::string &format)
{
    std::string clean = dir.file(name + "-clean.tif");
    std::vector<std::string> render = {
        tool_path("lumaocr-render"), "--font", font, "--size", "48", "--pitch", "1.0",
        "--leading", "1.7", "--bits", "8", "--style", style, "--skip", "2000",
        "--width", style == "1" ? "1000" : "900", "--height", style == "1" ? "900" : "1000",
        "--charset", fonts_dir() + "/luma24.gb1," + fonts_dir() + "/luma24.gb2",
        corpus_path(), clean};
    Outcome o = run_program(render);
    EXPECT_EQ(o.status, 0) << o.out;
    std::string extension = format == "png" ? "png" : format == "jpeg" ? "jpg" : "tif";
    std::string scan = dir.file(name + "." + extension);
    o = run_program({scanlike_path(), "--angle", std::to_string(angle), "--format", format,
                     clean, scan});
    EXPECT_EQ(o.status, 0) << o.out;
    return scan;
}

/* A letter-spaced page of the corpus at 30 px (pitch 1.2 em, leading
 * 1.4 em), 800 x 800, rendered in grey and degraded by lumaocr-scanlike
 * with `how`, binarised at half as a 1-bit uncompressed TIFF, as a scan
 * that someone else binarised gives it.  Its truth is at truth_of(page). */
std::string degraded_page(const ScratchDir &dir, const std::string &name, const std::string &font,
                          const std::string &style, const std::vector<std::string> &how)
{
    std::string clean = dir.file(name + "-clean.tif");
    Outcome o = run_program({tool_path("lumaocr-render"), "--font", font, "--size", "30",
                             "--pitch", "1.2", "--leading", "1.4", "--bits", "8", "--style",
                             style, "--skip", "4000", "--width", "800", "--height", "800",
                             "--charset", fonts_dir() + "/luma24.gb1," + fonts_dir() +
                                              "/luma24.gb2",
                             corpus_path(), clean});
    EXPECT_EQ(o.status, 0) << o.out;
    std::string page = dir.file(name + ".tif");
    std::vector<std::string> argv = {scanlike_path(), "--light", "0", "--format", "tif1"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back(clean);
    argv.push_back(page);
    o = run_program(argv);
    EXPECT_EQ(o.status, 0) << o.out;
    return page;
}

std::string truth_of(const std::string &scan)
{
    return scan.substr(0, scan.rfind('.')) + "-clean.tif.txt";
}

Outcome prep(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {prep_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

/* lumaocr on a page, then the scorer's CER of what it read. */
double read_and_score(const std::string &page, const std::string &truth, const std::string &font,
                      const std::string &style)
{
    Outcome o = run_program({lumaocr_path(), page, font, style});
    EXPECT_EQ(o.status, 0) << o.out;
    o = run_program({tool_path("lumaocr-score"), truth, page + ".gb"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(o.out, m, std::regex("CER ([0-9.]+)"))) << o.out;
    return m.empty() ? 1.0 : std::stod(m[1]);
}

/* A page as lumaocr's reader sees it. */
struct Page {
    int rows = 0, cols = 0, bits = 1;
    std::vector<std::vector<unsigned char>> ink;   /* [row][column], 1 = ink */
};

Page read_page(const std::string &path)
{
    Page page;
    unsigned char **array = read_page_array(path, &page.rows, &page.cols, &page.bits);
    normarr(array, page.rows, page.cols);
    for (int r = 0; r < page.rows; r++)
        page.ink.emplace_back(array[r], array[r] + page.cols);
    free2(array, page.rows, page.cols);
    return page;
}

/* Heights of the runs of inked rows (of inked columns when across). */
std::vector<int> band_heights(const Page &page, bool across)
{
    int n = across ? page.cols : page.rows, m = across ? page.rows : page.cols;
    std::vector<int> heights;
    int run = 0;
    for (int i = 0; i <= n; i++) {
        bool inked = false;
        for (int j = 0; i < n && j < m && !inked; j++)
            inked = across ? page.ink[j][i] : page.ink[i][j];
        if (inked) {
            run++;
        } else if (run > 0) {
            heights.push_back(run);
            run = 0;
        }
    }
    return heights;
}

int lines_in(const std::string &truth)
{
    std::string text = read_file(truth);
    return (int)std::count(text.begin(), text.end(), '\n');
}

std::vector<std::string> files_in(const ScratchDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/* The page of lines at least 15 px high is upright and scaled: one band of
 * inked rows a text line (a turned page smears its lines together), each
 * about LINE_HEIGHT px high; or, where prep left the page at its size
 * (kept), as high as lumaocr's own type makes them, 24 to 30 px. */
void expect_upright_and_scaled(const Page &page, int lines, bool across, bool kept = false)
{
    std::vector<int> heights = band_heights(page, across);
    std::erase_if(heights, [](int h) { return h < 15; });
    ASSERT_EQ((int)heights.size(), lines);
    std::sort(heights.begin(), heights.end());
    int median = heights[heights.size() / 2];
    if (kept) {
        EXPECT_GE(median, 24);
        EXPECT_LE(median, 30);
    } else {
        EXPECT_NEAR(median, LINE_HEIGHT, 3);
    }
}

/* Whether --explain says the page was left at its size. */
bool kept_size(const Outcome &o) { return o.out.find("left at its size") != std::string::npos; }

}  // namespace

TEST(Prep, ScanLikePageComesOutOneBitUprightScaledAndReadable)
{
    ScratchDir dir;
    std::string scan = scan_page(dir, "scan", KAI, "1", 1.0, "lzw");
    std::string out = dir.file("out.tif");

    /* lumaocr refuses the compressed grey scan as it stands. */
    EXPECT_EQ(run_program({lumaocr_path(), scan, "kai", "1"}).status, 255);

    Outcome o = prep({scan, out});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "");
    Page page = read_page(out);
    EXPECT_EQ(page.bits, 1);
    /* Made with the mode any new file gets, not the temporary file's 0600. */
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(out).permissions(),
              std::filesystem::perms(0666 & ~mask));
    Outcome check = run_child([&] {
        int rows = 0, cols = 0, bits = 1;
        tiffinfo(out.c_str(), &rows, &cols, &bits);
        tiffcheck(out.c_str(), rows, cols, bits);
    });
    EXPECT_EQ(check.status, 0) << check.out;
    expect_upright_and_scaled(page, lines_in(truth_of(scan)), false);

    /* This page reads without an error (0 to 0.017 on bench/prep's kai
     * pages); the bound leaves room for changes of the reference data. */
    EXPECT_LT(read_and_score(out, truth_of(scan), "kai", "1"), 0.15);
}

TEST(Prep, VerticalPageIsPreparedColumnByColumn)
{
    ScratchDir dir;
    std::string scan = scan_page(dir, "v", HEI, "2", -1.0, "png");
    std::string out = dir.file("v.tif");
    Outcome o = prep({scan, out, "--style", "2"});
    ASSERT_EQ(o.status, 0) << o.out;
    expect_upright_and_scaled(read_page(out), lines_in(truth_of(scan)), true);
    EXPECT_LT(read_and_score(out, truth_of(scan), "hei", "2"), 0.15);
}

TEST(Prep, EveryCompressionComesOutAsAPageLumaocrAccepts)
{
    ScratchDir dir;
    for (std::string format : {"zip", "jpeg", "g4"}) {
        std::string scan = scan_page(dir, "f" + format, HEI, "1", 0.5, format);
        std::string out = dir.file(format + ".tif");
        Outcome o = prep({scan, out});
        ASSERT_EQ(o.status, 0) << format << ": " << o.out;
        Outcome check = run_child([&] {
            int rows = 0, cols = 0, bits = 1;
            tiffinfo(out.c_str(), &rows, &cols, &bits);
            tiffcheck(out.c_str(), rows, cols, bits);
            if (bits != 1)
                fail("%d bits\n", bits);
        });
        EXPECT_EQ(check.status, 0) << format << ": " << check.out;
        expect_upright_and_scaled(read_page(out), lines_in(truth_of(scan)), false);
    }
}

TEST(Prep, ExplainReportsWhatWasMeasuredAndDone)
{
    ScratchDir dir;
    std::string scan = scan_page(dir, "e", KAI, "1", 1.0, "lzw");
    std::string out = dir.file("e.tif");
    Outcome o = prep({scan, out, "--explain"});
    ASSERT_EQ(o.status, 0) << o.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex("skew (-?[0-9.]+) degrees"))) << o.out;
    EXPECT_NEAR(std::fabs(std::stod(m[1])), 1.0, 0.15);
    EXPECT_NE(o.out.find("turned upright"), std::string::npos) << o.out;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex("scale ([0-9.]+)"))) << o.out;
    /* Lines of 48 px type are about 45 px high. */
    EXPECT_NEAR(std::stod(m[1]), LINE_HEIGHT / 45.0, 0.06);
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex("\n  ([0-9]+) lines, blank rows between "
                                                      "them ([0-9]+) -> ([0-9]+)")))
        << o.out;
    EXPECT_EQ(std::stoi(m[1]), lines_in(truth_of(scan)));
    EXPECT_LT(std::stoi(m[3]), std::stoi(m[2]));
    EXPECT_NE(o.out.find("wrote " + out), std::string::npos) << o.out;

    /* A prepared page is left as it is. */
    o = prep({out, dir.file("again.tif"), "--explain"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("left as it is"), std::string::npos) << o.out;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex("scale ([0-9.]+)"))) << o.out;
    EXPECT_NEAR(std::stod(m[1]), 1.0, 0.04);
    EXPECT_EQ(read_file(dir.file("again.tif")), read_file(out));
}

TEST(Prep, DegradedPagesAreCleanedAndReadAcrossAndDown)
{
    ScratchDir dir;
    /* Each degradation, across and down; the bound is a little above what
     * bench/prep measures on pages like these and far below what a page
     * whose specks became characters, whose border became a line or whose
     * columns were cut lengthwise reads (CER 0.3 to 3). */
    struct Case {
        std::string name, style;
        std::vector<std::string> how;
        double bound;
    } cases[] = {
        {"speckled-across", "1", {"--blur", "0", "--speckle", "400"}, 0.08},
        {"speckled-down", "2", {"--blur", "0", "--speckle", "400"}, 0.08},
        {"dense-specks-down", "2", {"--blur", "0", "--speckle", "150"}, 0.12},
        {"broken-across", "1", {"--blur", "0.8"}, 0.12},
        {"broken-down", "2", {"--blur", "0.8"}, 0.12},
        {"faded-down", "2", {"--blur", "0.6", "--fade", "10"}, 0.12},
        {"border-across", "1", {"--blur", "0.6", "--border", "40"}, 0.1},
        {"border-down", "2", {"--blur", "0.6", "--border", "40"}, 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = degraded_page(dir, c.name, HEI, c.style, c.how);
        std::string out = dir.file(c.name + "-prep.tif");
        Outcome o = prep({page, out, "--style", c.style, "--explain"});
        ASSERT_EQ(o.status, 0) << c.name << ": " << o.out;
        /* One band a line or column, none for specks or the border. */
        expect_upright_and_scaled(read_page(out), lines_in(truth_of(page)), c.style == "2");
        EXPECT_LT(read_and_score(out, truth_of(page), "hei", c.style), c.bound) << c.name;
    }
}

TEST(Prep, APageLumaocrReadsAsItIsIsReadNoWorse)
{
    /* In-domain pages (30 px, letter-spaced, 1 bit, upright): type whose
     * strokes are whole and neither hairlines nor bold keeps its size,
     * only cleaned and laid out, and prep + lumaocr reads it no worse than
     * lumaocr alone (scaled and thickened, the dusty kai page read 13
     * characters wrong where lumaocr alone read 8); hairline type is
     * still scaled up, where lumaocr reads it far better. */
    ScratchDir dir;
    struct Case {
        std::string name, font, face, style;
        std::vector<std::string> how;
        bool kept;
    } cases[] = {
        {"fangsong-across", FANGSONG, "fangsong", "1", {"--blur", "0"}, true},
        {"fangsong-down", FANGSONG, "fangsong", "2", {"--blur", "0"}, true},
        {"kai-dusty-across", KAI, "kai", "1", {"--blur", "0", "--speckle", "400"}, true},
        {"kai-down", KAI, "kai", "2", {"--blur", "0"}, true},
        {"song-across", SONG, "song", "1", {"--blur", "0"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = degraded_page(dir, c.name, c.font, c.style, c.how);
        std::string out = dir.file(c.name + "-prep.tif");
        Outcome o = prep({page, out, "--style", c.style, "--explain"});
        ASSERT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(kept_size(o), c.kept) << o.out;
        double alone = read_and_score(page, truth_of(page), c.face, c.style);
        EXPECT_LE(read_and_score(out, truth_of(page), c.face, c.style), alone);
    }
}

TEST(Prep, ColumnsAreThePagesColumnsInEveryTypeface)
{
    /* Each column of the page comes out as one band of inked columns: none
     * cut lengthwise, none merged with its neighbour, none made of specks. */
    ScratchDir dir;
    for (const std::string &font : {KAI, HEI, SONG, FANGSONG, FAN, DROID}) {
        for (std::string speckle : {"0", "400"}) {
            std::string name = std::filesystem::path(font).stem().string() + "-" + speckle;
            std::vector<std::string> how = {"--blur", "0"};
            if (speckle != "0")
                how.insert(how.end(), {"--speckle", speckle});
            std::string page = degraded_page(dir, name, font, "2", how);
            std::string out = dir.file(name + "-prep.tif");
            Outcome o = prep({page, out, "--style", "2", "--explain"});
            ASSERT_EQ(o.status, 0) << name << ": " << o.out;
            expect_upright_and_scaled(read_page(out), lines_in(truth_of(page)), true,
                                      kept_size(o));
        }
    }
}

TEST(Prep, APageInPiecesIsWrittenAsItCame)
{
    /* Thin song strokes in light print, blurred and binarised: the columns
     * fall into pieces a third of their width, which no scaling or closing
     * joins, and lumaocr reads such a page best as it came.  A page of
     * whole characters in the same print is prepared as usual. */
    ScratchDir dir;
    std::string page = degraded_page(dir, "pieces", SONG, "2", {"--blur", "0.8"});
    std::string out = dir.file("pieces-prep.tif");
    Outcome o = prep({page, out, "--style", "2", "--explain"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("text in pieces"), std::string::npos) << o.out;
    Page before = read_page(page), after = read_page(out);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_TRUE(after.ink == before.ink);

    page = degraded_page(dir, "whole", SONG, "1", {"--blur", "0.8"});
    o = prep({page, dir.file("whole-prep.tif"), "--explain"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.find("text in pieces"), std::string::npos) << o.out;
    expect_upright_and_scaled(read_page(dir.file("whole-prep.tif")), lines_in(truth_of(page)),
                              false);
}

TEST(Prep, APageOfOneLineIsText)
{
    /* A line cropped close: the page is hardly higher than the line. */
    ScratchDir dir;
    std::string page = dir.file("line.tif");
    Outcome o = run_program({tool_path("lumaocr-render"), "--font", KAI, "--size", "30",
                             "--width", "700", "--height", "70", "--margin", "10", "--skip", "300",
                             "--charset", fonts_dir() + "/luma24.gb1," + fonts_dir() + "/luma24.gb2",
                             corpus_path(), page});
    ASSERT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(lines_in(page + ".txt"), 1);
    o = prep({page, dir.file("out.tif"), "--explain"});
    ASSERT_EQ(o.status, 0) << o.out;
    expect_upright_and_scaled(read_page(dir.file("out.tif")), 1, false, kept_size(o));
}

TEST(Prep, ExplainSaysWhatWasRemovedAndWhy)
{
    ScratchDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> how;
        bool specks, border;
    } cases[] = {
        {"plain", {"--blur", "0"}, false, false},
        {"specks", {"--blur", "0", "--speckle", "300"}, true, false},
        {"border", {"--blur", "0", "--border", "40"}, false, true},
    };
    for (const Case &c : cases) {
        std::string page = degraded_page(dir, c.name, KAI, "1", c.how);
        Outcome o = prep({page, dir.file(c.name + "-prep.tif"), "--explain"});
        ASSERT_EQ(o.status, 0) << c.name << ": " << o.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            o.out, m,
            std::regex("removed: ([0-9]+) specks \\(smaller than ([0-9]+) px both ways\\), "
                       "([0-9]+) dark bands along an edge")))
            << o.out;
        /* A clean page loses a few pixels of ragged edges; one pixel in
         * 300 of 800 x 800 set to ink is about 1000 specks. */
        if (c.specks)
            EXPECT_GT(std::stoi(m[1]), 600) << c.name;
        else
            EXPECT_LT(std::stoi(m[1]), 200) << c.name;
        /* Specks are measured against the text: lines of 34 px. */
        EXPECT_GE(std::stoi(m[2]), 3) << c.name;
        EXPECT_LE(std::stoi(m[2]), 6) << c.name;
        EXPECT_EQ(std::stoi(m[3]), c.border ? 1 : 0) << c.name;
        ASSERT_TRUE(std::regex_search(o.out, m, std::regex("text ([0-9]+) px high"))) << o.out;
        EXPECT_NEAR(std::stoi(m[1]), 27, 6) << c.name;
    }
}

namespace {

/* An 8-bit page of paper with the given dark rectangles (row, col, rows,
 * cols, level). */
void write_gray_page(const std::string &path, int rows, int cols,
                     const std::vector<std::vector<int>> &marks)
{
    TiffPage page;
    page.rows = rows;
    page.cols = cols;
    page.bits = 8;
    page.pixels.assign((size_t)rows * cols, 250);
    for (const auto &m : marks)
        for (int r = m[0]; r < m[0] + m[2]; r++)
            for (int c = m[1]; c < m[1] + m[3]; c++)
                page.pixels[(size_t)r * cols + c] = (unsigned char)m[4];
    ASSERT_TRUE(tiff_save(path, tiff_encode(page)));
}

}  // namespace

TEST(Prep, RefusedInputsSayWhyInOneLineAndLeaveTheOutputAlone)
{
    ScratchDir dir;
    write_file(dir.file("notes.txt"), "not an image at all\n");
    write_gray_page(dir.file("blank.tif"), 400, 600, {});
    /* Specks of 2 x 2 pixels only, no text. */
    std::vector<std::vector<int>> specks;
    for (int k = 0; k < 300; k++)
        specks.push_back({(k * 37) % 390 + 5, (k * 53) % 590 + 5, 2, 2, 20});
    write_gray_page(dir.file("specks.tif"), 400, 600, specks);
    /* One dark block, far taller than a line of text could be. */
    write_gray_page(dir.file("block.tif"), 400, 600, {{50, 100, 300, 300, 10}});
    std::string png = read_file(scan_page(dir, "cut", HEI, "1", 0, "png"));
    write_file(dir.file("cut.png"), png.substr(0, png.size() / 3));

    struct Case {
        std::string input, message;
    } cases[] = {
        {"missing.tif", "lumaocr-prep: cannot open " + dir.file("missing.tif") +
                            ": No such file or directory\n"},
        {"notes.txt", "lumaocr-prep: " + dir.file("notes.txt") +
                          " is not an image that can be read\n"},
        {"cut.png", "lumaocr-prep: " + dir.file("cut.png") + " is not an image that can be read\n"},
        {"blank.tif", "lumaocr-prep: " + dir.file("blank.tif") + " is an empty page\n"},
        {"specks.tif", "lumaocr-prep: found no text lines on " + dir.file("specks.tif") + "\n"},
        {"block.tif", "lumaocr-prep: found no text lines on " + dir.file("block.tif") + "\n"},
    };
    std::vector<std::string> before = files_in(dir);
    for (const Case &c : cases) {
        Outcome o = prep({dir.file(c.input), dir.file("fresh.tif")});
        EXPECT_EQ(o.status, 255) << c.input;
        EXPECT_EQ(o.out, c.message) << c.input;
        EXPECT_EQ(files_in(dir), before) << c.input;

        /* An output already there stays as it was. */
        write_file(dir.file("kept.tif"), "old");
        EXPECT_EQ(prep({dir.file(c.input), dir.file("kept.tif")}).status, 255) << c.input;
        EXPECT_EQ(read_file(dir.file("kept.tif")), "old") << c.input;
        std::filesystem::remove(dir.file("kept.tif"));
    }
}

TEST(Prep, UnwritableOutputAndWrongCommandLinesAreRefused)
{
    ScratchDir dir;
    std::string scan = scan_page(dir, "w", HEI, "1", 0, "png");
    Outcome o = prep({scan, dir.file("no/such/dir/out.tif")});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out.rfind("lumaocr-prep: " + dir.file("no/such/dir/out.tif") +
                              ": cannot write beside it",
                          0),
              0u)
        << o.out;

    const std::vector<std::string> wrong[] = {
        {scan},
        {scan, dir.file("o.tif"), dir.file("p.tif")},
        {scan, dir.file("o.tif"), "--style", "3"},
        {scan, dir.file("o.tif"), "--height", "500"},
        {scan, dir.file("o.tif"), "--binarise", "otsu"},
        {scan, dir.file("o.tif"), "--style"},
        {scan, dir.file("o.tif"), "--sharpen", "2"},
    };
    for (const auto &args : wrong) {
        o = prep(args);
        EXPECT_EQ(o.status, 255) << args.back();
        EXPECT_FALSE(o.out.empty()) << args.back();
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.tif"))) << args.back();
    }
}
