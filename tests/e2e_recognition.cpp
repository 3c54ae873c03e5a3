/*
 * Whole runs of the built lumaocr on pages rendered from real prose: the
 * files and messages of a completed run, the line structure of the text,
 * the HZ file against the GB file, byte orders and depths, vertical pages,
 * and the character error rate of every typeface on its own font.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";

struct Page {
    std::string tif;
    std::string truth;   /* UTF-8, one line a text line */
};

/* Render a page of the corpus with lumaocr-render into dir. */
Page render(const ScratchDir &dir, const std::string &name, const std::vector<std::string> &options)
{
    Page page{dir.file(name), ""};
    std::vector<std::string> argv = {tool_path("lumaocr-render"), "--charset",
                                     fonts_dir() + "/luma24.gb1," + fonts_dir() + "/luma24.gb2"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(corpus_path());
    argv.push_back(page.tif);
    Outcome o = run_program(argv);
    EXPECT_EQ(o.status, 0) << o.out;
    page.truth = read_file(page.tif + ".txt");
    return page;
}

Outcome recognise(const Page &page, const std::string &font, const std::string &style,
                  const std::string &fourth = "")
{
    std::vector<std::string> argv = {lumaocr_path(), page.tif, font, style};
    if (!fourth.empty())
        argv.push_back(fourth);
    return run_program(argv);
}

/* The GB file cut at its CR LF pairs. */
std::vector<std::string> gb_lines(const std::string &gb)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = gb.find("\r\n", start)) != std::string::npos) {
        lines.push_back(gb.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, gb.size()) << "text after the last line end";
    return lines;
}

/* Characters of a UTF-8 line. */
size_t utf8_length(const std::string &line)
{
    size_t n = 0;
    for (unsigned char c : line)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

/* Decode HZ back into 8-bit GB text. */
std::string hz_decode(const std::string &hz)
{
    std::string out;
    bool gb = false;
    for (size_t i = 0; i < hz.size(); i++) {
        char c = hz[i];
        if (c == '~' && i + 1 < hz.size()) {
            char next = hz[++i];
            if (next == '{')
                gb = true;
            else if (next == '}')
                gb = false;
            else if (next == '~')
                out += '~';
            continue;
        }
        if (gb && i + 1 < hz.size()) {
            out += (char)(c | 0x80);
            out += (char)(hz[++i] | 0x80);
        } else {
            out += c;
        }
    }
    return out;
}

/* The scorer's character error rate of a run's GB file. */
double cer(const Page &page)
{
    Outcome o = run_program({tool_path("lumaocr-score"), page.tif + ".txt", page.tif + ".gb"});
    EXPECT_EQ(o.status, 0) << o.out;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(o.out, m, std::regex("CER ([0-9.]+)"))) << o.out;
    return m.empty() ? 1.0 : std::stod(m[1]);
}

const std::vector<std::string> SMALL_PAGE = {"--width", "640", "--height", "420", "--skip", "300"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Recognition, CompletedRunWritesBothFilesAndSaysSo)
{
    ScratchDir dir;
    Page page = render(dir, "scan.tif", with(SMALL_PAGE, {"--font", TT + "arphic-gbsn00lp/gbsn00lp.ttf"}));
    Outcome o = recognise(page, "song", "1");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "LUMAOCR is initializing font and image ...\n"
                     "LUMAOCR is scanning image, will create Guo Biao and HZ files ...\n"
                     "LUMAOCR created Guo Bio File: " + page.tif + ".gb !\n"
                     "LUMAOCR created HZ File: " + page.tif + ".hz !\n");
    std::string gb = read_file(page.tif + ".gb");
    std::string hz = read_file(page.tif + ".hz");
    ASSERT_FALSE(gb.empty());
    EXPECT_EQ(hz_decode(hz), gb);
    for (unsigned char c : hz)
        EXPECT_LT(c, 0x80);

    /* One GB line a text line, about one code a character (a character
     * whose halves stand apart can be cut in two). */
    std::vector<std::string> read = gb_lines(gb);
    std::vector<std::string> truth = text_lines(page.truth);
    ASSERT_EQ(read.size(), truth.size());
    for (size_t i = 0; i < truth.size(); i++)
        EXPECT_NEAR(read[i].size() / 2.0, utf8_length(truth[i]), 3) << "line " << i;
}

TEST(Recognition, CheckDumpsEveryCellAndSilencesTheScanningMessage)
{
    ScratchDir dir;
    Page page = render(dir, "p.tif", with(SMALL_PAGE, {"--font", TT + "arphic-gbsn00lp/gbsn00lp.ttf",
                                                      "--chars", "30"}));
    Outcome o = recognise(page, "song", "1", "check");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("scanning"), std::string::npos);
    /* 25 dump lines for every code written, between the first line and
     * the two last ones. */
    std::vector<std::string> lines = text_lines(o.out);
    size_t codes = 0;
    for (const std::string &line : gb_lines(read_file(page.tif + ".gb")))
        codes += line.size() / 2;
    EXPECT_GE(codes, 28u);
    ASSERT_EQ(lines.size(), 1 + codes * 25 + 2);
    for (size_t i = 1; i < lines.size() - 2; i++) {
        EXPECT_EQ(lines[i].size(), 55u);
        EXPECT_EQ(lines[i][27], '|');
    }

    /* Any other fourth word: no dump and no scanning message. */
    o = recognise(page, "song", "1", "Check");
    EXPECT_EQ(o.out.find("scanning"), std::string::npos);
    EXPECT_EQ(o.out.find("| "), std::string::npos);
}

