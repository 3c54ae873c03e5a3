/*
 * Whole runs of the built lumaocr-read for real work: PDFs in (every
 * page, a page too large among good ones, a damaged file), the table of
 * boxes drawn back on pages with known character boxes (as rendered,
 * scaled, skewed, turned), the GB and HZ files against the UTF-8 text,
 * several jobs against one, the picture of what was read, and files that
 * cannot be written whole.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <iconv.h>
#include <math.h>
#include <sys/stat.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

const std::string SONG = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";

/* lumaocr-read with its standard error in *err; `before` runs in the
 * same shell first (a limit, a trap). */
Outcome read(const ScratchDir &dir, const std::vector<std::string> &args, std::string *err,
             const std::string &before = "")
{
    std::string command = before + std::string(LUMAOCR_BUILD_DIR) + "/read/lumaocr-read";
    for (const std::string &a : args)
        command += " '" + a + "'";
    Outcome o = run_program({"/bin/sh", "-c", command + " 2> '" + dir.file("stderr") + "'"});
    *err = read_file(dir.file("stderr"));
    return o;
}

/* Text in one encoding as UTF-32, through iconv; a byte it cannot
 * decode fails the test. */
std::u32string decoded(const std::string &bytes, const char *encoding)
{
    iconv_t cd = iconv_open("UTF-32LE", encoding);
    EXPECT_NE(cd, (iconv_t)-1);
    std::vector<char> out(4 * bytes.size() + 4);
    char *in = (char *)bytes.data(), *to = out.data();
    size_t in_left = bytes.size(), to_left = out.size();
    size_t done = iconv(cd, &in, &in_left, &to, &to_left);
    EXPECT_NE(done, (size_t)-1) << encoding << ": cannot decode byte " << bytes.size() - in_left;
    iconv_close(cd);
    std::u32string text;
    for (char *p = out.data(); p + 4 <= to; p += 4)
        text += (char32_t)((unsigned char)p[0] | (unsigned char)p[1] << 8 |
                           (unsigned char)p[2] << 16 | (char32_t)(unsigned char)p[3] << 24);
    return text;
}

/* The pages of a text, split at its form feeds. */
std::vector<std::u32string> pages_of(const std::u32string &text)
{
    std::vector<std::u32string> pages(1);
    for (char32_t c : text)
        if (c == U'\f')
            pages.emplace_back();
        else
            pages.back() += c;
    return pages;
}

/* Character error rate against the truth: white space left out,
 * full-width letters and digits as ASCII. */
double cer(const std::u32string &read, const std::u32string &truth)
{
    auto counted = [](const std::u32string &s) {
        std::u32string out;
        for (char32_t c : s)
            if (c != U' ' && c != U'\n' && c != 0x3000)
                out += c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c;
        return out;
    };
    std::u32string a = counted(read), b = counted(truth);
    return b.empty() ? 1 : (double)edit_distance(a, b) / (double)b.size();
}

std::u32string joined(const TruthPage &page)
{
    std::u32string all;
    for (const std::u32string &l : truth_lines(page))
        all += l;
    return all;
}

/* A page of the trained typeface: 760 x 900 pixels, 32-pixel characters,
 * from the corpus at skip. */
TruthPage song_page(const ScratchDir &dir, const std::string &name, long skip,
                    const std::string &text = "")
{
    PageRecipe r;
    r.font = SONG;
    r.width = 760;
    r.height = 900;
    r.skip = skip;
    r.text = text;
    return render_page(dir.path, name, r);
}

/* Pages wrapped as a PDF by Leptonica, one image a page, each at its
 * own resolution (a page's size in the PDF is its pixels at that
 * resolution). */
std::string write_pdf(const ScratchDir &dir, const std::string &name,
                      const std::vector<std::pair<PIX *, int>> &pages)
{
    PIXA *pixa = pixaCreate(0);
    for (auto [pix, dpi] : pages) {
        PIX *copy = pixCopy(nullptr, pix);
        pixSetResolution(copy, dpi, dpi);
        pixaAddPix(pixa, copy, L_INSERT);
    }
    std::string path = dir.file(name);
    EXPECT_EQ(pixaConvertToPdf(pixa, 0, 1.0, L_FLATE_ENCODE, 0, "pages", path.c_str()), 0);
    pixaDestroy(&pixa);
    return path;
}

