/*
 * lumaocr-classify-bench - how well and how fast the glyph classifier
 * reads, for bench/classify.
 *
 *   lumaocr-classify-bench glyphs MODEL [--every N] [--tesseract N DIR]
 *                          [--coarse N] [--first-list N] [--shortlist N]
 *   lumaocr-classify-bench page MODEL PAGE.tif SIZE [--traditional]
 *
 * glyphs: every N-th hanzi of GB 2312 (8) in each held-out face and each
 * of lumaocr's five, rendered at the ems of SIZES in each condition of
 * CONDITIONS (samples.cpp, with seeds the trainer never uses), classified
 * by shape alone; prints the markdown tables of bench/classify's section:
 * top-1 and top-10 by face and condition, by size, the speed on one core,
 * the model's size and load time, the calibration of the confidences and
 * the 30 most frequent confusions.  --coarse, --first-list and
 * --shortlist change the model's in memory, to measure other sizes
 * without training again.  With --tesseract, N of the held-out
 * glyphs (every condition, 24 to 64 px) are also written as PNG into DIR
 * and read by Tesseract's single-character mode (chi_sim, --psm 10).
 *
 * page: the cells of a page lumaocr-render wrote at em SIZE (letter-spaced
 * with its default pitch, leading and margin, horizontal) are cut on the
 * renderer's grid and classified with their place in the line (the
 * median top and height of the line's full-size ink boxes); prints
 * "ERRORS TOTAL", the cells read wrong against PAGE.tif.txt (half- and
 * full-width forms of a character counted alike) and the cells read.
 * --traditional: the page shows the traditional forms of its text (lumaocr-
 * render --traditional) while its truth keeps the simplified ones, so each
 * reading is taken to its simplified form (OpenCC's t2s, one character) as
 * bench/read takes a reading of such a page before it is scored: a glyph
 * 於 read as 於 is right where the truth says 于.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "read.h"
#include "samples.h"

namespace {

const std::vector<int> SIZES = {16, 20, 24, 32, 48, 64};
/* The goals are given over every em, and once more from this em up: at
 * an em of 16 px the horizontal strokes of a Ming or kai face are about
 * half a pixel wide, and binarised blurred or thin they are gone (the
 * glyphs show only their vertical strokes: lumaocr's five faces, trained
 * on, read 68 % of the degraded ones, against 99 % at 24 px). */
const int LEGIBLE_EM = 20;
const std::vector<int> CONDITIONS_BENCHED = {CLEAN, BLURRED, SPECKLED, BOLD, THIN};
/* Glyphs classified in one call: about a line's segments, as the reader
 * hands them over. */
const int AT_ONCE = 32;
/* lumaocr's five faces, as samples.cpp names them. */
const char *const FIVE[] = {"kaiti-gb", "cwtex-fangsong", "sungti-gb", "zenhei", "mingti-big5"};

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

double wall_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

[[noreturn]] void die(const std::string &why)
{
    fprintf(stderr, "lumaocr-classify-bench: %s\n", why.c_str());
    exit(255);
}

struct Tally {
    long n = 0, top1 = 0, top10 = 0;
    void add(bool one, bool ten)
    {
        n++;
        top1 += one;
        top10 += ten;
    }
    std::string pct1() const { return pct(top1); }
    std::string pct10() const { return pct(top10); }
    std::string pct(long k) const
    {
        char s[32];
        snprintf(s, sizeof s, n ? "%.2f" : "-", 100.0 * k / std::max(1L, n));
        return s;
    }
};

std::vector<uint32_t> gb_hanzi(int every)
{
    std::vector<uint32_t> out;
    int i = 0;
    for (const Prototype &p : class_prototypes())
        if (p.form == p.label && p.label >= 0x4E00 && p.label <= 0x9FFF && i++ % every == 0)
            out.push_back(p.label);
    return out;
}

bool degraded(int condition) { return condition == BLURRED || condition == SPECKLED; }

/* Tuning: the shortlists' sizes and the coarse axes of a loaded model
 * changed in memory (0 keeps the model's). */
struct Tuning {
    int coarse = 0, first_list = 0, shortlist = 0;
};

