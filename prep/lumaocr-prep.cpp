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
 *      median height is the size; lone pixels of ink are painted out, and
 *      a page whose text lies in pieces is written binarised as it came;
 *   3. turn the levelled grey page upright, scale it (with sharpening) so
 *      that the lines come out --height high, and binarise it there (one
 *      threshold on the levelled page by default); a 1-bit upright page
 *      already at the size lumaocr is made for, whose strokes are whole
 *      and neither hairlines nor bold, keeps its size and its ink;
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
 * (empty), a page with no text, an output that cannot be written.  OUT is
 * then left as it was.
 *
 * The reading, levelling, binarising, cleaning (specks, dark borders,
 * blobs), deskewing and measuring are the page stage of readlib
 * (readlib/page.cpp); this program adds what is lumaocr's: the scale of
 * its reference glyphs and the spacing its layout analysis wants.
 *
 * Notes
 *  1. Ink is only ever moved, never changed, once the page is binarised
 *     and cleaned: the layout step copies whole runs of rows and columns
 *     and leaves out or adds only rows and columns without ink, and the
 *     ink that no line reaches (dust between lines).
 *  2. The line height is the height of the inked rows of a line: for type
 *     set by em size S it is about 0.95 S.
 *  3. lumaocr smooths the column profile of a line over three fifths of
 *     the line pitch: lines far apart wash out the gaps between characters
 *     set solid, which is why wide line spacing is cut and solid-set lines
 *     are widened.
 *  4. The character grid is found per page: the pitch that best aligns the
 *     left edges of the inked column runs of all lines, each line with its
 *     own phase.  A page whose edges do not follow a grid is left as it
 *     is, and a cell bound with no blank column near it gets no space.
 *  5. The figures beside the constants are the mean CER of prep + lumaocr
 *     over bench/prep's scan-like pages (solid-set type of 42 to 56 px
 *     under leading of 1.6 to 1.8 em, skewed, lit unevenly, five
 *     typefaces); they move with the reference data.
 */
#include <leptonica/allheaders.h>

#include <errno.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "read.h"
#include "scan.h"

