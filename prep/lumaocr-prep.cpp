/*
 * lumaocr-prep - brings a scanned page into the form that lumaocr reads
 * well: an uncompressed 1-bit TIFF, upright, characters about 34 pixels
 * high, lines close together and characters standing apart.
 *
 *   lumaocr-prep IN OUT.tif [options]
 *
 *   --style 1|2        1 horizontal lines, 2 vertical columns (1)
 *   --height PX        height of a text line's ink after scaling (34)
 *   --line-pitch F     line pitch to bring wider line spacing down to, in
 *                      line heights; 0 keeps the spacing (1.35)
 *   --char-pitch F     character pitch to widen a solid-set line to, in
 *                      line heights; 0 keeps the spacing (1.5)
 *   --binarise METHOD  normalised, sauvola or global (normalised)
 *   --explain          print what was measured and done
 *
 * IN is any image Leptonica reads (TIFF of any compression, PNG, JPEG,
 * PNM, BMP, GIF, WebP ...); only the first image of a file is used.  The
 * run:
 *   1. grey: colour becomes luminance, a colour map its grey values;
 *      style 2 turns the page a quarter turn anticlockwise, so that the
 *      columns lie as lines, and turns the result back at the end;
 *   2. measure: the paper is levelled (Leptonica's background
 *      normalisation) and the page binarised; the skew of its lines is
 *      found and kept when turning by it makes the lines thinner; the text
 *      lines of the upright page are the runs of inked rows, and their
 *      median height is the size;
 *   3. turn the levelled grey page upright, scale it (with sharpening) so
 *      that the lines come out --height high, and binarise it there (one
 *      threshold on the levelled page by default);
 *   4. lay out: runs of blank rows between lines are cut down so that the
 *      line pitch is at most --line-pitch line heights; on lines that stand
 *      on a regular grid of characters closer than --char-pitch, blank
 *      columns are added at the blank columns nearest the grid's cell
 *      bounds; margins are cut to one line height;
 *   5. write OUT as an uncompressed 1-bit TIFF through a temporary file
 *      beside it, renamed into place when complete.
 *
 * Every failure prints one line and ends the run with status -1 (255):
 * an input that cannot be read or is no image, a page of one grey level
 * (empty), a page with no text lines, an output that cannot be written.
 * OUT is then left as it was.
 *
 * Notes
 *  1. Ink is only ever moved, never changed: after the final binarisation
 *     the layout step copies whole runs of rows and columns and leaves out
 *     or adds only rows and columns without ink (specks of at most 2 x 2
 *     pixels are removed first, so that they neither hold lines together
 *     nor pass for text).
 *  2. The line height is the height of the inked rows of a line: for type
 *     set by em size S it is about 0.95 S.  The default 34 is a little
 *     larger than the type lumaocr's reference glyphs are drawn from, yet
 *     it reads better (note 5) and stays within the 24 to 36 px that
 *     lumaocr's layout analysis handles.
 *  3. lumaocr smooths the column profile of a line over three fifths of
 *     the line pitch: lines far apart wash out the gaps between characters
 *     set solid, which is why wide line spacing is cut and solid-set lines
 *     are widened.  Blank rows inside a line (between the strokes of a
 *     character such as "二") are never cut: runs of inked rows that fit
 *     within 1.25 line heights together count as one line.
 *  4. The character grid is found per page: the pitch that best aligns the
 *     left edges of the inked column runs of all lines, each line with its
 *     own phase.  A page whose edges do not follow a grid is left as it
 *     is, and a cell bound with no blank column near it gets no space.
 *  5. The defaults were chosen on bench/prep's scan-like pages (solid-set
 *     type of 42 to 56 px under leading of 1.6 to 1.8 em, skewed, lit
 *     unevenly, five typefaces); the figures are the mean CER of prep +
 *     lumaocr over its 20 pages, and they move with the reference data.
 *     With the first reference data: lines 27 /
 *     30 / 33 / 36 px high 0.196 / 0.140 / 0.138 / 0.190; no spacing
 *     changes 0.346, lines only 0.184, characters widened to 1.15 / 1.25 /
 *     1.4 / 1.6 line heights 0.145 / 0.140 / 0.128 / 0.122; line pitch 1.25
 *     / 1.35 / 1.5 about the same; one global threshold 0.364, the
 *     normalised page at 130 / 140 / 150 / 165 0.63 / 0.116 / 0.125 / 0.197,
 *     Sauvola with k 0.25 / 0.30 / 0.34 / 0.37 / 0.42 0.150 / 0.122 /
 *     0.128 / 0.180 / 0.277; scaling without sharpening 0.223, with
 *     sharpening 0.4 / 0.6 / 0.8 0.119 / 0.116 / 0.115.  With the
 *     later font data the levelled page at 140 reads better than Sauvola
 *     (0.048 against 0.052) and costs a quarter less time, so it is the
 *     default; Sauvola stays for print whose contrast varies across the
 *     page.  With reference glyphs that keep thin strokes, more ink pays:
 *     the levelled page at 140 / 145 / 150 / 155 / 160 0.031 / 0.025 /
 *     0.019 / 0.020 / 0.020 (lines 30 px, characters 1.4); then lines 30 /
 *     32 / 34 / 36 / 38 px high 0.019 / 0.021 / 0.017 / 0.017 / 0.016;
 *     then (34 px) characters widened to 1.3 / 1.4 / 1.5 / 1.6 line
 *     heights 0.023 / 0.017 / 0.015 / 0.014, line pitch 1.25 / 1.35 / 1.5
 *     0.016 / 0.017 / 0.020, sharpening 0.3 / 0.6 / 0.9 (30 px) 0.021 /
 *     0.019 / 0.019.  So 150, 34 px and 1.5: 0.015 where 140, 30 px and
 *     1.4 read 0.031; Sauvola there 0.021.
 *  6. Time: once lumaocr read a page in about 0.1 s, preparing one took
 *     longer (0.12 s CPU a page, mean over the same pages).  Turning by
 *     shears instead of area mapping, sharpening over a 3 x 3 instead of a
 *     5 x 5 window, measuring the lines without removing specks first (a
 *     speck never makes a line) and keeping freed page images' memory
 *     brought it to the time lumaocr takes, for a mean CER of 0.0135
 *     against 0.0131.
 */