std::string write_image(const ScratchDir &dir, const std::string &name, PIX *pix, int format)
{
    std::string path = dir.file(name);
    EXPECT_EQ(pixWrite(path.c_str(), pix, format), 0) << path;
    return path;
}

TEST(ReadOutput, ReadsEveryPageOfAPdfAndNamesThoseThatCannotBeRead)
{
    ScratchDir dir;
    TruthPage a = song_page(dir, "a", 4000), b = song_page(dir, "b", 9000);
    ASSERT_TRUE(a.page && b.page);
    /* 400 pixels at 1 dpi: 400 inches, 120,000 pixels at 300 dpi. */
    PIX *huge = pixCreate(400, 400, 1);
    std::string pdf = write_pdf(dir, "doc.pdf", {{a.page.get(), 300}, {huge, 1}, {b.page.get(), 300}});
    pixDestroy(&huge);
    std::string broken = dir.file("broken.pdf");
    write_file(broken, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer\n%%EOF\n");

    std::string err;
    Outcome o = read(dir, {broken, pdf}, &err);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(err, "lumaocr-read: " + broken + ": a damaged PDF, or one without pages\n"
                   "lumaocr-read: " + pdf + ", page 2 of 3: at 300 dpi it would be larger "
                   "than the limit of 30000 pixels a side (or 300 million pixels); not read\n");
    std::vector<std::u32string> pages = pages_of(decoded(o.out, "UTF-8"));
    ASSERT_EQ(pages.size(), 3u) << "the page that cannot be read keeps its place";
    EXPECT_LE(cer(pages[0], joined(a)), 0.1);
    EXPECT_EQ(pages[1], U"");
    EXPECT_LE(cer(pages[2], joined(b)), 0.1);
}

double iou(const Rect &a, const Rect &b)
{
    int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0)
        return 0;
    double both = (double)w * h;
    return both / ((double)a.w * a.h + (double)b.w * b.h - both);
}

struct Row {
    Rect box;
    std::string character;
};

/* The rows of a table of boxes (its header checked). */
std::vector<Row> tsv_boxes(const std::string &tsv)
{
    std::vector<Row> rows;
    std::istringstream in(tsv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line + "\n", TSV_HEADER);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (line.back() == '\t')
            f.push_back("");
        EXPECT_EQ(f.size(), 14u) << line;
        if (f.size() != 14)
            continue;
        rows.push_back({{std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])}, f[8]});
    }
    return rows;
}

/* A box turned by radians (clockwise, as pixRotate turns) about
 * (cx, cy): the box that holds its corners. */
