/*
 * The library built unoptimised, at -O2 and as the rest of the build makes
 * the same smoothed profiles, line table, cells and kinds of a page: every
 * single-precision rounding of the profiles holds whatever the optimiser
 * does.  The pages are ones on which a dropped rounding once moved a cell
 * boundary by a pixel (a song page at 24 px, letter-spaced: line 43's
 * second cell; a hei page at 36 px, solid-set: line 19's last cell).
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";

struct LevelPage {
    const char *name;
    std::vector<std::string> options;
};

/* What the page_layout built with suffix (the library's build) prints. */
std::string layout(const std::string &suffix, const std::string &page)
{
    Outcome o = run_program({std::string(LUMAOCR_BUILD_DIR) + "/tests/page_layout" + suffix, page});
    EXPECT_EQ(o.status, 0) << suffix << ": " << o.out;
    return o.out;
}

/* Where the line table starts in page_layout's output. */
size_t table_at(const std::string &out)
{
    size_t line = out.find(" lines, height ");
    return line == std::string::npos ? out.size() : out.rfind('\n', line) + 1;
}

/* "" when two outputs are equal, else their first differing line and word
 * (profiles are lines of thousands of words). */
std::string first_difference(const std::string &a, const std::string &b)
{
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; line++) {
        bool more_a = (bool)std::getline(sa, la), more_b = (bool)std::getline(sb, lb);
        if (!more_a && !more_b)
            return "";
        if (la == lb)
            continue;
        std::istringstream wa(la), wb(lb);
        std::string x, y;
        for (int word = 1;; word++) {
            bool got_a = (bool)(wa >> x), got_b = (bool)(wb >> y);
            if (!got_a || !got_b || x != y)
                return "line " + std::to_string(line) + " (" + la.substr(0, la.find(':')) +
                       "), word " + std::to_string(word) + ": " + (got_a ? x : "(end)") +
                       " against " + (got_b ? y : "(end)");
        }
    }
}

TEST(Levels, PageAnalysisIsTheSameAtEveryOptimisationLevel)
{
    const LevelPage pages[] = {
        {"song24", {"--font", TT + "arphic-gbsn00lp/gbsn00lp.ttf", "--size", "24", "--skip", "700"}},
        {"hei36solid",
         {"--font", TT + "wqy/wqy-zenhei.ttc", "--size", "36", "--pitch", "1.0", "--leading", "1.6",
          "--skip", "12600"}},
    };
    ScratchDir dir;
    for (const LevelPage &p : pages) {
        SCOPED_TRACE(p.name);
        std::string tif = dir.file(std::string(p.name) + ".tif");
        std::vector<std::string> argv = {tool_path("lumaocr-render"), "--charset",
                                         fonts_dir() + "/luma24.gb1," + fonts_dir() + "/luma24.gb2"};
        argv.insert(argv.end(), p.options.begin(), p.options.end());
        argv.push_back(corpus_path());
        argv.push_back(tif);
        Outcome o = run_program(argv);
        ASSERT_EQ(o.status, 0) << o.out;

        /* The profiles, then the line table and kinds, each compared on
         * its own, so that a failure shows both. */
        std::string release = layout("", tif);
        ASSERT_NE(release.find(" lines, height "), std::string::npos) << release;
        for (const char *suffix : {"_O0", "_O2"}) {
            std::string other = layout(suffix, tif);
            size_t table = table_at(release), other_table = table_at(other);
            EXPECT_EQ(first_difference(release.substr(0, table), other.substr(0, other_table)),
                      "")
                << suffix << " profiles";
            EXPECT_EQ(first_difference(release.substr(table), other.substr(other_table)), "")
                << suffix << " layout";
        }
    }
}

}  // namespace