#include <leptonica/allheaders.h>

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "scan.h"

namespace {

const char *const usage =
    "usage: lumaocr-prep IN OUT.tif [--style 1|2] [--height PX] [--line-pitch F] "
    "[--char-pitch F] [--binarise normalised|sauvola|global] [--explain]\n";

enum Binarise { NORMALISED, SAUVOLA, GLOBAL };
enum { PAPER = 200 };       /* grey level of the flattened paper */
const char *const binarise_names[] = {"normalised", "sauvola", "global"};

struct Options {
    const char *in = nullptr;
    const char *out = nullptr;
    int style = 1;
    int height = 34;
    double line_pitch = 1.35;
    double char_pitch = 1.5;
    Binarise binarise = NORMALISED;
    bool explain = false;
};

/* A run of rows (or columns) [start, end). */
struct Run {
    int start, end;
};

/* What the run measured and did, for --explain. */
struct Report {
    int width = 0, height = 0, depth = 0;
    float skew = 0, confidence = 0;
    bool turned = false;
    int line_height = 0;        /* measured, source pixels */
    double line_pitch = 0;      /* measured, source pixels */
    double scale = 1;
    int threshold = 0;          /* global level, when one was used */
    int lines = 0;
    int gap_before = 0, gap_after = 0;    /* median blank rows between lines */
    double char_pitch = 0;      /* found grid pitch, output pixels; 0 none */
    double regularity = 0;
    int widened = 0, bounds = 0, added = 0;
    int out_width = 0, out_height = 0;
};

/* ---- Command line ------------------------------------------------------ */

double number_in(const char *name, const char *word, double low, double high)
{
    char *end;
    errno = 0;
    double value = strtod(word, &end);
    if (end == word || *end != '\0' || errno != 0 || !(value >= low && value <= high))
        fail("lumaocr-prep: %s wants a number from %g to %g, not '%s'\n", name, low, high, word);
    return value;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || name == "--") {
            files.push_back(argv[i]);
            continue;
        }
        if (name == "--explain") {
            o.explain = true;
            continue;
        }
        if (i + 1 >= argc)
            fail("lumaocr-prep: %s wants a value\n", name.c_str());
        const char *value = argv[++i];
        if (name == "--style") {
            if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0)
                fail("lumaocr-prep: --style is 1 (horizontal) or 2 (vertical), not '%s'\n", value);
            o.style = value[0] - '0';
        } else if (name == "--height") {
            o.height = (int)number_in("--height", value, 12, 100);
        } else if (name == "--line-pitch") {
            o.line_pitch = number_in("--line-pitch", value, 0, 10);
        } else if (name == "--char-pitch") {
            o.char_pitch = number_in("--char-pitch", value, 0, 10);
        } else if (name == "--binarise") {
            int k = 0;
            while (k < 3 && strcmp(value, binarise_names[k]) != 0)
                k++;
            if (k == 3)
                fail("lumaocr-prep: --binarise is normalised, sauvola or global, not '%s'\n",
                     value);
            o.binarise = (Binarise)k;
        } else {
            fail("lumaocr-prep: unknown option %s\n", name.c_str());
        }
    }
    if (files.size() != 2)
        fail("%s", usage);
    o.in = files[0];
    o.out = files[1];
    return o;
}