Rect turned_box(const Rect &r, double radians, double cx, double cy)
{
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (int k = 0; k < 4; k++) {
        double dx = r.x + (k & 1 ? r.w : 0) - cx, dy = r.y + (k & 2 ? r.h : 0) - cy;
        double x = cx + dx * cos(radians) - dy * sin(radians);
        double y = cy + dx * sin(radians) + dy * cos(radians);
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    return {(int)lround(left), (int)lround(top), (int)lround(right - left),
            (int)lround(bottom - top)};
}

/* Whether each side of a lies within slack pixels of b's. */
bool sides_within(const Rect &a, const Rect &b, int slack)
{
    return abs(a.x - b.x) <= slack && abs(a.y - b.y) <= slack &&
           abs(a.x + a.w - b.x - b.w) <= slack && abs(a.y + a.h - b.y - b.h) <= slack;
}

TEST(ReadOutput, TableBoxesLieOnTheirCharactersInTheInputImage)
{
    struct Case {
        const char *name;
        double scale;           /* the page scaled by this, */
        double degrees;         /* then turned clockwise by this about its centre */
        int quarters;           /* or by quarter turns clockwise */
    };
    const std::vector<Case> cases = {
        {"as rendered", 1, 0, 0},
        {"scaled 2.2 times (read at a smaller scale)", 2.2, 0, 0},
        {"scaled 2.26 times (text 65 px: within 2 % of the size the reader scales to, left as it is)",
         2.26, 0, 0},
        {"skewed 2 degrees (deskewed)", 1, 2, 0},
        {"scaled 1.5 times and skewed -1.5 degrees", 1.5, -1.5, 0},
        {"turned a quarter turn clockwise (read upright)", 1, 0, 1},
    };
    /* Hanzi alone, letter-spaced, in the trained face: the reader cuts
     * every character right, so every box can be held to its glyph. */
    ScratchDir dir;
    std::string corpus = read_file(corpus_path());
    std::u32string prose = decoded(corpus.substr(0, corpus.find('\n', 20000)), "UTF-8");
    std::u32string hanzi;
    for (char32_t c : prose)
        if (c >= 0x4E00 && c <= 0x9FFF)
            hanzi += c;
    std::string text = dir.file("hanzi.txt");
    write_file(text, utf8(hanzi));
    PageRecipe recipe;
    recipe.font = SONG;
    recipe.width = 760;
    recipe.height = 900;
    recipe.pitch = 1.2;
    recipe.text = text;
    TruthPage truth = render_page(dir.path, "truth", recipe);
    ASSERT_TRUE(truth.page);
    ASSERT_GT(truth.glyphs.size(), 150u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* Scaled and turned in grey, as a scanner would see the page. */
        PIX *grey = pixConvert1To8(nullptr, truth.page.get(), 255, 0);
        PIX *scaled = c.scale != 1 ? pixScale(grey, (float)c.scale, (float)c.scale) : pixClone(grey);
        pixDestroy(&grey);
        int width = pixGetWidth(scaled), height = pixGetHeight(scaled);
        double radians = c.degrees * M_PI / 180;
        PIX *page = c.quarters ? pixRotateOrth(scaled, c.quarters)
                    : radians != 0 ? pixRotate(scaled, (float)radians, L_ROTATE_AREA_MAP,
                                               L_BRING_IN_WHITE, 0, 0)
                                   : pixClone(scaled);
        pixDestroy(&scaled);
        std::string file = write_image(dir, "page.png", page, IFF_PNG);
        pixDestroy(&page);
        std::string err;
        Outcome o = read(dir, {"--tsv", file}, &err);
        EXPECT_EQ(o.status, 0) << err;
        std::vector<Row> rows = tsv_boxes(read_file(file + ".tsv"));
        EXPECT_EQ(rows.size(), truth.glyphs.size());

        /* Each glyph's box where it lies on the page given. */
        auto want = [&](const Rect &r) {
            Rect s = {(int)lround(r.x * c.scale), (int)lround(r.y * c.scale),
                      (int)lround((r.x + r.w) * c.scale) - (int)lround(r.x * c.scale),
                      (int)lround((r.y + r.h) * c.scale) - (int)lround(r.y * c.scale)};
            if (c.quarters)
                return Rect{height - s.y - s.h, s.x, s.h, s.w};
            return radians != 0 ? turned_box(s, radians, width / 2.0, height / 2.0) : s;
        };
        /* Every character has a row whose box is its own: IoU 0.8 or
         * more, or for a thin stroke (一) every side within 2 pixels. */
        int size = (int)lround(recipe.size * c.scale), poor = 0;
        double worst = 1;
        for (const Glyph &g : truth.glyphs) {
            Rect box = want(g.box);
            double best = 0;
            bool close = false;
            const Row *nearest = nullptr;
            for (const Row &r : rows) {
                if (iou(r.box, box) >= best)
                    best = iou(r.box, box), nearest = &r;
                close = close || sides_within(r.box, box, 2);
            }
            bool thin = std::min(g.box.w, g.box.h) * 3 < recipe.size;
            bool fits = thin ? close : best >= 0.8;
            poor += !fits;
            if (!thin)
                worst = std::min(worst, best);
            if (!fits)
                ADD_FAILURE() << utf8(std::u32string(1, g.code)) << " at " << box.x << ","
                              << box.y << " " << box.w << "x" << box.h << ": best IoU " << best
                              << (nearest ? ", " + nearest->character + " at " +
                                                std::to_string(nearest->box.x) + "," +
                                                std::to_string(nearest->box.y) + " " +
                                                std::to_string(nearest->box.w) + "x" +
                                                std::to_string(nearest->box.h)
                                          : std::string());
        }
        EXPECT_EQ(poor, 0) << "of " << truth.glyphs.size() << " characters " << size << " px";
        printf("  %s: %zu rows for %zu characters, worst IoU %.3f\n", c.name, rows.size(),
               truth.glyphs.size(), worst);
    }
}

/* HZ back to GB 2312 (RFC 1843): "~{" ... "~}" hold GB characters with
 * their high bits cleared, "~~" is a tilde, "~" before a line feed a soft
 * break. */
std::string hz_to_gb(const std::string &hz)
{
    std::string gb;
    bool in_gb = false;
    for (size_t i = 0; i < hz.size(); i++) {
        if (hz[i] == '~' && i + 1 < hz.size() && strchr("{}~\n", hz[i + 1])) {
            char next = hz[++i];
            if (next == '~')
                gb += '~';
            in_gb = next == '{' ? true : next == '}' ? false : in_gb;
        } else if (in_gb && i + 1 < hz.size()) {
            gb += (char)(hz[i] | 0x80);
            gb += (char)(hz[++i] | 0x80);
        } else {
            gb += hz[i];
        }
    }
    return gb;
}

TEST(ReadOutput, GbAndHzFilesHoldTheTextOfTheUtf8Output)
{
    ScratchDir dir;
    /* Prose with half-width words and numbers set in; two pages. */
    TruthPage page = song_page(dir, "mixed", 0, mixed_text(dir.path));
    ASSERT_TRUE(page.page);
    std::string tiff = dir.file("pages.tif");
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), page.page.get(), IFF_TIFF_G4, "w"), 0);
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), page.page.get(), IFF_TIFF_G4, "a"), 0);

    std::string err;
    Outcome o = read(dir, {"--gb", "--hz", tiff}, &err);
    EXPECT_EQ(o.status, 0) << err;
    EXPECT_EQ(err, "");
    std::u32string text = decoded(o.out, "UTF-8"), want;
    ASSERT_TRUE(std::any_of(text.begin(), text.end(), [](char32_t c) { return c > 0x20 && c < 0x7F; }))
        << "half-width text read";
    for (char32_t c : text)
        if (c == U'\n')
            want += U"\r\n";
        else if (c == U' ')
            want += 0x3000;
        else if (c > 0x20 && c < 0x7F)
            want += c + 0xFEE0;
        else
            want += c;
    std::string gb = read_file(tiff + ".gb");
    EXPECT_EQ(decoded(gb, "GB2312"), want);
    std::string hz = read_file(tiff + ".hz");
    EXPECT_EQ(hz_to_gb(hz), gb);
    for (unsigned char b : hz)
        EXPECT_LT(b, 0x80) << "HZ is 7-bit";
}

