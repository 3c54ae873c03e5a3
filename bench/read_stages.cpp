/*
 * read_stages - how the reader's layout, cuts and search do on rendered
 * pages, stage by stage: lines found whole and in reading order against
 * the truth, and the characters read when an oracle classifier (one that
 * knows every glyph's box, and is fooled by parts of characters) picks
 * the classes, so that only the segmentation can go wrong; or, with
 * --real, the characters read by the classifier and the language model.
 *
 *   read_stages [--quick]
 *   read_stages --real [--quick] [--weights W,W,...] [--beam N] [--character C]
 *                      [--lines-apart]
 *
 * Prints one row per page: typeface, kind, direction, size, pitch and
 * leading, truth lines, lines found, lines in place, whether the
 * direction was found, characters, the oracle reading's errors (edit
 * distance line by line, spaces left out), and the seconds that layout
 * and cuts took (the oracle's own time is left out).  --quick reads one
 * page of each kind.  Typeface "song+" has half-width words and numbers
 * set in.
 *
 * --real reads pages of text the language model never saw (its held-out
 * manual pages: build/lm-corpora/heldout-prose.txt, all Chinese, and
 * man-heldout.txt, with the Latin words and numbers of the manuals) with
 * the classifier the build makes (build/classify/classify.model), each
 * page once without the model and once for each weight of the model
 * (0.5 1 by default), the other weights as read.h has them (--beam
 * changes the beam of every reading, --character the cost of a
 * character read with the model).  Faces: three
 * the classifier was trained on, two it never saw; 24 and 32 px, set
 * solid (pitch 1 em, leading 1.6 em), horizontal and vertical, clean and
 * degraded by the renderer (--degrade: blur, dust, ragged edges, broken
 * hairlines).  Prints one row per page (errors without the model and at
 * each weight), the errors by group (condition, face, direction, size,
 * text), the CPU seconds a line of the text takes to classify its
 * segments and to search without and with the model (at the first
 * weight), and how often a character read with confidence in each band is
 * right, at the first weight, with the logistic map from confidence to
 * that which fits best (search.cpp's context_confidence takes it up).
 * The model's context runs on from one line to the next within a
 * paragraph, as read_page carries it; --lines-apart starts every line
 * afresh.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";

struct Case {
    const char *name;
    std::string font;
    PageKind kind;
    int style, size;
    double pitch, leading;
};

std::u32string without_spaces(const std::u32string &s)
{
    std::u32string out;
    for (char32_t c : s)
        if (c != U' ')
            out += c;
    return out;
}

/* CPU seconds of the program (one thread): the machine may be shared. */
double cpu_seconds() { return (double)clock() / CLOCKS_PER_SEC; }

/* For each character of `read`, whether an alignment of least edits
 * matches it with the same character of `truth`. */
std::vector<bool> matched(const std::u32string &read, const std::u32string &truth)
{
    size_t n = read.size(), m = truth.size();
    std::vector<int> d((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) -> int & { return d[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; i++)
        for (size_t j = 0; j <= m; j++)
            at(i, j) = i == 0 ? (int)j : j == 0 ? (int)i
                     : std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                                 at(i - 1, j - 1) + (read[i - 1] != truth[j - 1])});
    std::vector<bool> right(n, false);
    size_t i = n, j = m;
    while (i > 0 && j > 0) {
        if (at(i, j) == at(i - 1, j - 1) + (read[i - 1] != truth[j - 1])) {
            right[i - 1] = read[i - 1] == truth[j - 1];
            i--;
            j--;
        } else if (at(i, j) == at(i - 1, j) + 1) {
            i--;
        } else {
            j--;
        }
    }
    return right;
}

/* The classifier on a segment: its ink as bytes and, in a horizontal
 * line, where the line's full-size characters stand (the median top and
 * height of the parts at least 0.6 of the size high), as the trainer
 * places its glyphs; in a vertical line the shape alone. */