/* ---- Reading ----------------------------------------------------------- */

/* pixRead with the codecs' own complaints about a damaged file kept off
 * the error stream: the run says in one line of its own what went wrong. */
PIX *read_quietly(const char *path)
{
    fflush(stderr);
    int saved = dup(2), null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, 2);
    PIX *pix = pixRead(path);
    if (saved >= 0 && null >= 0) {
        fflush(stderr);
        dup2(saved, 2);
    }
    if (saved >= 0)
        close(saved);
    if (null >= 0)
        close(null);
    return pix;
}

/* The first image of the file as 8-bit grey. */
PIX *read_gray(const char *path, Report *report)
{
    FILE *probe = fopen(path, "rb");
    if (!probe)
        fail("lumaocr-prep: cannot open %s: %s\n", path, strerror(errno));
    fclose(probe);
    PIX *pix = read_quietly(path);
    if (!pix)
        fail("lumaocr-prep: %s is not an image that can be read\n", path);
    pixGetDimensions(pix, &report->width, &report->height, &report->depth);
    if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        /* Transparent parts are paper. */
        PIX *opaque = pixAlphaBlendUniform(pix, 0xffffff00);
        pixDestroy(&pix);
        pix = opaque;
        if (!pix)
            fail("lumaocr-prep: %s has a pixel form that cannot be made grey\n", path);
    }
    PIX *gray = pixGetDepth(pix) == 32 ? pixConvertRGBToLuminance(pix) : pixConvertTo8(pix, 0);
    pixDestroy(&pix);
    if (!gray)
        fail("lumaocr-prep: %s has a pixel form that cannot be made grey\n", path);
    return gray;
}

/* An empty page has one grey level, give or take a few stray pixels and
 * some sensor noise. */
bool is_empty(PIX *gray)
{
    int factor = std::max(1, pixGetWidth(gray) / 600);
    l_uint32 dark = 0, light = 0;
    pixGetRankValue(gray, factor, 0.001f, &dark);
    pixGetRankValue(gray, factor, 0.999f, &light);
    return (int)light - (int)dark < 24;
}

/* ---- Binarisation ------------------------------------------------------ */

/* The paper brought to one grey level (PAPER) tile by tile, so that uneven
 * lighting and shadows no longer shift the contrast; the page as it is for
 * the global method. */
PIX *flatten(PIX *gray, Binarise method)
{
    if (method == GLOBAL)
        return pixClone(gray);
    return pixBackgroundNorm(gray, nullptr, nullptr, 10, 15, 100, 50, PAPER, 2, 1);
}

/* The level that separates ink from paper on the flattened page: fixed
 * well below the paper level, or for the global method halfway between
 * the page's darkest and lightest levels. */
int ink_level(PIX *flat, Binarise method)
{
    if (method != GLOBAL)
        return 150;
    int factor = std::max(1, pixGetWidth(flat) / 600);
    l_uint32 dark = 0, light = 0;
    pixGetRankValue(flat, factor, 0.01f, &dark);
    pixGetRankValue(flat, factor, 0.99f, &light);
    return (int)(dark + light + 1) / 2;
}

/* The flattened page binarised at its final size: the one level of
 * ink_level, or Sauvola over a window of about a line height (it follows
 * print whose contrast varies across the page). */