/* Every file of a directory but the named ones, with its bytes. */
std::vector<std::pair<std::string, std::string>> files_of(const std::string &path,
                                                          const std::string &but)
{
    std::vector<std::pair<std::string, std::string>> files;
    DIR *d = opendir(path.c_str());
    for (dirent *e; d && (e = readdir(d));)
        if (e->d_name[0] != '.' && but.find(e->d_name) == std::string::npos)
            files.push_back({e->d_name, read_file(path + "/" + e->d_name)});
    if (d)
        closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReadOutput, TwoJobsWriteWhatOneWrites)
{
    /* A PDF of a full page, a page of one short line (read long before
     * the full one) and another full page; a PNG; a file that is no
     * image; in two directories of their own. */
    ScratchDir pages;
    TruthPage a = song_page(pages, "a", 4000), b = song_page(pages, "b", 9000);
    PageRecipe short_recipe;
    short_recipe.font = SONG;
    short_recipe.width = 760;
    short_recipe.height = 200;
    short_recipe.chars = 10;
    TruthPage s = render_page(pages.path, "s", short_recipe);
    ASSERT_TRUE(a.page && b.page && s.page);
    std::string outs[2], errs[2];
    std::vector<std::pair<std::string, std::string>> files[2];
    for (int jobs = 1; jobs <= 2; jobs++) {
        ScratchDir dir;
        std::string pdf = write_pdf(dir, "doc.pdf", {{a.page.get(), 300}, {s.page.get(), 300},
                                                     {b.page.get(), 300}});
        std::string png = write_image(dir, "s.png", s.page.get(), IFF_PNG);
        write_file(dir.file("notes.txt"), "not an image\n");
        std::string err;
        Outcome o = read(dir, {"--jobs", std::to_string(jobs), "--gb", "--hz", "--tsv", pdf,
                               dir.file("notes.txt"), png},
                         &err);
        EXPECT_EQ(o.status, 1);
        outs[jobs - 1] = o.out;
        for (size_t at; (at = err.find(dir.path)) != std::string::npos;)
            err.replace(at, dir.path.size(), "DIR");
        errs[jobs - 1] = err;
        files[jobs - 1] = files_of(dir.path, "stderr doc.pdf notes.txt s.png");
    }
    EXPECT_EQ(errs[0], "lumaocr-read: DIR/notes.txt: not an image that can be read\n");
    EXPECT_EQ(errs[1], errs[0]);
    EXPECT_EQ(pages_of(decoded(outs[0], "UTF-8")).size(), 4u);
    EXPECT_EQ(outs[1], outs[0]);
    ASSERT_EQ(files[0].size(), 6u);
    ASSERT_EQ(files[1].size(), files[0].size());
    for (size_t k = 0; k < files[0].size(); k++) {
        EXPECT_EQ(files[1][k].first, files[0][k].first);
        EXPECT_TRUE(files[1][k].second == files[0][k].second) << files[0][k].first << " differs";
    }
}