void tune(ClassifyModel &m, const Tuning &t)
{
    static std::vector<int8_t> coarse_means;  /* the model's views point into it */
    if (t.coarse > 0 && t.coarse <= std::min(m.dims, (int)COARSE_AXES)) {
        m.coarse = t.coarse;
        coarse_means.resize((size_t)m.prototypes * m.coarse);
        for (int p = 0; p < m.prototypes; p++)
            for (int k = 0; k < m.coarse; k++)
                coarse_means[(size_t)p * m.coarse + k] = (int8_t)lrintf(
                    std::clamp(m.means[(size_t)p * m.dims + k] * m.coarse_scale, (float)-COARSE_LIMIT, (float)COARSE_LIMIT));
        m.coarse_means = coarse_means;
    }
    classify_ready(&m);  /* the blocks of the coarse integers as they now are */
    if (t.first_list > 0)
        m.first_list = std::min(t.first_list, m.prototypes);
    if (t.shortlist > 0)
        m.shortlist = std::min(t.shortlist, m.first_list);
}

int glyphs(const char *model_path, int every, int tesseract, const char *scratch, const Tuning &tuning)
{
    /* The model, and its load time (the best of five). */
    ClassifyModel model;
    std::string error;
    double load = 1e9;
    for (int k = 0; k < 5; k++) {
        double t = wall_seconds();
        if (!classify_load(model_path, &model, &error))
            die(error);
        load = std::min(load, wall_seconds() - t);
    }
    tune(model, tuning);
    struct stat st;
    stat(model_path, &st);

    std::vector<uint32_t> hanzi = gb_hanzi(every);
    std::map<std::string, Tally> by;  /* "face|condition", "face|size", ... */
    std::map<std::pair<uint32_t, uint32_t>, int> confusions;
    const int BINS = 6;
    const double edges[BINS + 1] = {0, 0.5, 0.8, 0.9, 0.95, 0.99, 1.0001};
    long bin_n[BINS] = {}, bin_right[BINS] = {};
    double bin_conf[BINS] = {};
    double seconds = 0;
    long classified = 0;
    struct Shot {
        std::string path;
        uint32_t truth;
        bool ours;
    };
    std::vector<Shot> shots;
    int shot_every = 0;
    std::vector<std::string> faces;
    for (int f = 0; f < train_font_count(); f++) {
        const TrainFont &tf = TRAIN_FONTS[f];
        bool five = std::find_if(std::begin(FIVE), std::end(FIVE), [&](const char *n) { return strcmp(n, tf.name) == 0; }) != std::end(FIVE);
        if (!tf.held_out && !five)
            continue;
        std::string group = tf.held_out ? "held-out" : "five";
        faces.push_back(tf.name);
        GlyphFont font;
        if (!glyph_open(tf.file, tf.index, &font, &error))
            die(error);
        for (int em : SIZES) {
            LineRef line;
            if (!line_of(font, em, &line))
                continue;
            for (int condition : CONDITIONS_BENCHED) {
                std::vector<Sample> samples;
                std::vector<uint32_t> truths;
                for (uint32_t u : hanzi) {
                    Sample s;
                    if (!glyph_has(font, u) ||
                        !make_sample(font, u, em, condition, seed_of(u, 7000 + f, em, condition), line, &s))
                        continue;
                    samples.push_back(std::move(s));
                    truths.push_back(u);
                }
                /* Classified AT_ONCE at a time, as the reader classifies
                 * the segments of a line. */
                std::vector<std::vector<Candidate>> results;
                std::vector<GlyphInk> inks;
                for (const Sample &s : samples)
                    inks.push_back(s.glyph());
                const std::vector<GlyphLine> lines(AT_ONCE);
                double t = cpu_seconds();
                for (size_t i = 0; i < inks.size(); i += AT_ONCE) {
                    int n = (int)std::min((size_t)AT_ONCE, inks.size() - i);
                    for (std::vector<Candidate> &best : classify_glyphs(model, &inks[i], lines.data(), n, 10))
                        results.push_back(std::move(best));
                }
                seconds += cpu_seconds() - t;
                for (size_t i = 0; i < samples.size(); i++) {
                    const Sample &s = samples[i];
                    uint32_t u = truths[i];
                    const std::vector<Candidate> &best = results[i];
                    classified++;
                    bool one = !best.empty() && best[0].code == u, ten = false;
                    for (const Candidate &c : best)
                        ten = ten || c.code == u;
                    std::string cond = condition_name(condition), size = std::to_string(em);
                    for (const std::string &key :
                         {tf.name + std::string("|") + cond, group + "|" + cond, tf.name + std::string("|all"),
                          group + "|all", group + "|size" + size + "|" + (degraded(condition) ? "degraded" : condition == CLEAN ? "clean" : "other"),
                          group + "|" + (degraded(condition) ? "degraded" : "x")})
                        by[key].add(one, ten);
                    if (em >= LEGIBLE_EM)
                        for (const std::string &key :
                             {group + "|legible|" + cond, group + "|legible|all",
                              group + "|legible|" + (degraded(condition) ? "degraded" : "x")})
                            by[key].add(one, ten);
                    if (!one && !best.empty())
                        confusions[{u, best[0].code}]++;
                    if (tf.held_out && !best.empty()) {
                        float c = best[0].probability;
                        for (int b = 0; b < BINS; b++)
                            if (c >= edges[b] && c < edges[b + 1]) {
                                bin_n[b]++;
                                bin_right[b] += one;
                                bin_conf[b] += c;
                            }
                    }
                    /* A sample of held-out glyphs for Tesseract. */
                    if (tesseract > 0 && tf.held_out && em >= 24 && (int)shots.size() < tesseract &&
                        shot_every++ % 17 == 0) {
                        PIX *pix = pixCreate(s.cols + 8, s.rows + 8, 8);
                        pixSetAll(pix);
                        for (int r = 0; r < s.rows; r++)
                            for (int c = 0; c < s.cols; c++)
                                pixSetPixel(pix, c + 4, r + 4, 255 - s.ink[(size_t)r * s.cols + c]);
                        std::string path = std::string(scratch) + "/g" + std::to_string(shots.size()) + ".png";
                        pixWrite(path.c_str(), pix, IFF_PNG);
                        pixDestroy(&pix);
                        shots.push_back({path, u, one});
                    }
                }
            }
        }
        glyph_close(&font);
    }

    /* The tables. */
    printf("Hanzi: every %d-th of GB 2312's 6763 (%zu), each face rendered at %d ems (16 to 64 px) in %zu conditions, "
           "%ld glyphs, classified by shape alone (no line).\n\n",
           every, hanzi.size(), (int)SIZES.size(), CONDITIONS_BENCHED.size(), classified);
    printf("| face | | clean | blurred, broken | speckled | bold | thin | all: top-1 | all: top-10 |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    auto row = [&](const std::string &name, const std::string &kind) {
        printf("| %s | %s |", name.c_str(), kind.c_str());
        for (int c : CONDITIONS_BENCHED)
            printf(" %s |", by[name + "|" + condition_name(c)].pct1().c_str());
        printf(" %s | %s |\n", by[name + "|all"].pct1().c_str(), by[name + "|all"].pct10().c_str());
    };
    for (int f = 0; f < train_font_count(); f++)
        if (TRAIN_FONTS[f].held_out)
            row(TRAIN_FONTS[f].name, "never seen");
    row("held-out", "**together**");
    for (const char *n : FIVE)
        row(n, "lumaocr's, trained on");
    row("five", "**together**");
    printf("\nTop-1 %% by em (clean; degraded = blurred and broken, speckled):\n\n");
    printf("| em px | held-out clean | held-out degraded | five clean | five degraded |\n|---|---|---|---|---|\n");
    for (int em : SIZES) {
        std::string s = std::to_string(em);
        printf("| %d | %s | %s | %s | %s |\n", em, by["held-out|size" + s + "|clean"].pct1().c_str(),
               by["held-out|size" + s + "|degraded"].pct1().c_str(), by["five|size" + s + "|clean"].pct1().c_str(),
               by["five|size" + s + "|degraded"].pct1().c_str());
    }
    const Tally &hc = by["held-out|clean"], &hd = by["held-out|degraded"], &ha = by["held-out|all"];
    printf("\nGoals, never-seen faces, hanzi: top-1 clean %s %% (goal 99.5), degraded %s %% (goal 98), "
           "top-10 over every condition %s %% (goal 99.9).\n",
           hc.pct1().c_str(), hd.pct1().c_str(), ha.pct10().c_str());
    const Tally &lc = by["held-out|legible|clean"], &ld = by["held-out|legible|degraded"],
                &la = by["held-out|legible|all"];
    printf("The same from an em of %d px up: top-1 clean %s %%, degraded %s %%, top-10 over every condition "
           "%s %%.\n\n",
           LEGIBLE_EM, lc.pct1().c_str(), ld.pct1().c_str(), la.pct10().c_str());
    printf("Speed: %.0f glyphs a second on one core (features and classification, CPU time, %ld glyphs).  "
           "Model: %.1f MB, %d prototypes, %d discriminant dimensions, %d axes a prototype; loads in %.1f ms.\n\n",
           classified / std::max(seconds, 1e-9), classified, st.st_size / 1e6, model.prototypes, model.dims, model.eigen,
           load * 1000);
    printf("Calibration, never-seen faces (the best candidate's confidence against how often it is right):\n\n");
    printf("| confidence | glyphs | mean confidence | right |\n|---|---|---|---|\n");
    for (int b = 0; b < BINS; b++)
        if (bin_n[b])
            printf("| %.2f - %.2f | %ld | %.3f | %.3f |\n", edges[b], std::min(edges[b + 1], 1.0), bin_n[b],
                   bin_conf[b] / bin_n[b], (double)bin_right[b] / bin_n[b]);

    std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> list;
    for (const auto &[pair, n] : confusions)
        list.push_back({-n, pair});
    std::sort(list.begin(), list.end());
    printf("\nThe 30 most frequent confusions (truth -> read, all faces, sizes and conditions):\n\n");
    for (size_t i = 0; i < list.size() && i < 30; i++)
        printf("%s%s→%s %d", i ? ", " : "", utf8_of(list[i].second.first).c_str(),
               utf8_of(list[i].second.second).c_str(), -list[i].first);
    printf("\n");

    /* Tesseract on the sample. */
    if (!shots.empty()) {
        int right = 0, ours = 0;
        for (const Shot &s : shots) {
            std::string command = "tesseract " + s.path + " stdout -l chi_sim --psm 10 2>/dev/null";
            FILE *p = popen(command.c_str(), "r");
            std::string out;
            char buffer[256];
            while (p && fgets(buffer, sizeof buffer, p))
                out += buffer;
            if (p)
                pclose(p);
            out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
                      out.end());
            right += out == utf8_of(s.truth);
            ours += s.ours;
        }
        printf("\nTesseract (chi_sim, --psm 10, single character) on %zu of the never-seen glyphs (24 to 64 px, "
               "every condition): %.1f %% right; this classifier on the same glyphs: %.1f %%.\n",
               shots.size(), 100.0 * right / shots.size(), 100.0 * ours / shots.size());
    }
    return 0;
}