TEST(Recognition, ByteOrderDoesNotChangeTheText)
{
    for (std::string bits : {"1", "8"}) {
        ScratchDir dir;
        std::vector<std::string> base = with(SMALL_PAGE, {"--font", TT + "wqy/wqy-zenhei.ttc", "--bits", bits});
        Page mm = render(dir, "mm.tif", with(base, {"--order", "MM"}));
        Page ii = render(dir, "ii.tif", with(base, {"--order", "II"}));
        EXPECT_EQ(recognise(mm, "hei", "1").status, 0);
        EXPECT_EQ(recognise(ii, "hei", "1").status, 0);
        EXPECT_EQ(read_file(mm.tif + ".gb"), read_file(ii.tif + ".gb")) << bits << " bits";
        EXPECT_FALSE(read_file(mm.tif + ".gb").empty());
    }
}

TEST(Recognition, VerticalPageIsReadColumnByColumn)
{
    ScratchDir dir;
    Page page = render(dir, "v.tif", with(SMALL_PAGE, {"--font", TT + "arphic-gbsn00lp/gbsn00lp.ttf",
                                                      "--style", "2", "--width", "420",
                                                      "--height", "640"}));
    EXPECT_EQ(recognise(page, "song", "2").status, 0);
    std::vector<std::string> read = gb_lines(read_file(page.tif + ".gb"));
    std::vector<std::string> truth = text_lines(page.truth);
    ASSERT_EQ(read.size(), truth.size());
    for (size_t i = 0; i < truth.size(); i++)
        EXPECT_NEAR(read[i].size() / 2.0, utf8_length(truth[i]), 3) << "column " << i;
    EXPECT_LT(cer(page), 0.5);
}

/* 一 is the one flat character: it gets the flat code without comparison.
 * On a vertical page it stands tall on the turned page until the kinds are
 * exchanged, so it must read as 一 in both styles. */
TEST(Recognition, FlatCharacterReadsTheSameInBothStyles)
{
    const std::string one = "\xd2\xbb";  // 一 in GB 2312
    for (std::string style : {"1", "2"}) {
        ScratchDir dir;
        Page page = render(dir, "one.tif", {"--font", TT + "arphic-gbsn00lp/gbsn00lp.ttf",
                                            "--style", style, "--width", "640", "--height", "640"});
        ASSERT_EQ(recognise(page, "song", style).status, 0);
        size_t in_truth = 0, read = 0;
        for (size_t at = page.truth.find("一"); at != std::string::npos; at = page.truth.find("一", at + 1))
            in_truth++;
        std::string gb = read_file(page.tif + ".gb");
        for (size_t i = 0; i + 1 < gb.size(); i += (unsigned char)gb[i] < 0x80 ? 1 : 2)
            read += gb.compare(i, 2, one) == 0;
        ASSERT_GE(in_truth, 3u) << "the page should hold a few 一";
        EXPECT_GE(read, in_truth - 1) << "style " << style;
        EXPECT_LE(read, in_truth + 1) << "style " << style;
    }
}

/* Every typeface on a page rendered with its own font, horizontal and
 * vertical: the character error rate stays within the figure measured
 * for it (the song and fan references suffer most from thin strokes lost
 * in the stretch to 24 x 24). */
TEST(Recognition, EveryTypefaceReadsItsOwnFont)
{
    struct Case {
        const char *font;
        std::string file;
        std::vector<std::string> extra;
        double most;
    };
    const Case cases[] = {
        {"kai", "arphic-gkai00mp/gkai00mp.ttf", {}, 0.12},
        {"fangsong", "cwtex/cwfs.ttf", {}, 0.05},
        {"song", "arphic-gbsn00lp/gbsn00lp.ttf", {}, 0.22},
        {"hei", "wqy/wqy-zenhei.ttc", {}, 0.10},
        {"fan", "arphic-bsmi00lp/bsmi00lp.ttf", {"--traditional"}, 0.20},
    };
    for (const Case &c : cases)
        for (std::string style : {"1", "2"}) {
            ScratchDir dir;
            Page page = render(dir, "p.tif", with(with({"--font", TT + c.file, "--style", style,
                                                       "--width", "800", "--height", "800",
                                                       "--skip", "2000"},
                                                      c.extra), {}));
            ASSERT_EQ(recognise(page, c.font, style).status, 0);
            EXPECT_LE(cer(page), c.most) << c.font << " style " << style;
        }
}