namespace {

const char *const usage =
    "usage: lumaocr-prep IN OUT.tif [--style 1|2] [--height PX] [--line-pitch F] "
    "[--char-pitch F] [--binarise normalised|sauvola|global] [--explain]\n";

const char *const binarise_names[] = {"normalised", "sauvola", "global"};

/* Height of a text line's ink after scaling: a little larger than the type
 * lumaocr's reference glyphs are drawn from, yet it reads better, and
 * within the 24 to 36 px that lumaocr's layout analysis handles.  Lines
 * 30 / 32 / 34 / 36 / 38 px high 0.019 / 0.021 / 0.017 / 0.017 / 0.016
 * (36 and up split lines of some pages in lumaocr).  Even 1-bit pages
 * already 27 to 36 px high read better scaled: left at their size, the
 * clean pages of bench/prep's degraded set read 0.038 / 0.033 (across /
 * down) against 0.027 / 0.028; but see NATIVE_LOW for the type that
 * does not. */
const int HEIGHT = 34;

/* Line pitch that wider spacing is cut down to, in line heights: 1.25 /
 * 1.35 / 1.5 0.016 / 0.017 / 0.020; no spacing change at all 0.346.
 * Columns (--style 2) keep more: where strokes break, lumaocr cuts
 * columns set close lengthwise.  On the vertical pages of bench/prep's
 * degraded set (clean / speckled / broken / border), 1.35 0.034 / 0.033 /
 * 0.760 / 0.300, 1.5 0.033 / 0.032 / 0.330 / 0.124, 1.7 0.059 / 0.058 /
 * 0.327 / 0.123, none 0.049 / 0.047 / 0.334 / 0.142; on the horizontal
 * ones 1.5 reads no better than 1.35. */
const double LINE_PITCH = 1.35;
const double COLUMN_PITCH = 1.5;

/* Character pitch that solid-set lines are widened to, in line heights:
 * 1.3 / 1.4 / 1.5 / 1.6 0.023 / 0.017 / 0.015 / 0.014 (1.6 makes lines
 * that lumaocr takes for wide cells more often on some pages). */
const double CHAR_PITCH = 1.5;

/* A page that comes binarised (1 bit) and is scaled is closed by a brick
 * of LINE_CLOSE pixels across lines (COLUMN_CLOSE down columns) at its
 * final size (a page already at size is left as it is),
 * joining strokes broken at someone else's threshold; a grey page is
 * binarised here, low enough to keep strokes whole (on the scan-like
 * pages, closed by 2 x 2 0.0154 against 0.0131).  On bench/prep's
 * degraded pages, all 1-bit (clean / speckled / broken / border):
 * across, none 0.029 / 0.028 / 0.345 / 0.125, 2 x 2 0.028 / 0.027 / 0.333
 * / 0.118, 3 x 3 0.037 / 0.037 / 0.333 / 0.120; down, none 0.033 / 0.032
 * / 0.330 / 0.124, 2 x 2 0.037 / 0.037 / 0.338 / 0.130, 3 x 3 0.058 /
 * 0.059 / 0.309 / 0.120. */
const int LINE_CLOSE = 2;
const int COLUMN_CLOSE = 0;

/* A 1-bit upright page whose lines are NATIVE_LOW to NATIVE_HIGH px high
 * already, the size of the type lumaocr is made for (30 px, lines 24 to
 * 29 px), keeps its size where the page stage finds its strokes whole and
 * neither hairlines nor bold (PageTarget::native_low): resampled and
 * thickened, type that lumaocr reads well as it is reads a few characters
 * worse (bench/prep's in-domain fangsong pages 0.0009 / 0.0074 alone,
 * 0.0018 / 0.0093 scaled; dusty kai 0.0153 alone, 0.0180 scaled).
 * Such a page is still cleaned and laid out anew.  On bench/prep's
 * in-domain pages (clean / dusty, across and down), always scaled
 * 0.0122 / 0.0169, 0.0205 / 0.0221; so 0.0117 / 0.0153, 0.0199 / 0.0220;
 * its broken and border pages are all scaled as before. */
const int NATIVE_LOW = 24, NATIVE_HIGH = 30;

/* Heap reserved for whole-page images on huge pages (heap_on_huge_pages):
 * a 1700 x 2300 grey page keeps about 40 MB alive at its peak. */
const size_t HUGE_HEAP = 128 << 20;

/* A grid of characters is searched for between these pitches (line
 * heights) and trusted when at least this share of the edges follows it
 * (a page of prose set solid reaches 0.7 to 0.9, ragged text 0.2). */
const double GRID_LOW = 0.8, GRID_HIGH = 1.6;
const double GRID_TRUSTED = 0.5;

struct Options {
    const char *in = nullptr;
    const char *out = nullptr;
    int style = 1;
    int height = HEIGHT;
    double line_pitch = -1;     /* LINE_PITCH, or COLUMN_PITCH for columns */
    double char_pitch = CHAR_PITCH;
    PageBinarise binarise = PAGE_NORMALISED;
    bool explain = false;
};

using Run = PageRun;

/* What the run measured and did, for --explain. */
struct Report {
    PageMeasures page;          /* measured at the source size */
    PageCleaning cleaning;      /* of the page at its final size */
    double scale = 1;
    double hairlines = -1;      /* measured when the page might keep its size */
    double pieces = -1;
    bool native = false;        /* it kept its size */
    int threshold = 0;          /* global level, when one was used */
    int lines = 0;
    int gap_before = 0, gap_after = 0;    /* median blank rows between lines */
    int stray = 0;              /* inked pixels that no line reached */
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
            o.binarise = (PageBinarise)k;
        } else {
            fail("lumaocr-prep: unknown option %s\n", name.c_str());
        }
    }
    if (files.size() != 2)
        fail("%s", usage);
    if (o.line_pitch < 0)
        o.line_pitch = o.style == 2 ? COLUMN_PITCH : LINE_PITCH;
    o.in = files[0];
    o.out = files[1];
    return o;
}

/* ---- Reading ----------------------------------------------------------- */

/* The first image of the file as 8-bit grey, or the run ends saying why. */
Pix *read_grey(const char *path, Report *report)
{
    PageError error;
    Pix *grey = page_read_grey(path, &report->page, &error);
    if (error == PAGE_CANNOT_OPEN)
        fail("lumaocr-prep: cannot open %s: %s\n", path, strerror(errno));
    if (error == PAGE_NOT_AN_IMAGE)
        fail("lumaocr-prep: %s is not an image that can be read\n", path);
    if (error == PAGE_TOO_LARGE)
        fail("lumaocr-prep: %s: %s\n", path, page_error_reason(error, 0).c_str());
    if (!grey)
        fail("lumaocr-prep: %s has a pixel form that cannot be made grey\n", path);
    return grey;
}

/* ---- Character grid ---------------------------------------------------- */