/* A half-width ASCII character as its full-width form: one cell tells them
 * apart only by the advance, which the line's search judges. */
uint32_t width_folded(uint32_t u) { return u >= 0x21 && u <= 0x7E ? u + 0xFEE0 : u; }

/* The cells of a rendered page, cut on the renderer's grid, classified. */
int page(const char *model_path, const char *page_path, int size, bool traditional)
{
    ClassifyModel model;
    std::string error;
    if (!classify_load(model_path, &model, &error))
        die(error);
    opencc_t t2s = (opencc_t)-1;
    if (traditional && (t2s = opencc_open("t2s.json")) == (opencc_t)-1)
        die("cannot open OpenCC's t2s.json");
    PIX *pix = pixRead(page_path);
    if (pix == nullptr)
        die(std::string("cannot read ") + page_path);
    PIX *gray = pixConvertTo8(pix, 0);
    pixDestroy(&pix);
    FILE *f = fopen((std::string(page_path) + ".txt").c_str(), "rb");
    if (f == nullptr)
        die(std::string("no truth beside ") + page_path);
    std::vector<std::string> lines;
    char buffer[65536];
    while (fgets(buffer, sizeof buffer, f)) {
        std::string s = buffer;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        lines.push_back(s);
    }
    fclose(f);
    /* The renderer's defaults: margin 60, pitch 1.2 em, leading 1.4 em. */
    int advance = (int)lround(1.2 * size), pitch = (int)lround(1.4 * size), margin = 60;
    int errors = 0, total = 0;
    for (size_t l = 0; l < lines.size(); l++) {
        std::u32string text;
        for (size_t i = 0; i < lines[l].size();) {
            unsigned char b = (unsigned char)lines[l][i];
            int n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : 4;
            char32_t u = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
            for (int k = 1; k < n; k++)
                u = u << 6 | ((unsigned char)lines[l][i + k] & 0x3F);
            text += u;
            i += n;
        }
        /* The cells of the line, and the line as its full-size characters
         * stand: the median top and height of the ink boxes at least 0.6
         * em high, as a page reader finds it. */
        std::vector<std::vector<unsigned char>> cells(text.size());
        std::vector<int> tops, heights;
        int y = margin + (int)l * pitch;
        for (size_t i = 0; i < text.size(); i++) {
            int x = margin + (int)i * advance;
            cells[i].assign((size_t)advance * pitch, 0);
            int top = pitch, bottom = -1;
            for (int r = 0; r < pitch; r++)
                for (int c = 0; c < advance; c++) {
                    l_uint32 v = 255;
                    pixGetPixel(gray, x + c, y + r, &v);
                    cells[i][(size_t)r * advance + c] = (unsigned char)(255 - v);
                    if (v < 128) {
                        top = std::min(top, r);
                        bottom = std::max(bottom, r);
                    }
                }
            if (bottom - top + 1 >= 0.6 * size) {
                tops.push_back(top);
                heights.push_back(bottom - top + 1);
            }
        }
        GlyphLine line;
        if (!tops.empty()) {
            std::nth_element(tops.begin(), tops.begin() + tops.size() / 2, tops.end());
            std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
            line = {(float)tops[tops.size() / 2], (float)heights[heights.size() / 2]};
        }
        for (size_t i = 0; i < text.size(); i++) {
            std::vector<Candidate> best = classify_glyph(model, {pitch, advance, cells[i].data()}, line, 1);
            total++;
            char32_t read = best.empty() ? 0 : traditional ? opencc_one(t2s, best[0].code) : best[0].code;
            bool wrong = best.empty() || width_folded(read) != width_folded(text[i]);
            errors += wrong;
            if (wrong && getenv("LUMAOCR_BENCH_SHOW"))
                fprintf(stderr, "%s->%s ", utf8_of(text[i]).c_str(), best.empty() ? "?" : utf8_of(best[0].code).c_str());
        }
    }
    pixDestroy(&gray);
    if (traditional)
        opencc_close(t2s);
    printf("%d %d\n", errors, total);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    if (argc >= 3 && strcmp(argv[1], "glyphs") == 0) {
        int every = 8, tesseract = 0;
        const char *scratch = nullptr;
        Tuning tuning;
        for (int i = 3; i < argc; i++) {
            if (strcmp(argv[i], "--every") == 0 && i + 1 < argc)
                every = std::max(1, atoi(argv[++i]));
            else if (strcmp(argv[i], "--coarse") == 0 && i + 1 < argc)
                tuning.coarse = atoi(argv[++i]);
            else if (strcmp(argv[i], "--first-list") == 0 && i + 1 < argc)
                tuning.first_list = atoi(argv[++i]);
            else if (strcmp(argv[i], "--shortlist") == 0 && i + 1 < argc)
                tuning.shortlist = atoi(argv[++i]);
            else if (strcmp(argv[i], "--tesseract") == 0 && i + 2 < argc) {
                tesseract = atoi(argv[++i]);
                scratch = argv[++i];
            } else
                die(std::string("unknown option ") + argv[i]);
        }
        return glyphs(argv[2], every, tesseract, scratch, tuning);
    }
    if ((argc == 5 || (argc == 6 && strcmp(argv[5], "--traditional") == 0)) && strcmp(argv[1], "page") == 0)
        return page(argv[2], argv[3], atoi(argv[4]), argc == 6);
    die("usage: lumaocr-classify-bench glyphs MODEL [--every N] [--tesseract N DIR] | page MODEL PAGE.tif SIZE "
        "[--traditional]");
}