PIX *binarise(PIX *flat, Binarise method, int line_height, int *threshold)
{
    int half = std::max(7, line_height / 2);
    int w = pixGetWidth(flat), h = pixGetHeight(flat);
    *threshold = 0;
    if (method == SAUVOLA && w >= 2 * half + 3 && h >= 2 * half + 3) {
        PIX *bin = nullptr;
        if (pixSauvolaBinarizeTiled(flat, half, 0.34f, 1, 1, nullptr, &bin) != 0)
            return nullptr;
        return bin;
    }
    *threshold = ink_level(flat, method);
    return pixThresholdToBinary(flat, *threshold);
}

/* Specks of at most 2 x 2 pixels go. */
PIX *despeckle(PIX *bin)
{
    return pixSelectBySize(bin, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr);
}

/* ---- Measuring lines --------------------------------------------------- */

int median(std::vector<int> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

/* Runs of positive counts. */
std::vector<Run> inked_runs(const std::vector<int> &counts)
{
    std::vector<Run> runs;
    int n = (int)counts.size();
    for (int i = 0; i < n;) {
        if (counts[i] == 0) {
            i++;
            continue;
        }
        int start = i;
        while (i < n && counts[i] > 0)
            i++;
        runs.push_back({start, i});
    }
    return runs;
}

/* The counts of a Leptonica number array, which it releases. */
std::vector<int> counts_of(NUMA *na)
{
    std::vector<int> counts(na ? numaGetCount(na) : 0);
    for (size_t i = 0; i < counts.size(); i++)
        numaGetIValue(na, (int)i, &counts[i]);
    numaDestroy(&na);
    return counts;
}

std::vector<int> row_counts(PIX *bin) { return counts_of(pixCountPixelsByRow(bin, nullptr)); }

/* Inked pixels of each column within rows [top, bottom). */
std::vector<int> column_counts(PIX *bin, int top, int bottom)
{
    BOX *box = boxCreate(0, top, pixGetWidth(bin), bottom - top);
    PIX *strip = pixClipRectangle(bin, box, nullptr);
    boxDestroy(&box);
    std::vector<int> counts = counts_of(pixCountPixelsByColumn(strip));
    pixDestroy(&strip);
    return counts;
}

/* Text lines: runs of inked rows, a run joined to the line above when the
 * two together are at most 1.25 times the typical run height (blank rows
 * inside a character).  *height gets the median line height. */
std::vector<Run> text_lines(PIX *bin, int *height)
{
    std::vector<Run> runs = inked_runs(row_counts(bin));
    std::vector<int> heights;
    for (const Run &r : runs)
        heights.push_back(r.end - r.start);
    int typical = median(heights);
    std::vector<Run> lines;
    for (const Run &r : runs) {
        if (!lines.empty() && (r.end - lines.back().start) * 4 <= typical * 5)
            lines.back().end = r.end;
        else
            lines.push_back(r);
    }
    heights.clear();
    for (const Run &l : lines)
        heights.push_back(l.end - l.start);
    *height = median(heights);
    return lines;
}

/* Median distance from one line's start to the next one's. */
double line_pitch_of(const std::vector<Run> &lines)
{
    std::vector<int> steps;
    for (size_t i = 1; i < lines.size(); i++)
        steps.push_back(lines[i].start - lines[i - 1].start);
    return median(steps);
}

/* ---- Skew and size ------------------------------------------------------ */

/* The skew of the binarised page, when turning by it makes the text lines
 * thinner (then *bin is replaced by its turned copy), else 0.  Leptonica's
 * confidence runs low on small or sparse pages whose angle is right all
 * the same; the line height tells a true angle from a false one. */
float upright_angle(PIX **bin, Report *report)
{
    float angle = 0, confidence = 0;
    if (pixFindSkew(*bin, &angle, &confidence) != 0)
        return 0;
    report->skew = angle;
    report->confidence = confidence;
    if (fabsf(angle) < 0.05f)
        return 0;
    float radians = (float)(angle * M_PI / 180.0);
    int w = pixGetWidth(*bin), h = pixGetHeight(*bin);
    PIX *turned = pixRotate(*bin, radians, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, w, h);
    if (!turned)
        return 0;
    int before = 0, after = 0;
    text_lines(*bin, &before);
    text_lines(turned, &after);
    if (after >= before) {
        pixDestroy(&turned);
        return 0;
    }
    pixDestroy(bin);
    *bin = turned;
    report->turned = true;
    return radians;
}

/* Measure the flattened page on a binarised copy: the skew, then the
 * height and pitch of the lines of the upright page.  Returns the angle to
 * turn by (radians).  Specks stay: they are too small to make a line. */
float measure(PIX *flat, Binarise method, const char *path, Report *report)
{
    PIX *clean = pixThresholdToBinary(flat, ink_level(flat, method));
    if (!clean)
        fail("lumaocr-prep: cannot binarise %s\n", path);
    float radians = upright_angle(&clean, report);
    std::vector<Run> lines = text_lines(clean, &report->line_height);
    report->line_pitch = line_pitch_of(lines);
    int height = pixGetHeight(clean);
    pixDestroy(&clean);
    if (lines.empty() || report->line_height < 8 || report->line_height * 3 > height)
        fail("lumaocr-prep: found no text lines on %s\n", path);
    return radians;
}

/* The flattened page turned upright, then scaled by `scale` (left as it
 * is within 2 %).  Turning comes first: turning the smaller page blurs
 * thin strokes away. */
PIX *upright_at_size(PIX *flat, double scale, float radians, const char *path)
{
    int w = pixGetWidth(flat), h = pixGetHeight(flat);
    PIX *turned = radians != 0
        ? pixRotate(flat, radians, L_ROTATE_SHEAR, L_BRING_IN_WHITE, w, h)
        : pixClone(flat);
    if (!turned)
        fail("lumaocr-prep: cannot turn %s upright\n", path);
    /* Sharpening keeps thin strokes dark enough to survive the threshold
     * (without it the benchmark's CER rises by half). */
    PIX *scaled = fabs(scale - 1) > 0.02
        ? pixScaleGeneral(turned, (float)scale, (float)scale, 0.6f, 1)
        : pixClone(turned);
    pixDestroy(&turned);
    if (!scaled)
        fail("lumaocr-prep: cannot scale %s\n", path);
    return scaled;
}

/* ---- Character grid ---------------------------------------------------- */

/* Left edges of the inked column runs of a line. */
std::vector<int> run_starts(const std::vector<int> &columns)
{
    std::vector<int> starts;
    for (const Run &r : inked_runs(columns))
        starts.push_back(r.start);
    return starts;
}

/* How well the edges follow a grid of the pitch: |sum of e^(2 pi i s / p)|. */
std::complex<double> alignment(const std::vector<int> &starts, double pitch)
{
    std::complex<double> sum = 0;
    for (int s : starts)
        sum += std::polar(1.0, 2 * M_PI * s / pitch);
    return sum;
}

/* Sum over the lines of how well each line's edges follow the pitch. */
double grid_score(const std::vector<std::vector<int>> &starts, double pitch)
{
    double score = 0;
    for (const auto &s : starts)
        score += std::abs(alignment(s, pitch));
    return score;
}

/* The pitch between 0.8 and 1.6 line heights that aligns the edges of all
 * lines best, each line with its own phase; *regularity is the aligned
 * share (1 for a perfect grid, near 0 for none).  The peak is about
 * pitch / (characters a line) wide, so a search in steps of a quarter
 * pixel finds it and steps of 0.02 px around the best step place it. */
double grid_pitch(const std::vector<std::vector<int>> &starts, int height, double *regularity)
{
    double best = 0.8 * height, best_score = -1;
    for (double pitch = 0.8 * height; pitch <= 1.6 * height; pitch += 0.25) {
        double score = grid_score(starts, pitch);
        if (score > best_score) {
            best_score = score;
            best = pitch;
        }
    }
    double coarse = best;
    for (double pitch = coarse - 0.24; pitch <= coarse + 0.24; pitch += 0.02) {
        double score = grid_score(starts, pitch);
        if (score > best_score) {
            best_score = score;
            best = pitch;
        }
    }
    size_t total = 0;
    for (const auto &s : starts)
        total += s.size();
    *regularity = total ? best_score / (double)total : 0;
    return best;
}

/* Columns after which blank space is added in one line: for each cell
 * bound of the grid, the blank column nearest to it (a bound lies just
 * left of a cell's first inked column), within a third of a pitch. */
std::vector<int> cell_bounds(const std::vector<int> &columns, const std::vector<int> &starts,
                             double pitch, int *bounds)
{
    std::vector<int> cuts;
    if (starts.empty())
        return cuts;
    double phase = std::arg(alignment(starts, pitch)) / (2 * M_PI) * pitch;
    int first = starts.front(), last = (int)columns.size() - 1;
    while (last > 0 && columns[last] == 0)
        last--;
    double k0 = ceil((first + 0.5 * pitch - phase) / pitch);
    for (double k = k0;; k++) {
        double bound = phase + k * pitch - 1;
        if (bound >= last)
            break;
        (*bounds)++;
        int reach = (int)(pitch / 3), found = -1;
        for (int d = 0; d <= reach && found < 0; d++) {
            for (int c : {(int)lround(bound) - d, (int)lround(bound) + d})
                if (c >= 0 && c <= last && columns[c] == 0 && found < 0)
                    found = c;
        }
        if (found >= 0 && (cuts.empty() || found > cuts.back() + pitch / 2))
            cuts.push_back(found);
    }
    return cuts;
}

/* ---- Layout ------------------------------------------------------------ */

/* One line of the output: the source rows, the source columns after
 * which blank columns go in, and the blank rows above it. */
struct Placed {
    Run rows;
    std::vector<int> cuts;
    int gap;
};

/* Copy source columns [left, right) of a line's rows into the output at
 * (out_x, out_y), with `added` blank columns after each cut column. */
void copy_line(PIX *out, PIX *bin, const Placed &line, int left, int right, int added,
               int out_x, int out_y)
{
    int h = line.rows.end - line.rows.start, x = left, dx = out_x;
    for (size_t k = 0; k <= line.cuts.size(); k++) {
        int end = k < line.cuts.size() ? line.cuts[k] + 1 : right;
        if (end > x)
            pixRasterop(out, dx, out_y, end - x, h, PIX_SRC, bin, x, line.rows.start);
        dx += end - x + (k < line.cuts.size() ? added : 0);
        x = end;
    }
}

/* The page rebuilt from its lines, with margins of `margin` pixels. */
PIX *rebuild(PIX *bin, const std::vector<Placed> &lines, int margin, int added)
{
    std::vector<Run> inked = inked_runs(column_counts(bin, 0, pixGetHeight(bin)));
    int left = inked.front().start, right = inked.back().end;
    int width = 0, height = 2 * margin;
    for (const Placed &l : lines) {
        height += l.gap + l.rows.end - l.rows.start;
        width = std::max(width, right - left + (int)l.cuts.size() * added);
    }
    PIX *out = pixCreate(width + 2 * margin, height, 1);
    int y = margin;
    for (const Placed &l : lines) {
        y += l.gap;
        copy_line(out, bin, l, left, right, added, margin, y);
        y += l.rows.end - l.rows.start;
    }
    return out;
}

/* Lay the binarised page out anew: cut the white space between lines,
 * widen solid-set lines on a character grid. */
PIX *lay_out(PIX *bin, const Options &o, Report *report)
{
    int height;
    std::vector<Run> lines = text_lines(bin, &height);
    report->lines = (int)lines.size();

    std::vector<std::vector<int>> columns, starts;
    for (const Run &l : lines) {
        columns.push_back(column_counts(bin, l.start, l.end));
        starts.push_back(run_starts(columns.back()));
    }

    /* Cells are widened only on a clear grid of characters set closer than
     * wanted. */
    int added = 0;
    double regularity = 0;
    double pitch = grid_pitch(starts, height, &regularity);
    report->regularity = regularity;
    if (regularity >= 0.5) {
        report->char_pitch = pitch;
        if (o.char_pitch > 0 && pitch < o.char_pitch * height - 1)
            added = (int)lround(o.char_pitch * height - pitch);
    }

    int gap_limit = o.line_pitch > 0 ? std::max(2, (int)lround((o.line_pitch - 1) * height)) : -1;
    std::vector<Placed> placed;
    std::vector<int> before, after;
    for (size_t i = 0; i < lines.size(); i++) {
        Placed p{lines[i], {}, 0};
        if (i > 0) {
            int gap = lines[i].start - lines[i - 1].end;
            p.gap = gap_limit >= 0 ? std::min(gap, gap_limit) : gap;
            before.push_back(gap);
            after.push_back(p.gap);
        }
        if (added > 0) {
            p.cuts = cell_bounds(columns[i], starts[i], pitch, &report->bounds);
            report->widened += (int)p.cuts.size();
        }
        placed.push_back(p);
    }
    report->gap_before = median(before);
    report->gap_after = median(after);
    report->added = added;
    return rebuild(bin, placed, height, added);
}

/* ---- Writing ----------------------------------------------------------- */

/* Uncompressed TIFF through a temporary file beside the output. */
void write_page(PIX *page, const char *path)
{
    std::string temporary = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        fail("lumaocr-prep: cannot write beside %s: %s\n", path, strerror(errno));
    close(fd);
    if (pixWrite(temporary.c_str(), page, IFF_TIFF) != 0) {
        unlink(temporary.c_str());
        fail("lumaocr-prep: cannot write %s\n", path);
    }
    if (rename(temporary.c_str(), path) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        fail("lumaocr-prep: cannot write %s: %s\n", path, strerror(error));
    }
}

void explain(const Options &o, const Report &r)
{
    if (r.depth == 32)
        printf("lumaocr-prep: %s, %d x %d, colour\n", o.in, r.width, r.height);
    else
        printf("lumaocr-prep: %s, %d x %d, %d bit%s\n", o.in, r.width, r.height, r.depth,
               r.depth == 1 ? "" : "s");
    printf("  skew %.2f degrees (confidence %.1f), %s\n", r.skew, r.confidence,
           r.turned ? "turned upright" : "left as it is");
    printf("  lines %d px high, %.0f px apart (%.2f line heights)\n", r.line_height,
           r.line_pitch, r.line_height ? r.line_pitch / r.line_height : 0);
    printf("  scale %.3f, to lines %d px high\n", r.scale, o.height);
    if (r.threshold)
        printf("  binarised: %s, threshold %d\n", binarise_names[o.binarise], r.threshold);
    else
        printf("  binarised: %s, window %d px\n", binarise_names[o.binarise],
               2 * std::max(7, o.height / 2) + 1);
    printf("  %d lines, blank rows between them %d -> %d\n", r.lines, r.gap_before,
           r.gap_after);
    if (r.added > 0)
        printf("  character grid %.1f px (regularity %.2f), %d px added at %d of %d cell bounds\n",
               r.char_pitch, r.regularity, r.added, r.widened, r.bounds);
    else if (r.char_pitch > 0)
        printf("  character grid %.1f px (regularity %.2f), wide enough as it is\n", r.char_pitch,
               r.regularity);
    else
        printf("  no character grid (regularity %.2f), spacing left as it is\n", r.regularity);
    printf("  wrote %s, %d x %d, 1 bit, uncompressed\n", o.out, r.out_width, r.out_height);
}

}  // namespace