std::vector<Candidate> classify_segment(const ClassifyModel &model, PIX *image, const Rect &box,
                                        const Line &line)
{
    int w = (int)pixGetWidth(image), h = (int)pixGetHeight(image);
    std::vector<unsigned char> ink((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            l_uint32 v = 0;
            pixGetPixel(image, x, y, &v);
            ink[(size_t)y * w + x] = v ? 255 : 0;
        }
    GlyphLine place;
    if (line.direction == Direction::horizontal) {
        std::vector<int> tops, heights;
        for (const Rect &r : line.parts)
            if (r.h >= 0.6 * line.size) {
                tops.push_back(r.y);
                heights.push_back(r.h);
            }
        if (!tops.empty()) {
            std::nth_element(tops.begin(), tops.begin() + (long)(tops.size() / 2), tops.end());
            std::nth_element(heights.begin(), heights.begin() + (long)(heights.size() / 2),
                             heights.end());
            place.top = (float)(tops[tops.size() / 2] - box.y);
            place.em = (float)heights[heights.size() / 2];
        }
    }
    return classify_glyph(model, {h, w, ink.data()}, place, 5);
}

struct RealCase {
    std::string face, font, text, condition;
    bool seen;                 /* a face the classifier was trained on */
    int style, size;
    long skip;
};

/* Errors and characters of a group of pages, without the model and at
 * each weight; seconds of classification and search. */
struct Tally {
    long chars = 0, lines = 0;
    std::vector<long> errors;
    double classify = 0, plain = 0, context = 0;
};

/* The logistic map from confidence to how often a character is right
 * that fits the pairs best (greatest likelihood, Newton's method):
 * right ~ 1 / (1 + exp(-(slope ln(p / (1 - p)) + shift))).  Returns the
 * mean log-loss before and after. */
struct Recalibration {
    double slope = 1, shift = 0, loss_before = 0, loss_after = 0;
};

Recalibration fit_confidences(const std::vector<double> &p, const std::vector<bool> &right)
{
    Recalibration r;
    size_t n = p.size();
    if (n == 0)
        return r;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; i++) {
        double q = std::clamp(p[i], 1e-9, 1 - 1e-9);
        x[i] = std::log(q / (1 - q));
    }
    auto loss = [&](double a, double b) {
        double sum = 0;
        for (size_t i = 0; i < n; i++) {
            double z = a * x[i] + b;
            /* -ln of the probability given to what happened, stably */
            double m = right[i] ? -z : z;
            sum += m > 0 ? m + std::log1p(std::exp(-m)) : std::log1p(std::exp(m));
        }
        return sum / (double)n;
    };
    r.loss_before = loss(1, 0);
    for (int step = 0; step < 50; step++) {
        double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
        for (size_t i = 0; i < n; i++) {
            double q = 1 / (1 + std::exp(-(r.slope * x[i] + r.shift)));
            double e = (right[i] ? 1.0 : 0.0) - q, w = q * (1 - q);
            ga += e * x[i];
            gb += e;
            haa += w * x[i] * x[i];
            hab += w * x[i];
            hbb += w;
        }
        double det = haa * hbb - hab * hab;
        if (!(det > 0))
            break;
        /* Newton's step, halved until the loss falls. */
        double da = (hbb * ga - hab * gb) / det, db = (haa * gb - hab * ga) / det;
        double now = loss(r.slope, r.shift), scale = 1;
        while (scale > 1e-6 && !(loss(r.slope + scale * da, r.shift + scale * db) < now))
            scale /= 2;
        if (scale <= 1e-6)
            break;
        r.slope += scale * da;
        r.shift += scale * db;
    }
    r.loss_after = loss(r.slope, r.shift);
    return r;
}