/* Left edges of the inked column runs of a line. */
std::vector<int> run_starts(const std::vector<int> &columns)
{
    std::vector<int> starts;
    for (const Run &r : page_inked_runs(columns))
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

/* The pitch between GRID_LOW and GRID_HIGH line heights that aligns the edges of all
 * lines best, each line with its own phase; *regularity is the aligned
 * share (1 for a perfect grid, near 0 for none).  The peak is about
 * pitch / (characters a line) wide, so a search in steps of a quarter
 * pixel finds it and steps of 0.02 px around the best step place it. */
double grid_pitch(const std::vector<std::vector<int>> &starts, int height, double *regularity)
{
    double best = GRID_LOW * height, best_score = -1;
    for (double pitch = GRID_LOW * height; pitch <= GRID_HIGH * height; pitch += 0.25) {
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

/* The page rebuilt from its lines, columns [left, right) of each, with
 * margins of `margin` pixels. */
PIX *rebuild(PIX *bin, const std::vector<Placed> &lines, int left, int right, int margin,
             int added)
{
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

/* Lay the binarised page, whose text is about text_size high, out anew:
 * cut the white space between lines, widen solid-set lines on a
 * character grid. */
PIX *lay_out(PIX *bin, int text_size, const Options &o, Report *report)
{
    int height;
    std::vector<Run> lines = page_lines(bin, text_size, &height);
    report->lines = (int)lines.size();
    if (lines.empty())
        fail("lumaocr-prep: found no text lines on %s\n", o.in);

    std::vector<std::vector<int>> columns, starts;
    int left = pixGetWidth(bin), right = 0, kept = 0, inked = 0;
    for (const Run &l : lines) {
        columns.push_back(page_column_counts(bin, l.start, l.end));
        starts.push_back(run_starts(columns.back()));
        std::vector<Run> runs = page_inked_runs(columns.back());
        if (!runs.empty()) {
            left = std::min(left, runs.front().start);
            right = std::max(right, runs.back().end);
        }
        for (int c : columns.back())
            kept += c;
    }
    pixCountPixels(bin, &inked, nullptr);
    report->stray = inked - kept;

    /* Cells are widened only on a clear grid of characters set closer than
     * wanted. */
    int added = 0;
    double regularity = 0;
    double pitch = grid_pitch(starts, height, &regularity);
    report->regularity = regularity;
    if (regularity >= GRID_TRUSTED) {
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
    report->gap_before = page_median(before);
    report->gap_after = page_median(after);
    report->added = added;
    return rebuild(bin, placed, left, right, height, added);
}

/* ---- Writing ----------------------------------------------------------- */

/* Uncompressed TIFF through a temporary file beside the output. */
void write_page(PIX *page, const char *path)
{
    OutputFile out;
    std::string error;
    if (!output_open(&out, path, &error))
        fail("lumaocr-prep: %s\n", error.c_str());
    if (pixWriteStream(out.file, page, IFF_TIFF) != 0) {
        output_abandon(&out);
        fail("lumaocr-prep: cannot write %s\n", path);
    }
    if (!output_commit(&out, &error))
        fail("lumaocr-prep: %s\n", error.c_str());
}

void explain(const Options &o, const Report &r)
{
    const PageMeasures &m = r.page;
    if (m.depth == 32)
        printf("lumaocr-prep: %s, %d x %d, colour\n", o.in, m.width, m.height);
    else
        printf("lumaocr-prep: %s, %d x %d, %d bit%s\n", o.in, m.width, m.height, m.depth,
               m.depth == 1 ? "" : "s");
    printf("  text %d px high; left out of the measurement: %d specks (smaller than %d px "
           "both ways), %d dark bands along an edge, %d blobs (solid or picture-sized)\n",
           m.text_size, m.cleaning.specks, m.cleaning.speck_limit, m.cleaning.borders,
           m.cleaning.blobs);
    printf("  skew %.2f degrees (confidence %.1f), %s\n", m.skew, m.confidence,
           m.turned ? "turned upright" : "left as it is");
    printf("  lines %d px high, %.0f px apart (%.2f line heights)\n", m.line_height,
           m.line_pitch, m.line_height ? m.line_pitch / m.line_height : 0);
    if (m.in_pieces) {
        printf("  text in pieces (clusters %d px in lines %d px): left at its size and "
               "spacing, only binarised\n", m.text_size, m.line_height);
        printf("  wrote %s, %d x %d, 1 bit, uncompressed\n", o.out, r.out_width, r.out_height);
        return;
    }
    if (r.native)
        printf("  left at its size: 1 bit, upright, lines %d to %d px high, strokes whole "
               "(%.2f of the ink runs 1 px long, %.3f of the ink in pieces)\n", NATIVE_LOW,
               NATIVE_HIGH, r.hairlines, r.pieces);
    else if (r.hairlines >= 0)
        printf("  scale %.3f, to lines %d px high (%.2f of the ink runs 1 px long, %.2f of "
               "the ink in pieces)\n", r.scale, o.height, r.hairlines, r.pieces);
    else
        printf("  scale %.3f, to lines %d px high\n", r.scale, o.height);
    if (r.threshold)
        printf("  binarised: %s, threshold %d\n", binarise_names[o.binarise], r.threshold);
    else
        printf("  binarised: %s, window %d px\n", binarise_names[o.binarise],
               page_sauvola_window(o.height));
    printf("  removed: %d specks (smaller than %d px both ways), %d dark bands along an edge, "
           "%d blobs, %d pixels of ink between lines; %d of the specks lone pixels, taken out "
           "before scaling\n",
           m.lone + r.cleaning.specks, r.cleaning.speck_limit, r.cleaning.borders,
           r.cleaning.blobs, r.stray, m.lone);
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

/* A page whose text lies in pieces (strokes broken beyond joining) is
 * read better as it came than scaled and laid out anew: the levelled page
 * binarised at its own size (by the page stage), turned back, written. */
int write_as_it_is(PIX *page, const Options &o, Report *report)
{
    if (page && o.style == 2) {
        PIX *back = pixRotate90(page, 1);
        pixDestroy(&page);
        page = back;
    }
    if (!page)
        fail("lumaocr-prep: cannot binarise %s\n", o.in);
    report->out_width = pixGetWidth(page);
    report->out_height = pixGetHeight(page);
    write_page(page, o.out);
    pixDestroy(&page);
    if (o.explain)
        explain(o, *report);
    return 0;
}

/* Back the first HUGE_HEAP bytes of the heap with huge pages where the
 * system gives them on request: a new whole-page image then costs a fault
 * a 2 MB page instead of one a 4 KB page, and faults took a quarter of the
 * run (8200 of them on a 1700 x 2300 page).  The block is taken and given
 * back untouched; the heap keeps it (M_TRIM_THRESHOLD) for the images. */
void heap_on_huge_pages()
{
    const size_t huge = 2 << 20;
    char *block = (char *)malloc(HUGE_HEAP);
    if (!block)
        return;
    uintptr_t start = ((uintptr_t)block + huge - 1) & ~(uintptr_t)(huge - 1);
    uintptr_t end = ((uintptr_t)block + HUGE_HEAP) & ~(uintptr_t)(huge - 1);
    if (end > start)
        madvise((void *)start, end - start, MADV_HUGEPAGE);
    free(block);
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
    heap_on_huge_pages();
    Options o = parse_options(argc, argv);
    Report report;

    /* Grey, with vertical columns laid as lines. */
    PIX *gray = read_grey(o.in, &report);
    if (o.style == 2) {
        PIX *turned = pixRotate90(gray, -1);
        pixDestroy(&gray);
        gray = turned;
    }

    /* The page stage: level and measure, then turn upright, scale and
     * binarise at the final size, and clean. */
    PageTarget target;
    target.method = o.binarise;
    target.line_height = o.height;
    target.close = o.style == 2 ? COLUMN_CLOSE : LINE_CLOSE;
    target.whole_strokes = true;
    target.pieces_as_they_are = true;
    target.native_low = NATIVE_LOW;
    target.native_high = NATIVE_HIGH;
    PagePrepared prepared;
    prepared.page = report.page;
    PageError error;
    PIX *clean = page_prepare(gray, target, &prepared, &error);
    pixDestroy(&gray);
    if (error == PAGE_EMPTY)
        fail("lumaocr-prep: %s is an empty page\n", o.in);
    if (error == PAGE_NO_TEXT)
        fail("lumaocr-prep: found no text lines on %s\n", o.in);
    if (!clean)
        fail("lumaocr-prep: cannot binarise %s\n", o.in);
    report.page = prepared.page;
    report.cleaning = prepared.cleaning;
    report.scale = prepared.scale;
    report.hairlines = prepared.hairlines;
    report.pieces = prepared.pieces;
    report.native = prepared.native;
    report.threshold = prepared.threshold;
    int text_size = prepared.text_size;
    if (prepared.as_it_is)
        return write_as_it_is(clean, o, &report);

    /* Lay out anew, turn back, write. */
    PIX *page = lay_out(clean, text_size, o, &report);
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