int main(int argc, char **argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    /* The steps make and drop whole-page images one after another: keep
     * their memory for the next one instead of handing it back to the
     * system and taking it anew, page fault after page fault. */
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Options o = parse_options(argc, argv);
    Report report;

    /* Grey, with vertical columns laid as lines. */
    PIX *gray = read_gray(o.in, &report);
    if (o.style == 2) {
        PIX *turned = pixRotate90(gray, -1);
        pixDestroy(&gray);
        gray = turned;
    }
    if (is_empty(gray))
        fail("lumaocr-prep: %s is an empty page\n", o.in);

    /* Measure, then scale, turn upright and binarise at the final size. */
    PIX *flat = flatten(gray, o.binarise);
    pixDestroy(&gray);
    if (!flat)
        fail("lumaocr-prep: cannot binarise %s\n", o.in);
    float radians = measure(flat, o.binarise, o.in, &report);
    report.scale = (double)o.height / report.line_height;
    PIX *upright = upright_at_size(flat, report.scale, radians, o.in);
    pixDestroy(&flat);
    flat = upright;
    PIX *bin = binarise(flat, o.binarise, o.height, &report.threshold);
    pixDestroy(&flat);
    PIX *clean = bin ? despeckle(bin) : nullptr;
    pixDestroy(&bin);
    if (!clean)
        fail("lumaocr-prep: cannot binarise %s\n", o.in);
    int inked = 0;
    pixCountPixels(clean, &inked, nullptr);
    if (inked == 0)
        fail("lumaocr-prep: found no text lines on %s\n", o.in);

    /* Lay out anew, turn back, write. */
    PIX *page = lay_out(clean, o, &report);
    pixDestroy(&clean);
    if (o.style == 2) {
        PIX *back = pixRotate90(page, 1);
        pixDestroy(&page);
        page = back;
    }
    report.out_width = pixGetWidth(page);
    report.out_height = pixGetHeight(page);
    write_page(page, o.out);
    pixDestroy(&page);
    if (o.explain)
        explain(o, report);
    return 0;
}