int real_pages(bool quick, bool carry, const std::vector<double> &weights_list,
               const SearchWeights &others)
{
    std::string build = LUMAOCR_BUILD_DIR;
    ClassifyModel classifier;
    std::string error;
    if (!classify_load((build + "/classify/classify.model").c_str(), &classifier, &error)) {
        fprintf(stderr, "read_stages: %s\n", error.c_str());
        return 1;
    }
    CharModel lm;
    if (!char_model_load(build + "/models/lm.bin", lm, error)) {
        fprintf(stderr, "read_stages: %s\n", error.c_str());
        return 1;
    }
    std::string prose = build + "/lm-corpora/heldout-prose.txt",
                latin = build + "/lm-corpora/man-heldout.txt";
    const std::vector<std::tuple<const char *, std::string, bool>> faces = {
        {"song", TT + "arphic-gbsn00lp/gbsn00lp.ttf", true},
        {"kai", TT + "arphic-gkai00mp/gkai00mp.ttf", true},
        {"hei", TT + "wqy/wqy-zenhei.ttc", true},
        {"droid", TT + "droid/DroidSansFallbackFull.ttf", false},
        {"cwkai", TT + "cwtex/cwkai.ttf", false}};
    std::vector<RealCase> cases;
    long skip = 0;
    for (const auto &[face, font, seen] : faces)
        for (const char *condition : {"clean", "degraded"})
            for (int style : {1, 2})
                for (int size : {24, 32}) {
                    if (quick && (size != 24 || style != 1))
                        continue;
                    cases.push_back({face, font, prose, condition, seen, style, size, skip});
                    skip = (skip + 700) % 9000;
                }
    for (const char *condition : {"clean", "degraded"})
        for (int style : {1, 2})
            cases.push_back({"song", TT + "arphic-gbsn00lp/gbsn00lp.ttf", latin, condition, true,
                             style, 24, 20000 + 700L * style});

    printf("%-5s %-8s %-3s %4s %-5s | %5s %5s | %6s", "face", "cond", "dir", "size", "text",
           "lines", "chars", "plain");
    for (double w : weights_list)
        printf(" %6.2f", w);
    printf(" | %8s %8s %8s\n", "classify", "search", "context");
    std::map<std::string, Tally> groups;
    /* Confidence bands at the first weight: characters, their mean
     * confidence, how many are right. */
    const double bands[] = {0, 0.5, 0.8, 0.9, 0.95, 0.99, 1.0001};
    const int nbands = 6;
    long band_count[nbands] = {}, band_right[nbands] = {};
    double band_sum[nbands] = {};
    std::vector<double> all_confidence;
    std::vector<bool> all_right;
    for (const RealCase &c : cases) {
        ScratchDir dir;
        PageRecipe recipe;
        recipe.font = c.font;
        recipe.size = c.size;
        recipe.pitch = 1.0;
        recipe.leading = 1.6;
        recipe.style = c.style;
        recipe.text = c.text;
        recipe.skip = c.skip;
        recipe.chars = 600;
        recipe.degrade = c.condition == std::string("degraded");
        TruthPage page = render_page(dir.path, "page", recipe);
        if (!page.page)
            return 1;
        /* A degraded page is cleaned of its dust as the page stage does. */
        if (recipe.degrade) {
            PageCleaning cleaning;
            PIX *clean = page_clean(page.page.get(), c.size, false, 0, &cleaning);
            if (!clean)
                return 1;
            page.page = std::shared_ptr<PIX>(clean, PixFree());
        }
        Layout layout = find_layout(page.page.get(),
                                    c.style == 2 ? DirectionHint::vertical : DirectionHint::horizontal);
        std::vector<const Line *> lines = lines_of(layout);
        std::vector<Cuts> cuts;
        for (const Line *line : lines)
            cuts.push_back(find_cuts(*line));
        std::vector<std::u32string> truth = truth_lines(page);
        /* The lines whose text runs on from the line before (as read_page
         * carries the model's context): all but those that open a
         * paragraph. */
        std::vector<bool> runs_on;
        for (const Line *line : lines)
            runs_on.push_back(!runs_on.empty() && !line->paragraph && carry);

        /* Each segment classified once: the first reading fills the
         * cache, the others take from it and time the search alone. */
        std::map<std::tuple<const Line *, int, int, int, int>, std::vector<Candidate>> cache;
        Classify cached = each_alone([&](PIX *image, const Rect &box, const Line &line) {
            auto key = std::make_tuple(&line, box.x, box.y, box.w, box.h);
            auto at = cache.find(key);
            if (at != cache.end())
                return at->second;
            return cache[key] = classify_segment(classifier, image, box, line);
        });
        /* Each line found is held to the truth line most of whose glyphs
         * it holds (by their centres); the text of a line that holds none
         * counts as inserted, a truth line no line holds as left out. */
        std::vector<int> owner(lines.size(), -1);
        for (size_t k = 0; k < lines.size(); k++) {
            std::map<int, int> votes;
            for (const Glyph &g : page.glyphs) {
                int x = g.box.x + g.box.w / 2, y = g.box.y + g.box.h / 2;
                const Rect &b = lines[k]->box;
                if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)
                    votes[g.line]++;
            }
            int most = 0;
            for (const auto &[t, n] : votes)
                if (n > most) {
                    most = n;
                    owner[k] = t;
                }
        }
        SearchWeights weights = others;
        auto read_page = [&](const CharModel *model, double weight, double *seconds,
                             std::vector<std::u32string> *out, std::vector<double> *confidence) {
            weights.language = weight;
            double started = cpu_seconds();
            std::vector<LineText> texts;
            for (size_t k = 0; k < lines.size(); k++)
                texts.push_back(read_line(*lines[k], cuts[k], cached, model, weights,
                                          runs_on[k] ? texts.back().context : CharState()));
            *seconds = cpu_seconds() - started;
            std::vector<std::u32string> read(truth.size());
            std::vector<double> conf;
            long errors = 0;
            for (size_t k = 0; k < lines.size(); k++) {
                std::u32string t = without_spaces(texts[k].text);
                if (owner[k] < 0) {
                    errors += (long)t.size();
                    continue;
                }
                read[(size_t)owner[k]] += t;
            }
            for (size_t t = 0; t < truth.size(); t++)
                errors += edit_distance(read[t], truth[t]);
            if (out) {
                /* The confidences in the order of the text each truth line got. */
                *out = read;
                for (size_t t = 0; t < truth.size(); t++)
                    for (size_t k = 0; k < lines.size(); k++)
                        if (owner[k] == (int)t)
                            confidence->insert(confidence->end(), texts[k].confidence.begin(),
                                               texts[k].confidence.end());
            }
            return errors;
        };
        double first = 0, plain = 0, context = 0, seconds = 0;
        read_page(nullptr, 0, &first, nullptr, nullptr);
        std::vector<long> errors = {read_page(nullptr, 0, &plain, nullptr, nullptr)};
        for (size_t i = 0; i < weights_list.size(); i++) {
            std::vector<std::u32string> read;
            std::vector<double> confidence;
            errors.push_back(read_page(&lm, weights_list[i], &seconds, i == 0 ? &read : nullptr,
                                       &confidence));
            if (i > 0)
                continue;
            context = seconds;
            size_t at = 0;
            for (size_t t = 0; t < read.size(); t++) {
                std::vector<bool> right = matched(read[t], truth[t]);
                for (size_t j = 0; j < read[t].size() && at < confidence.size(); j++, at++) {
                    double p = confidence[at];
                    int b = 0;
                    while (b + 1 < nbands && p >= bands[b + 1])
                        b++;
                    band_count[b]++;
                    band_sum[b] += p;
                    band_right[b] += right[j];
                    all_confidence.push_back(p);
                    all_right.push_back(right[j]);
                }
            }
        }
        long chars = 0;
        for (const std::u32string &t : truth)
            chars += (long)t.size();
        const char *text = c.text == latin ? "latin" : "prose";
        printf("%-5s %-8s %-3s %4d %-5s | %5zu %5ld |", c.face.c_str(), c.condition.c_str(),
               c.style == 1 ? "h" : "v", c.size, text, lines.size(), chars);
        for (long e : errors)
            printf(" %6ld", e);
        double per_line = 1.0 / (double)std::max<size_t>(1, truth.size());
        printf(" | %8.4f %8.4f %8.4f\n", (first - plain) * per_line, plain * per_line,
               context * per_line);
        fflush(stdout);

        std::string cond = c.condition;
        for (const std::string &g :
             {cond + " all", cond + " face " + c.face + (c.seen ? "" : " (never seen)"),
              cond + " dir " + (c.style == 1 ? "h" : "v"), cond + " size " + std::to_string(c.size),
              cond + " text " + text}) {
            Tally &t = groups[g];
            t.errors.resize(errors.size());
            t.chars += chars;
            t.lines += (long)truth.size();
            for (size_t i = 0; i < errors.size(); i++)
                t.errors[i] += errors[i];
            t.classify += first - plain;
            t.plain += plain;
            t.context += context;
        }
    }

    printf("\n| group | chars | without the model |");
    for (double w : weights_list)
        printf(" weight %.2f |", w);
    printf(" change at %.2f | ms a line: classify, search, search with the model |\n",
           weights_list[0]);
    printf("|---|---:|---:|");
    for (size_t i = 0; i < weights_list.size(); i++)
        printf("---:|");
    printf("---:|---|\n");
    for (const auto &[name, t] : groups) {
        printf("| %s | %ld | %.2f %% |", name.c_str(), t.chars, 100.0 * t.errors[0] / t.chars);
        for (size_t i = 1; i < t.errors.size(); i++)
            printf(" %.2f %% |", 100.0 * t.errors[i] / t.chars);
        printf(" %+.0f %% | %.1f, %.2f, %.2f |\n",
               t.errors[0] ? 100.0 * (t.errors[1] - t.errors[0]) / t.errors[0] : 0.0,
               1000 * t.classify / t.lines, 1000 * t.plain / t.lines, 1000 * t.context / t.lines);
    }
    printf("\n| confidence | characters | mean confidence | right |\n|---|---:|---:|---:|\n");
    for (int b = 0; b < nbands; b++)
        if (band_count[b] > 0)
            printf("| %.2f - %.2f | %ld | %.3f | %.3f |\n", bands[b], std::min(1.0, bands[b + 1]),
                   band_count[b], band_sum[b] / band_count[b],
                   (double)band_right[b] / band_count[b]);
    Recalibration fit = fit_confidences(all_confidence, all_right);
    printf("\nThe logistic map that fits them: slope %.3f, shift %.3f (log-loss %.4f -> %.4f);\n"
           "context_confidence's constants become slope x CONFIDENCE_SLOPE and\n"
           "slope x CONFIDENCE_SHIFT + shift.\n",
           fit.slope, fit.shift, fit.loss_before, fit.loss_after);
    char_model_free(lm);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = false, real = false, carry = true;
    std::vector<double> weights_list = {0.5, 1.0};
    SearchWeights others;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (strcmp(argv[i], "--real") == 0) {
            real = true;
        } else if (strcmp(argv[i], "--weights") == 0 && i + 1 < argc) {
            weights_list.clear();
            for (char *w = strtok(argv[++i], ","); w; w = strtok(nullptr, ","))
                weights_list.push_back(atof(w));
        } else if (strcmp(argv[i], "--beam") == 0 && i + 1 < argc) {
            others.beam = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--character") == 0 && i + 1 < argc) {
            others.character_in_context = atof(argv[++i]);
        } else if (strcmp(argv[i], "--lines-apart") == 0) {
            carry = false;
        } else {
            fprintf(stderr, "usage: read_stages [--quick] [--real [--weights W,W,...] [--beam N] "
                            "[--character C] [--lines-apart]]\n");
            return 1;
        }
    }
    if (real)
        return real_pages(quick, carry, weights_list.empty() ? std::vector<double>{0.5} : weights_list,
                          others);
    const std::vector<std::pair<const char *, std::string>> fonts = {
        {"song", TT + "arphic-gbsn00lp/gbsn00lp.ttf"},
        {"kai", TT + "arphic-gkai00mp/gkai00mp.ttf"},
        {"hei", TT + "wqy/wqy-zenhei.ttc"}};
    struct Spacing { int size; double pitch, leading; };
    const std::vector<Spacing> spacings = quick
        ? std::vector<Spacing>{{32, 1.0, 1.6}}
        : std::vector<Spacing>{{12, 1.0, 1.6}, {16, 1.0, 1.2}, {24, 1.0, 1.8}, {32, 1.0, 1.6},
                               {32, 1.2, 1.4}, {48, 1.5, 1.8}, {64, 1.0, 1.4}, {120, 1.0, 1.6},
                               {200, 1.0, 1.4}};
    std::vector<Case> cases;
    for (const auto &[name, font] : fonts) {
        for (int style : {1, 2})
            for (const Spacing &s : spacings) {
                cases.push_back({name, font, PageKind::one_column, style, s.size, s.pitch, s.leading});
                if (s.size <= 64)
                    cases.push_back({name, font, PageKind::two_columns, style, s.size, s.pitch,
                                     s.leading});
            }
        if (quick)
            break;
    }
    /* Half-width words and numbers among the characters (each in a cell
     * of its own, as the renderer sets them). */
    for (int style : {1, 2})
        cases.push_back({"song+", fonts[0].second, PageKind::one_column, style, 32, 1.0, 1.6});

    printf("%-5s %-4s %-3s %4s %5s %5s | %5s %5s %5s %4s | %6s %6s | %7s\n", "font", "kind",
           "dir", "size", "pitch", "lead", "truth", "found", "right", "dir", "chars", "errors",
           "seconds");
    long all_lines = 0, all_right = 0, all_chars = 0, all_errors = 0;
    for (const Case &c : cases) {
        ScratchDir dir;
        PageRecipe recipe;
        recipe.font = c.font;
        recipe.size = c.size;
        recipe.pitch = c.pitch;
        recipe.leading = c.leading;
        recipe.style = c.style;
        recipe.skip = 3000;
        if (std::string(c.name).back() == '+') {
            recipe.text = mixed_text(dir.path);
            recipe.skip = 0;
        }
        if (c.size >= 100) {
            recipe.width = 2000;
            recipe.height = 2400;
        }
        TruthPage page = make_page(dir.path, c.kind, recipe);
        if (!page.page)
            return 1;
        auto started = std::chrono::steady_clock::now();
        Layout layout = find_layout(page.page.get());
        std::vector<const Line *> lines = lines_of(layout);
        std::vector<Cuts> cuts;
        for (const Line *line : lines)
            cuts.push_back(find_cuts(*line));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int right = lines_in_place(page, layout);
        bool direction = (layout.direction == Direction::vertical) == (c.style == 2);

        std::vector<std::u32string> truth = truth_lines(page);
        Classify classify = each_alone(oracle(page.glyphs));
        long chars = 0, errors = 0;
        for (size_t k = 0; k < std::max(truth.size(), lines.size()); k++) {
            std::u32string read, want = k < truth.size() ? truth[k] : U"";
            if (k < lines.size())
                read = without_spaces(read_line(*lines[k], cuts[k], classify).text);
            chars += (long)want.size();
            errors += edit_distance(read, want);
        }
        printf("%-5s %-4s %-3s %4d %5.1f %5.1f | %5d %5zu %5d %4s | %6ld %6ld | %7.3f\n",
               c.name, c.kind == PageKind::one_column ? "one" : "two", c.style == 1 ? "h" : "v",
               c.size, c.pitch, c.leading, page.lines, lines.size(), right,
               direction ? "ok" : "BAD", chars, errors, seconds);
        fflush(stdout);
        all_lines += page.lines;
        all_right += right;
        all_chars += chars;
        all_errors += errors;
    }
    printf("lines in place %ld of %ld; oracle reading %ld errors in %ld characters (%.3f %%)\n",
           all_right, all_lines, all_errors, all_chars,
           all_chars ? 100.0 * (double)all_errors / (double)all_chars : 0.0);
    return 0;
}