TEST(ReadOutput, ShowsEachPageWithItsCharacterBoxesTinted)
{
    ScratchDir dir;
    TruthPage page = song_page(dir, "page", 4000);
    ASSERT_TRUE(page.page);
    std::string tiff = dir.file("pages.tif");
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), page.page.get(), IFF_TIFF_G4, "w"), 0);
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), page.page.get(), IFF_TIFF_G4, "a"), 0);
    std::string err;
    Outcome o = read(dir, {"--show", dir.file("seen.png"), tiff}, &err);
    EXPECT_EQ(o.status, 0) << err;
    for (const char *name : {"seen-1.png", "seen-2.png"}) {
        SCOPED_TRACE(name);
        PIX *seen = pixRead(dir.file(name).c_str());
        ASSERT_TRUE(seen);
        EXPECT_EQ(pixGetDepth(seen), 32);
        /* 32-pixel text is read at its size: the picture is the page, and
         * the paper inside each character's box is tinted. */
        EXPECT_EQ(pixGetWidth(seen), pixGetWidth(page.page.get()));
        EXPECT_EQ(pixGetHeight(seen), pixGetHeight(page.page.get()));
        int tinted = 0;
        for (const Glyph &g : page.glyphs) {
            bool found = false;
            for (int y = g.box.y + 1; y < g.box.y + g.box.h - 1 && !found; y++)
                for (int x = g.box.x + 1; x < g.box.x + g.box.w - 1 && !found; x++) {
                    int r, gr, b;
                    pixGetRGBPixel(seen, x, y, &r, &gr, &b);
                    found = r != gr || gr != b;
                }
            tinted += found;
        }
        EXPECT_GE(tinted, (int)page.glyphs.size() * 95 / 100) << "of " << page.glyphs.size();
        pixDestroy(&seen);
    }
    EXPECT_FALSE(read_file(dir.file("seen.png")).size()) << "one picture a page, numbered";
}

TEST(ReadOutput, AFileThatCannotBeWrittenWholeIsNotWrittenAtAll)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &tsv)> before;  /* what stands at FILE.tsv */
        std::string shell;                                   /* run first in the shell */
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a directory in the way", [](const std::string &tsv) { mkdir(tsv.c_str(), 0755); }, "",
         "cannot write it: Is a directory"},
        /* 16 blocks of 512 bytes: the text fits, the table does not. */
        {"the disk full half way",
         [](const std::string &tsv) { write_file(tsv, "an older table\n"); },
         "ulimit -f 16; trap '' XFSZ; ", "cannot write it: File too large"},
    };
    ScratchDir pages;
    TruthPage page = song_page(pages, "page", 4000);
    ASSERT_TRUE(page.page);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string png = write_image(dir, "page.png", page.page.get(), IFF_PNG);
        std::string tsv = png + ".tsv", before_tsv;
        c.before(tsv);
        before_tsv = read_file(tsv);
        std::string err;
        Outcome o = read(dir, {"--txt", "--tsv", png}, &err, c.shell);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(err, "lumaocr-read: " + tsv + ": " + c.reason + "\n");
        EXPECT_LE(cer(decoded(read_file(png + ".txt"), "UTF-8"), joined(page)), 0.1)
            << "the text was written";
        EXPECT_EQ(read_file(tsv), before_tsv) << "the table is as it was";
        std::vector<std::pair<std::string, std::string>> left = files_of(dir.path, "stderr");
        EXPECT_EQ(left.size(), 3u) << "page.png, page.png.txt, page.png.tsv and nothing else";
    }
}

}  // namespace
