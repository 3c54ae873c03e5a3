/*
 * page - the first stage: any image Leptonica reads becomes a levelled
 * grey page, its measures (skew, text size, lines) and a clean binary
 * page, as scans give it: with specks, soft focus, broken strokes and the
 * dark band of a scanner's lid along an edge.
 *
 *   page_read_grey        the first image of a file as 8-bit grey
 *   page_is_empty         a page of one grey level
 *   page_level            the paper brought to one level
 *   page_measure          skew, text size and lines, specks and borders left out,
 *                         lone pixels painted out (and the stops among them
 *                         found), text in pieces told and measured with its
 *                         pieces joined
 *   page_upright_at_size  the levelled page turned upright and scaled
 *   page_binarise         ink told from paper
 *   page_sauvola_window   the window Sauvola binarises with
 *   page_clean            specks, borders and blobs removed, gaps in strokes closed
 *   page_lines            the text lines of an upright page
 *   page_count            how many pages an image file holds
 *   page_read             one page of a file, refused when its header is absurd
 *   page_grey             a decoded image as 8-bit grey
 *   page_prepare          the whole stage: grey page -> clean binary page
 *
 * Notes
 *  1. Everything that is measured is measured on ink of the text's own
 *     size: the text size is the median height of the clusters of ink
 *     (components joined across gaps of TEXT_REACH pixels, so that the
 *     pieces of a broken stroke count as one) weighted by their ink, so a
 *     page of thousands of single-pixel specks and a few hundred
 *     characters still has the characters' size (the specks hold a few
 *     per cent of the ink).  Specks are the components smaller than
 *     SPECK_SHARE of that size both ways; the lines are the runs of rows
 *     that components of at least LINE_PART of it ink, so specks and dust
 *     between lines neither join lines nor make lines.
 *  2. A dark band along an edge (the shadow of a scanner's lid or of a
 *     book's spine) is a mostly solid component that touches the edge and
 *     runs along it for several text sizes; a blob is a mostly solid
 *     component several text sizes high and wide, or a component larger
 *     than text could make (a picture).  Both are left out of the
 *     measurement and out of the output.
 *  3. The figures beside the constants are bench/prep's (mean CER of
 *     prep + lumaocr over its pages); they move with the reference data.
 */
#include "read.h"

#include <leptonica/allheaders.h>

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

/* Grey level of the levelled paper. */
const int PAPER = 200;

/* Ink on the levelled page: below 150.  Chosen on bench/prep's scan-like
 * pages (lines 30 px, characters 1.4 line heights): 140 / 145 / 150 / 155
 * / 160 read 0.031 / 0.025 / 0.019 / 0.020 / 0.020; one global threshold
 * 0.364, the levelled page at 130 0.63. */
const int INK_LEVEL = 150;

/* Ink on faded print: where even the darkest ink (the FADED_RANK level of
 * the levelled page) is light, the level sits FADED_SHARE of the way from
 * the paper to that ink, between INK_LEVEL and FADED_HIGH; a page whose
 * darkest levels lie within FADED_CONTRAST of the paper has no ink to go
 * by.  Pages of ordinary ink (darkest 20 to 40) keep INK_LEVEL.  On
 * bench/read's first 14 pages the faded ones (light print blurred, or lit
 * unevenly: darkest 93 to 117) lost the rings of their stops and the thin
 * strokes of 16-px type at 150. */
const double FADED_RANK = 0.002;
const double FADED_SHARE = 0.28;
const int FADED_HIGH = 175;
const int FADED_CONTRAST = 40;

/* Ink on a page that came two-valued (1 bit) and was scaled: its grey
 * edges are the scaler's, and a level nearer the paper keeps thin and
 * broken strokes whole.  On bench/prep's degraded pages, across (clean /
 * speckled / broken / border) and down: 150 0.019 / 0.018 / 0.255 / 0.088,
 * 0.025 / 0.024 / 0.306 / 0.104; 165 0.018 / 0.017 / 0.247 / 0.081, 0.022
 * / 0.022 / 0.268 / 0.101; 175 0.018 / 0.017 / 0.239 / 0.079, 0.023 /
 * 0.023 / 0.265 / 0.091; 185 0.017 / 0.019 / 0.228 / 0.075, 0.021 / 0.021
 * / 0.260 / 0.094, with a speckled page past 1.5 times its clean one; 195
 * 0.020 / 0.022 / 0.233 / 0.074, 0.021 / 0.022 / 0.273 / 0.087.  Grey
 * pages keep INK_LEVEL: the scan-like ones read 0.028 at 175. */
const int TWO_VALUED_INK_LEVEL = 175;

/* A 1-bit page that may keep its size (PageTarget::native_low) keeps it
 * when less than this share of its ink runs are one pixel long
 * (page_hairlines).  lumaocr shrinks each character to 24 x 24: lines of
 * 24 to 29 px with hairline strokes (Ming type, 0.56 to 0.66) lose them
 * there and read far better scaled up and thickened (bench/prep's
 * in-domain clean pages of fan and song 0.078 / 0.060 alone, 0.019 /
 * 0.019 after prep), while type whose strokes are two pixels or more
 * (0.25 to 0.51) reads as well or better at its own size than resampled
 * (fangsong 0.0009 alone, 0.0018 scaled; kai 0.015 dusty, 0.018
 * scaled). */
const double NATIVE_HAIRLINES = 0.55;

/* ... unless its type is bold (a share below NATIVE_BOLD: hei 0.24 to
 * 0.27, 0.35 in faded print, against kai's 0.42 to 0.45), which reads
 * as well scaled when clean (hei 0.0126 / 0.0167 across / down, against
 * 0.0198 / 0.0130 at its own size) and far better where light print
 * breaks its strokes (0.029 / 0.034 against 0.074 / 0.075); or its ink
 * lies in pieces, NATIVE_PIECES of it or more in components smaller than
 * a third of the text size (pieces_share): clean and dusty pages 0.02
 * to 0.063, light print broken by blur 0.093 to 0.15, which reads better
 * scaled and closed (kai 0.149 against 0.260); or a dark band was found
 * along an edge (blurred scans: kai 0.043 scaled, 0.055 at its size). */
const double NATIVE_BOLD = 0.40;
const double NATIVE_PIECES = 0.075;

/* A grey page scaled up by at least this much is binarised at no lower a
 * level than PageTarget::upscaled_level asks.  On bench/read, with the
 * reader's 165: a 28-px ming page with Latin words scaled by 1.08 lost 10
 * characters (p049), 20-px pages scaled by 1.4 gained 6 to 9. */
const double UPSCALED = 1.2;

/* Sauvola's k (0.25 / 0.30 / 0.34 / 0.37 / 0.42: 0.150 / 0.122 / 0.128 /
 * 0.180 / 0.277 with the first reference data) and its smallest half
 * window. */
const float SAUVOLA_K = 0.34f;
const int SAUVOLA_HALF_MIN = 7;

/* Sharpening while scaling: none 0.223, 0.4 / 0.6 / 0.8 0.119 / 0.116 /
 * 0.115 with the first reference data; later 0.3 / 0.6 / 0.9 0.021 /
 * 0.019 / 0.019. */
const float SHARPEN = 0.6f;

/* A page of at least this many pixels may be halved first
 * (PageTarget::halve_from); a smaller one costs too little to be worth
 * trying. */
const double HALVE_PIXELS = 4e6;

/* A page whose 0.1 % and 99.9 % grey levels are closer than this is
 * empty. */
const int EMPTY_CONTRAST = 24;

/* Specks: components whose width and height are both below this share of
 * the text size (3 px on lines of 34).  On bench/prep's degraded pages,
 * across (clean / speckled / broken / border) and down, when chosen:
 * 0.07 0.019 / 0.084 / 0.246 / 0.078, 0.025 / 0.113 / 0.312 / 0.096 (single
 * specks stay); 0.085 0.019 / 0.020 / 0.253 / 0.087, 0.025 / 0.026 / 0.316
 * / 0.100; 0.10 0.019 / 0.021 / 0.253 / 0.087, 0.025 / 0.026 / 0.335 /
 * 0.103; 0.12 0.022 / 0.023 / 0.286 / 0.094, 0.028 / 0.026 / 0.338 /
 * 0.109; 0.15 0.028 / 0.027 / 0.333 / 0.118, 0.033 / 0.032 / 0.330 /
 * 0.124 (dots and broken strokes go).  0.10 stands clear of the cliff. */
const double SPECK_SHARE = 0.10;

/* Ink within TEXT_REACH pixels of other ink is one cluster with it when
 * the text size is measured: the pieces of a stroke broken at the
 * threshold count as one. */
const int TEXT_REACH = 1;

/* Components that make lines: at least this share of the text size high
 * or wide (a stroke of 一 is wide, a dot of dust neither). */
const double LINE_PART = 0.34;

/* Clusters this many times taller than wide are characters that touch
 * down a column (solid-set black type, 20 px: the text size came out 137
 * px) and are measured across.  Glyphs stay below 2.5. */
const double RUN_LENGTH = 2.5;

/* Components left out of the text size: higher or wider than this share
 * of the page. */
const double PAGE_PART = 0.25;

/* Solid ink is what an opening by SOLID_SHARE of the text size leaves
 * (strokes are a tenth of it or less); SOLID_EDGE pixels around a solid
 * band or blob go with it.  A border runs along its edge for at least
 * BORDER_LENGTH text sizes and fills at least BORDER_FILL of its box; a
 * blob is at least BLOB_SIZE text sizes high and wide and as solid; a
 * picture is a component PICTURE_SIZE text sizes high and wide whatever
 * its fill.  Text fills a quarter to a third of its box. */
const double SOLID_SHARE = 0.34;
const int SOLID_EDGE = 2;
const double BORDER_LENGTH = 3;
const double BORDER_FILL = 0.5;
const double BLOB_SIZE = 3;
const double PICTURE_SIZE = 8;

/* Text in pieces: the clusters of ink (note 1) are less than this share
 * of the line height, the strokes broken beyond what any closing joins.
 * On bench/prep's degraded pages the clusters are 0.81 to 1.0 of the line
 * height, except on two broken vertical pages (thin strokes in light
 * print), 0.50 and 0.38, that prep + lumaocr read at 0.98 and 0.76
 * against lumaocr's 0.68 and 0.75 alone: nothing that scaling, a
 * threshold or the spacing does brings the strokes back (unscaled and
 * spaced as they came 0.71 and 0.75). */
const double PIECES_SHARE = 0.65;

/* Text in pieces is measured again with its pieces joined across gaps of
 * up to twice this share of the line height (joined_size), and a caller
 * that has it scaled and cleaned (the reader) gets it scaled by that size
 * and, when it came as 1 bit, closed by a brick of PIECES_CLOSE of it.  On
 * bench/read's 48-px 1-bit page of broken strokes (p075, lines 43 px, the
 * pieces 11 px, so far scaled by 2.5 and read at CER 147 %): reach 0.04
 * 30 px, 0.06 and 0.08 40 px; closed at 40 px by 2 / 3 / 4 / 5 px, CER
 * 96 / 12.2 / 13.0 / 13.5 % (the layout finds the columns from 3 px up).
 * Of bench/read's other pages one is in pieces, a 64-px JPEG page already
 * measured at its size (60 px, joined 61).  lumaocr-prep keeps pages in
 * pieces as they are (PageTarget::pieces_as_they_are). */
const double PIECES_REACH = 0.06;
const double PIECES_CLOSE = 0.09;

/* The smallest line that is text. */
const int MIN_LINE_HEIGHT = 8;

/* Runs of inked rows that fit within this share of the typical run height
 * together are one line (blank rows inside a character such as 二). */
const double JOIN_SHARE = 1.25;

/* Full stops of small 1-bit type: at 20 px a stop is two or three lone
 * pixels, which the measurement paints out with the dust.  A cluster of
 * MARK_PIXELS lone pixels (no more than MARK_REACH * 2 + 1 apart), at
 * most MARK_SIZE of the text size either way, with no other ink within
 * MARK_CLEAR pixels, whose middle lies in the lower MARK_LOW of a text
 * line, with the line's ink within MARK_AFTER of the text size before it
 * and none for MARK_GAP after it, sits where a stop sits: the reader gets
 * it back as a ring.  Pairs of dust rarely sit so; single pixels are left
 * to the dust.  Only pages that came as 1 bit with text no larger than
 * MARK_TEXT_HIGH are looked at: larger stops, and stops on grey pages,
 * keep their ink joined.  The ink before a stop may lie more than half
 * an em away (after ）, whose ink sits at the left of its cell), hence
 * MARK_AFTER over an em.  On bench/read's 20-px kai page p012 (1 bit),
 * which lost 53 stops, 5.06 -> 0.28 % (MARK_AFTER 0.6: 2.48 %); its
 * dust-flecked pages as before but for one pair of dust read as a stop at a
 * line's end (p078, 3.22 -> 3.31 %); looking at every page as well
 * added 14 errors on them, dust pairs in large type. */
const int MARK_TEXT_HIGH = 24;
const int MARK_REACH = 1;
const int MARK_PIXELS_LOW = 2, MARK_PIXELS_HIGH = 6;
const double MARK_SIZE = 0.35;
const int MARK_CLEAR = 2;
const double MARK_LOW = 0.5;
const double MARK_AFTER = 1.25;
const double MARK_GAP = 0.4;

/* The ring drawn for a stop that is kept: at least MARK_RING of the text
 * size across, its stroke a fifth of that. */
const double MARK_RING = 0.22;

/* Skews smaller than this (degrees) are left alone. */
const float MIN_SKEW = 0.05f;

}  // namespace

std::mutex &error_stream_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

/* While one lives, the error stream goes nowhere: the codecs' own
 * complaints about a damaged file are kept off it, and the caller says in
 * one line what went wrong.  It holds error_stream_lock, so that another
 * thread's message waits rather than vanishing. */
struct Quiet {
    std::lock_guard<std::mutex> hold{error_stream_lock()};
    int saved = -1, null = -1;
    Quiet()
    {
        fflush(stderr);
        saved = dup(2);
        null = open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0)
            dup2(null, 2);
    }
    ~Quiet()
    {
        if (saved >= 0 && null >= 0) {
            fflush(stderr);
            dup2(saved, 2);
        }
        if (saved >= 0)
            close(saved);
        if (null >= 0)
            close(null);
    }
};

/* The counts of a Leptonica number array, which it releases. */
std::vector<int> counts_of(NUMA *na)
{
    std::vector<int> counts(na ? numaGetCount(na) : 0);
    for (size_t i = 0; i < counts.size(); i++)
        numaGetIValue(na, (int)i, &counts[i]);
    numaDestroy(&na);
    return counts;
}

/* The histogram of an 8-bit grey page (no colour map) over every
 * factor-th pixel each way, as pixGetGrayHistogram makes it.  Counted in
 * integers, in four tallies taken in turn: a page is mostly paper, and
 * adding one count after another to the same level (in floats, as
 * pixGetGrayHistogram does) waits for each addition before the next.
 * Its float counts stop at 2^24 (adding 1 no longer changes them), and so
 * do these, so that the levels drawn from it stay the same on pages of
 * over 16 million pixels. */
NUMA *grey_histogram(PIX *grey, int factor)
{
    int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    const l_uint32 *data = pixGetData(grey);
    std::array<std::array<l_int32, 256>, 4> tally{};
    for (int y = 0; y < h; y += factor) {
        const l_uint32 *row = data + (size_t)y * wpl;
        int x = 0, t = 0;
        for (; x < w; x += factor, t = (t + 1) & 3)
            tally[(size_t)t][GET_DATA_BYTE(row, x)]++;
    }
    NUMA *histogram = numaCreate(256);
    if (!histogram)
        return nullptr;
    for (int v = 0; v < 256; v++)
        numaAddNumber(histogram, (l_float32)std::min<l_int64>(
                                     (l_int64)tally[0][v] + tally[1][v] + tally[2][v] + tally[3][v], 1 << 24));
    return histogram;
}

/* The grey levels of an 8-bit page at two ranks (0 the darkest pixel, 1
 * the lightest), over every factor-th pixel each way: what
 * pixGetRankValue gives for each, from one histogram instead of two.
 * Another depth, or a colour map, goes through pixGetRankValue. */
void rank_levels(PIX *grey, int factor, float low, float high, l_uint32 *dark, l_uint32 *light)
{
    *dark = *light = 0;
    NUMA *histogram = pixGetDepth(grey) == 8 && !pixGetColormap(grey) ? grey_histogram(grey, factor) : nullptr;
    if (!histogram) {
        pixGetRankValue(grey, factor, low, dark);
        pixGetRankValue(grey, factor, high, light);
        return;
    }
    l_float32 value = 0;
    if (numaHistogramGetValFromRank(histogram, low, &value) == 0)
        *dark = (l_uint32)lept_roundftoi(value);
    if (numaHistogramGetValFromRank(histogram, high, &value) == 0)
        *light = (l_uint32)lept_roundftoi(value);
    numaDestroy(&histogram);
}

/* The grey level of a page at one rank, as rank_levels. */
l_uint32 rank_level(PIX *grey, int factor, float rank)
{
    l_uint32 level = 0, same = 0;
    rank_levels(grey, factor, rank, rank, &level, &same);
    return level;
}

/* The level that separates ink from paper on the levelled page: fixed
 * below the paper level (nearer it for a scaled page that came two-valued,
 * or where the print is faded), or for the global method halfway between
 * the page's darkest and lightest levels. */
int ink_level(PIX *flat, PageBinarise method, bool two_valued)
{
    if (two_valued && method != PAGE_GLOBAL)
        return TWO_VALUED_INK_LEVEL;
    if (method == PAGE_SAUVOLA)
        return INK_LEVEL;
    if (method == PAGE_NORMALISED) {
        /* Faded print: the level follows the darkest ink up towards the
         * paper (FADED_SHARE). */
        l_uint32 dark = rank_level(flat, std::max(1, pixGetWidth(flat) / 600), FADED_RANK);
        if ((int)dark >= PAPER - FADED_CONTRAST)
            return INK_LEVEL;
        int level = (int)lround(PAPER - FADED_SHARE * (PAPER - (double)dark));
        return std::clamp(level, INK_LEVEL, FADED_HIGH);
    }
    l_uint32 dark = 0, light = 0;
    rank_levels(flat, std::max(1, pixGetWidth(flat) / 600), 0.01f, 0.99f, &dark, &light);
    return (int)(dark + light + 1) / 2;
}

/* One connected component (8-connected): its box and its ink. */
struct Component {
    int x, y, w, h, ink;
};

/* The components of bin (with pixa, their images too): their ink counted,
 * or with count_ink false taken as their box's area. */
std::vector<Component> components_of(PIX *bin, PIXA **pixa, bool count_ink)
{
    std::vector<Component> all;
    for (const InkComponent &k : ink_components(bin, pixa))
        all.push_back({k.box.x, k.box.y, k.box.w, k.box.h, count_ink ? k.ink : k.box.w * k.box.h});
    return all;
}

/* The share of the ink, leaving out dust (below SPECK_SHARE of the
 * text size both ways), in components smaller than a third of the text
 * size both ways: strokes broken into pieces. */
double pieces_share(PIX *bin, int text_size)
{
    int dust = std::max(2, (int)lround(SPECK_SHARE * text_size));
    long ink = 0, pieces = 0;
    for (const Component &k : components_of(bin, nullptr, true)) {
        if (k.w < dust && k.h < dust)
            continue;
        ink += k.ink;
        if (3 * k.w < text_size && 3 * k.h < text_size)
            pieces += k.ink;
    }
    return ink ? (double)pieces / (double)ink : 0;
}

/* The median height of the clusters weighted by their ink, leaving out
 * those larger than PAGE_PART of the page (borders, pictures). */
int text_size_of(const std::vector<Component> &all, int width, int height)
{
    std::vector<std::pair<int, int>> sized;
    long total = 0;
    for (const Component &c : all) {
        if (c.w > PAGE_PART * width || c.h > PAGE_PART * height)
            continue;
        /* (A cluster far taller than wide is characters run together
         * down a column: its width is their size.) */
        sized.push_back({c.h > RUN_LENGTH * c.w ? c.w : c.h, c.ink});
        total += c.ink;
    }
    if (total == 0)
        return 0;
    std::sort(sized.begin(), sized.end());
    long seen = 0;
    for (const auto &s : sized) {
        seen += s.second;
        if (2 * seen >= total)
            return s.first;
    }
    return sized.back().first;
}

/* The page's ink gathered into clusters: its components after a
 * dilation by `reach` pixels each way, so that the pieces of a broken
 * stroke or character make one cluster.  Each cluster's box is that of
 * its ink, and its ink is taken as its box's area (a speck's is a pixel or
 * a few, a character's hundreds). */
std::vector<Component> clusters_of(PIX *bin, int reach)
{
    PIX *grown = pixDilateBrickDwa(nullptr, bin, 2 * reach + 1, 2 * reach + 1);
    std::vector<Component> all;
    if (!grown)
        return all;
    all = components_of(grown, nullptr, false);
    pixDestroy(&grown);
    int w = pixGetWidth(bin), h = pixGetHeight(bin);
    for (Component &c : all) {
        int left = std::min(c.x + reach, w - 1), top = std::min(c.y + reach, h - 1);
        c.w = std::max(1, std::min(w, c.x + c.w - reach) - left);
        c.h = std::max(1, std::min(h, c.y + c.h - reach) - top);
        c.x = left;
        c.y = top;
        c.ink = c.w * c.h;
    }
    return all;
}

enum Kind { TEXT, SPECK, BORDER, BLOB };

/* What a cluster of ink is, on a w x h page whose text is text_size high. */
Kind kind_of(const Component &c, int text_size, int speck_limit, int width, int height)
{
    if (c.w < speck_limit && c.h < speck_limit)
        return SPECK;
    double fill = (double)c.ink / ((double)c.w * c.h);
    double length = BORDER_LENGTH * text_size;
    bool along_side = (c.x <= 1 || c.x + c.w >= width - 1) && c.h >= length;
    bool along_end = (c.y <= 1 || c.y + c.h >= height - 1) && c.w >= length;
    if ((along_side || along_end) && fill >= BORDER_FILL)
        return BORDER;
    if (c.w >= BLOB_SIZE * text_size && c.h >= BLOB_SIZE * text_size && fill >= BORDER_FILL)
        return BLOB;
    return TEXT;
}

/* The binary page without its dark bands along an edge and its large
 * solid blobs, counted in *c. */
PIX *remove_solid(PIX *bin, int text_size, PageCleaning *c)
{
    int w = pixGetWidth(bin), h = pixGetHeight(bin);

    /* Borders and blobs: the solid parts of the page (what an opening by
     * SOLID_SHARE of the text size leaves; no stroke is that thick) that
     * run along an edge or are large, taken out with SOLID_EDGE pixels
     * around them for their ragged edges, so that text touching a band
     * keeps its ink outside it. */
    int brick = std::max(3, (int)lround(SOLID_SHARE * text_size));
    PIX *solid = pixOpenCompBrickDwa(nullptr, bin, brick, brick);
    PIXA *pixa = nullptr;
    std::vector<Component> all = solid ? components_of(solid, &pixa, true) : std::vector<Component>();
    if (!pixa) {
        pixDestroy(&solid);
        return nullptr;
    }
    NUMA *text = numaCreate((int)all.size());
    for (const Component &k : all) {
        Kind kind = kind_of(k, text_size, 0, w, h);
        c->borders += kind == BORDER;
        c->blobs += kind == BLOB;
        numaAddNumber(text, kind == TEXT);
    }
    PIX *clean = nullptr;
    if (pixRemoveWithIndicator(solid, pixa, text) == 0) {
        PIX *around = pixDilateBrickDwa(nullptr, solid, 2 * SOLID_EDGE + 1, 2 * SOLID_EDGE + 1);
        clean = around ? pixSubtract(nullptr, bin, around) : nullptr;
        pixDestroy(&around);
    }
    numaDestroy(&text);
    pixaDestroy(&pixa);
    pixDestroy(&solid);
    if (!clean)
        return nullptr;
    return clean;
}

/* The skew of the binarised page, when turning by it makes the text lines
 * thinner, else 0; *lines gets the lines of the page turned or not, and
 * m->line_height their height.  Leptonica's confidence runs low on small
 * or sparse pages whose angle is right all the same; the line height
 * tells a true angle from a false one. */
float upright_angle(PIX *bin, int text_size, PageMeasures *m, std::vector<PageRun> *lines)
{
    *lines = page_lines(bin, text_size, &m->line_height);
    float angle = 0, confidence = 0;
    if (pixFindSkew(bin, &angle, &confidence) != 0)
        return 0;
    m->skew = angle;
    m->confidence = confidence;
    if (fabsf(angle) < MIN_SKEW)
        return 0;
    float radians = (float)(angle * M_PI / 180.0);
    int w = pixGetWidth(bin), h = pixGetHeight(bin);
    PIX *turned = pixRotate(bin, radians, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, w, h);
    if (!turned)
        return 0;
    int after = 0;
    std::vector<PageRun> upright = page_lines(turned, text_size, &after);
    pixDestroy(&turned);
    if (after >= m->line_height)
        return 0;
    *lines = upright;
    m->line_height = after;
    m->turned = true;
    return radians;
}

/* Ink of a binary page within x, y, w, h (clipped to the page). */
int ink_in(PIX *bin, int x, int y, int w, int h)
{
    int right = std::min(x + w, (int)pixGetWidth(bin)), bottom = std::min(y + h, (int)pixGetHeight(bin));
    x = std::max(0, x);
    y = std::max(0, y);
    if (right <= x || bottom <= y)
        return 0;
    int count = 0;
    BOX *box = boxCreate(x, y, right - x, bottom - y);
    if (box)
        pixCountPixelsInRect(bin, box, &count, nullptr);
    boxDestroy(&box);
    return count;
}

/* The clusters of lone pixels that sit where a full stop sits in the
 * horizontal lines of an upright page (the measure of MARK_PIXELS and
 * the rest); rest is the page's ink without its lone pixels. */
std::vector<Rect> marks_among(PIX *lone, PIX *rest, const std::vector<PageRun> &lines,
                              int text_size)
{
    std::vector<Rect> marks;
    int largest = std::max(1, (int)lround(MARK_SIZE * text_size));
    int after = std::max(1, (int)lround(MARK_AFTER * text_size));
    int gap = std::max(1, (int)lround(MARK_GAP * text_size));
    for (const Component &c : clusters_of(lone, MARK_REACH)) {
        if (c.w > largest || c.h > largest)
            continue;
        int pixels = ink_in(lone, c.x, c.y, c.w, c.h);
        if (pixels < MARK_PIXELS_LOW || pixels > MARK_PIXELS_HIGH)
            continue;
        if (ink_in(rest, c.x - MARK_CLEAR, c.y - MARK_CLEAR, c.w + 2 * MARK_CLEAR,
                   c.h + 2 * MARK_CLEAR) > 0)
            continue;
        double middle = c.y + c.h / 2.0;
        auto line = std::find_if(lines.begin(), lines.end(), [&](const PageRun &l) {
            return l.start <= middle && middle < l.end;
        });
        if (line == lines.end() || middle < line->start + (1 - MARK_LOW) * (line->end - line->start))
            continue;
        int high = line->end - line->start;
        if (ink_in(rest, c.x - after, line->start, after, high) == 0 ||
            ink_in(rest, c.x + c.w, line->start, gap, high) > 0)
            continue;
        marks.push_back({c.x, c.y, c.w, c.h});
    }
    return marks;
}

/* A ring about the middle of box (source pixels) scaled by scale, drawn
 * into bin, at least MARK_RING of text_size (final pixels) across. */
void draw_ring(PIX *bin, const Rect &box, double scale, int text_size)
{
    double across = std::max(std::max(box.w, box.h) * scale, MARK_RING * text_size);
    double outer = across / 2, inner = std::max(0.0, outer - std::max(1.0, across / 5));
    double cx = (box.x + box.w / 2.0) * scale, cy = (box.y + box.h / 2.0) * scale;
    int w = pixGetWidth(bin), h = pixGetHeight(bin);
    for (int y = (int)floor(cy - outer); y <= (int)ceil(cy + outer); y++)
        for (int x = (int)floor(cx - outer); x <= (int)ceil(cx + outer); x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = sqrt(dx * dx + dy * dy);
            if (x >= 0 && y >= 0 && x < w && y < h && r <= outer && r >= inner)
                pixSetPixel(bin, x, y, 1);
        }
}

}  // namespace

/*
 * page_count(path, error)
 *
 * The pages of the file at path: a TIFF's directories, one for every
 * other format Leptonica reads.  0 and *error PAGE_CANNOT_OPEN (errno
 * says why) or PAGE_NOT_AN_IMAGE.
 */
int page_count(const char *path, PageError *error)
{
    *error = PAGE_OK;
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        *error = PAGE_CANNOT_OPEN;
        return 0;
    }
    fclose(fp);
    l_int32 format = IFF_UNKNOWN, n = 0;
    if (findFileFormat(path, &format) != 0 || format == IFF_UNKNOWN) {
        *error = PAGE_NOT_AN_IMAGE;
        return 0;
    }
    bool tiff = L_FORMAT_IS_TIFF(format);
    if (!tiff)
        return 1;
    Quiet quiet;
    fp = fopen(path, "rb");
    bool counted = fp && tiffGetCount(fp, &n) == 0 && n > 0;
    if (fp)
        fclose(fp);
    if (!counted) {
        *error = PAGE_NOT_AN_IMAGE;
        return 0;
    }
    return n;
}

namespace {

/* An 8-bit grey PNG of w x h through png_read_grey, or nullptr when that
 * does not read it (a file far longer than such an image needs is not
 * loaded for it). */
PIX *png_fast(const char *path, int w, int h)
{
    FILE *fp = fopen(path, "rb");
    if (!fp)
        return nullptr;
    long size = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
    PIX *pix = nullptr;
    if (size > 0 && (double)size <= 2.0 * w * h + (1 << 20) && fseek(fp, 0, SEEK_SET) == 0) {
        std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
        if (data && fread(data.get(), 1, (size_t)size, fp) == (size_t)size)
            pix = png_read_grey(data.get(), (size_t)size);
    }
    fclose(fp);
    return pix;
}

}  // namespace

/*
 * page_read(path, index, error)
 *
 * Page `index` (from 0) of the file at path, decoded; nullptr and *error
 * PAGE_CANNOT_OPEN, PAGE_NOT_AN_IMAGE, or PAGE_TOO_LARGE when the page's
 * header gives a side over PAGE_MAX_SIDE or more than PAGE_MAX_PIXELS
 * pixels: such a page is refused before it is expanded (a decompression
 * bomb says so in its header).  The codecs' own complaints about a
 * damaged file are kept off the error stream.
 */
Pix *page_read(const char *path, int index, PageError *error)
{
    *error = PAGE_OK;
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        *error = PAGE_CANNOT_OPEN;
        return nullptr;
    }
    fclose(fp);
    l_int32 format = IFF_UNKNOWN, w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0;
    if (findFileFormat(path, &format) != 0 || format == IFF_UNKNOWN) {
        *error = PAGE_NOT_AN_IMAGE;
        return nullptr;
    }
    bool tiff = L_FORMAT_IS_TIFF(format);

    /* The header first. */
    Quiet quiet;
    bool header = tiff ? readHeaderTiff(path, index, &w, &h, &bps, &spp, &res, &cmap, &format) == 0
                       : pixReadHeader(path, &format, &w, &h, &bps, &spp, &cmap) == 0;
    PIX *pix = nullptr;
    if (!header || w <= 0 || h <= 0)
        *error = PAGE_NOT_AN_IMAGE;
    else if (w > PAGE_MAX_SIDE || h > PAGE_MAX_SIDE || (double)w * h > PAGE_MAX_PIXELS)
        *error = PAGE_TOO_LARGE;
    else if (tiff)
        pix = pixReadTiff(path, index);
    else if (!(format == IFF_PNG && bps == 8 && spp == 1 && !cmap && (pix = png_fast(path, w, h))))
        pix = pixRead(path);
    if (!pix && *error == PAGE_OK)
        *error = PAGE_NOT_AN_IMAGE;
    return pix;
}

Pix *page_grey(Pix *pix, PageMeasures *m)
{
    if (!pix)
        return nullptr;
    pixGetDimensions(pix, &m->width, &m->height, &m->depth);
    PIX *opaque = nullptr;
    if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        /* Transparent parts are paper. */
        opaque = pixAlphaBlendUniform(pix, 0xffffff00);
        if (!opaque)
            return nullptr;
        pix = opaque;
    }
    /* Grey without a colour map is taken as it is (a clone, not the copy
     * pixConvertTo8 would make). */
    PIX *gray = pixGetDepth(pix) == 32                        ? pixConvertRGBToLuminance(pix)
        : pixGetDepth(pix) == 8 && !pixGetColormap(pix)       ? pixClone(pix)
                                                              : pixConvertTo8(pix, 0);
    pixDestroy(&opaque);
    return gray;
}

Pix *page_read_grey(const char *path, PageMeasures *m, PageError *error)
{
    PIX *pix = page_read(path, 0, error);
    if (!pix)
        return nullptr;
    PIX *gray = page_grey(pix, m);
    pixDestroy(&pix);
    if (!gray)
        *error = PAGE_NO_GREY;
    return gray;
}

std::string page_error_reason(PageError error, int saved_errno)
{
    switch (error) {
    case PAGE_CANNOT_OPEN: return strerror(saved_errno);
    case PAGE_NOT_AN_IMAGE: return "not an image that can be read";
    case PAGE_TOO_LARGE:
        return "its header says it is larger than the limit of " + std::to_string(PAGE_MAX_SIDE) +
               " pixels a side (or " + std::to_string((long)(PAGE_MAX_PIXELS / 1e6)) +
               " million pixels); not read";
    case PAGE_NO_GREY: return "has a pixel form that cannot be made grey";
    default: return "cannot be read";
    }
}

bool page_is_empty(Pix *grey)
{
    l_uint32 dark = 0, light = 0;
    rank_levels(grey, std::max(1, pixGetWidth(grey) / 600), 0.001f, 0.999f, &dark, &light);
    return (int)light - (int)dark < EMPTY_CONTRAST;
}

Pix *page_level(Pix *grey, PageBinarise method)
{
    if (method == PAGE_GLOBAL)
        return pixClone(grey);
    return pixBackgroundNorm(grey, nullptr, nullptr, 10, 15, 100, 50, PAPER, 2, 1);
}

int page_sauvola_window(int line_height)
{
    return 2 * std::max(SAUVOLA_HALF_MIN, line_height / 2) + 1;
}

Pix *page_binarise(Pix *flat, PageBinarise method, int line_height, bool two_valued,
                   int *threshold)
{
    int half = page_sauvola_window(line_height) / 2;
    int w = pixGetWidth(flat), h = pixGetHeight(flat);
    *threshold = 0;
    if (method == PAGE_SAUVOLA && w >= 2 * half + 3 && h >= 2 * half + 3) {
        PIX *bin = nullptr;
        if (pixSauvolaBinarizeTiled(flat, half, SAUVOLA_K, 1, 1, nullptr, &bin) != 0)
            return nullptr;
        return bin;
    }
    *threshold = ink_level(flat, method, two_valued);
    return pixThresholdToBinary(flat, *threshold);
}

Pix *page_clean(Pix *bin, int text_size, bool solid, int close, PageCleaning *c)
{
    c->speck_limit = std::max(2, (int)lround(SPECK_SHARE * text_size));
    PIX *clean = solid ? remove_solid(bin, text_size, c) : pixCopy(nullptr, bin);
    if (!clean)
        return nullptr;

    /* Specks, components too small for text wherever they are, cleared
     * box by box: a speck's box holds no other ink unless another
     * component reaches into it, and then its one-pixel ring has ink too
     * and the speck stays.  Pictures, components far larger than text
     * whatever their fill, go whole. */
    PIXA *pixa = nullptr;
    std::vector<Component> all = components_of(clean, nullptr, false);
    bool pictures = false;
    for (const Component &k : all) {
        if (k.w >= PICTURE_SIZE * text_size && k.h >= PICTURE_SIZE * text_size)
            pictures = true;
        if (k.w >= c->speck_limit || k.h >= c->speck_limit)
            continue;
        int inside = 0, ring = 0;
        BOX *box = boxCreate(k.x, k.y, k.w, k.h), *wide = boxCreate(k.x - 1, k.y - 1, k.w + 2, k.h + 2);
        pixCountPixelsInRect(clean, box, &inside, nullptr);
        pixCountPixelsInRect(clean, wide, &ring, nullptr);
        if (ring == inside) {
            pixClearInRect(clean, box);
            c->specks++;
        }
        boxDestroy(&box);
        boxDestroy(&wide);
    }
    PIX *kept = clean;
    if (pictures) {
        all = components_of(clean, &pixa, false);
        NUMA *remove = numaCreate((int)all.size());
        for (const Component &k : all) {
            bool picture = k.w >= PICTURE_SIZE * text_size && k.h >= PICTURE_SIZE * text_size;
            c->blobs += picture;
            numaAddNumber(remove, picture);
        }
        if (!pixa || pixRemoveWithIndicator(kept, pixa, remove) != 0)
            pixDestroy(&kept);
        numaDestroy(&remove);
        pixaDestroy(&pixa);
    }
    if (kept && close > 1) {
        PIX *closed = pixCloseSafeBrick(nullptr, kept, close, close);
        pixDestroy(&kept);
        kept = closed;
    }
    return kept;
}

PageError page_measure(Pix *flat, PageBinarise method, PageMeasures *m, float *radians,
                       std::vector<Rect> *marks)
{
    *radians = 0;
    PIX *bin = pixThresholdToBinary(flat, ink_level(flat, method, false));
    if (!bin)
        return PAGE_FAILED;
    int w = pixGetWidth(bin), h = pixGetHeight(bin);
    std::vector<Component> all = clusters_of(bin, TEXT_REACH);
    m->text_size = text_size_of(all, w, h);
    /* Specks make no line (page_lines) and too little ink to move the
     * skew, so the measurement keeps them. */
    m->cleaning.speck_limit = std::max(2, (int)lround(SPECK_SHARE * m->text_size));
    SEL *alone = selCreateFromString("ooo"
                                     "oXo"
                                     "ooo", 3, 3, "lone pixel");
    PIX *lone = alone ? pixHMT(nullptr, bin, alone) : nullptr;
    selDestroy(&alone);
    PIX *clean = m->text_size > 0 ? remove_solid(bin, m->text_size, &m->cleaning) : nullptr;
    if (!clean || !lone) {
        pixDestroy(&bin);
        pixDestroy(&clean);
        pixDestroy(&lone);
        return PAGE_NO_TEXT;
    }
    std::vector<PageRun> lines;
    *radians = upright_angle(clean, m->text_size, m, &lines);
    m->lines = (int)lines.size();
    std::vector<int> steps;
    for (size_t i = 1; i < lines.size(); i++)
        steps.push_back(lines[i].start - lines[i - 1].start);
    m->line_pitch = page_median(steps);
    if (lines.empty() || m->line_height < MIN_LINE_HEIGHT) {
        pixDestroy(&bin);
        pixDestroy(&clean);
        pixDestroy(&lone);
        return PAGE_NO_TEXT;
    }
    /* On a page hardly higher than its lines, whole characters are
     * page-sized and left out of the text size: it says nothing there. */
    m->in_pieces = m->text_size < PIECES_SHARE * m->line_height
        && m->line_height <= PAGE_PART * h;
    m->joined_size = m->text_size;
    if (m->in_pieces) {
        int reach = std::max(TEXT_REACH, (int)lround(PIECES_REACH * m->line_height));
        m->joined_size = std::max(m->text_size, text_size_of(clusters_of(clean, reach), w, h));
    }
    pixDestroy(&clean);
    for (const Component &k : all)
        m->cleaning.specks += k.w < m->cleaning.speck_limit && k.h < m->cleaning.speck_limit;

    /* The levelled page loses its lone pixels of ink (no ink among their
     * eight neighbours) here, at the size they were made, before scaling
     * can grow them into dots that touch the text; a page in pieces keeps
     * them, since its pieces of stroke are as small.  On bench/prep's
     * degraded pages (across, down) speckled 0.020, 0.026 -> 0.018, 0.024,
     * border 0.087, 0.103 -> 0.088, 0.104, the rest as they were;
     * painting out every speck-sized cluster instead takes hairline
     * pieces of song and fan strokes too (broken across 0.267). */
    l_uint32 paper = PAPER;
    if (method == PAGE_GLOBAL)
        paper = rank_level(flat, std::max(1, w / 600), 0.99f);
    if (!m->in_pieces) {
        pixCountPixels(lone, &m->lone, nullptr);
        pixSetMasked(flat, lone, paper);
        if (marks && *radians == 0 && m->depth == 1 && m->text_size <= MARK_TEXT_HIGH) {
            PIX *rest = pixSubtract(nullptr, bin, lone);
            if (rest)
                *marks = marks_among(lone, rest, lines, m->text_size);
            pixDestroy(&rest);
        }
    }
    pixDestroy(&bin);
    pixDestroy(&lone);
    return PAGE_OK;
}

Pix *page_upright_at_size(Pix *flat, double scale, float radians, int *width, int *height)
{
    /* Turning comes first: turning the smaller page blurs thin strokes
     * away.  Shears are as good as area mapping here and faster.  Given
     * the page's size, pixRotate first embeds it in a page large enough
     * to hold its corners after the turn. */
    int w = pixGetWidth(flat), h = pixGetHeight(flat);
    PIX *turned = radians != 0
        ? pixRotate(flat, radians, L_ROTATE_SHEAR, L_BRING_IN_WHITE, w, h)
        : pixClone(flat);
    if (!turned)
        return nullptr;
    if (width)
        *width = pixGetWidth(turned);
    if (height)
        *height = pixGetHeight(turned);
    /* Sharpening keeps thin strokes dark enough to survive the threshold. */
    PIX *scaled = fabs(scale - 1) > 0.02
        ? pixScaleGeneral(turned, (float)scale, (float)scale, SHARPEN, 1)
        : pixClone(turned);
    pixDestroy(&turned);
    return scaled;
}

std::vector<int> page_row_counts(Pix *bin) { return counts_of(pixCountPixelsByRow(bin, nullptr)); }

std::vector<int> page_column_counts(Pix *bin, int top, int bottom)
{
    BOX *box = boxCreate(0, top, pixGetWidth(bin), bottom - top);
    PIX *strip = pixClipRectangle(bin, box, nullptr);
    boxDestroy(&box);
    std::vector<int> counts = counts_of(pixCountPixelsByColumn(strip));
    pixDestroy(&strip);
    return counts;
}

std::vector<PageRun> page_inked_runs(const std::vector<int> &counts)
{
    std::vector<PageRun> runs;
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

int page_median(std::vector<int> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::vector<PageRun> page_lines(Pix *bin, int text_size, int *height)
{
    /* The rows that text-sized components ink: every row of a connected
     * component's box holds some of its ink, so the boxes say which. */
    int part = std::max(1, (int)lround(LINE_PART * text_size));
    int n = pixGetHeight(bin);
    std::vector<Component> all = components_of(bin, nullptr, false);
    std::vector<int> covered(n + 1, 0);
    for (const Component &c : all) {
        if (c.w < part && c.h < part)
            continue;
        covered[c.y]++;
        covered[c.y + c.h]--;
    }
    for (int i = 1; i <= n; i++)
        covered[i] += covered[i - 1];
    covered.pop_back();
    std::vector<PageRun> runs = page_inked_runs(covered);

    /* Runs joined across the blank rows inside a character. */
    std::vector<int> heights;
    for (const PageRun &r : runs)
        heights.push_back(r.end - r.start);
    int typical = page_median(heights);
    std::vector<PageRun> lines;
    for (const PageRun &r : runs) {
        if (!lines.empty() && (r.end - lines.back().start) <= JOIN_SHARE * typical)
            lines.back().end = r.end;
        else
            lines.push_back(r);
    }

    /* Each line widened over the rest of the components that reach into
     * it (the tail of a comma, a stroke too thin to count), up to halfway
     * to its neighbours; a speck beside a line does not reach into it. */
    std::vector<PageRun> wide = lines;
    for (const Component &c : all) {
        auto after = std::upper_bound(lines.begin(), lines.end(), c.y,
                                      [](int y, const PageRun &l) { return y < l.end; });
        if (after == lines.end() || after->start >= c.y + c.h)
            continue;
        size_t i = after - lines.begin();
        int low = i > 0 ? (lines[i - 1].end + lines[i].start + 1) / 2 : 0;
        int high = i + 1 < lines.size() ? (lines[i].end + lines[i + 1].start) / 2 : n;
        wide[i].start = std::min(wide[i].start, std::max(low, c.y));
        wide[i].end = std::max(wide[i].end, std::min(high, c.y + c.h));
    }
    lines = wide;
    heights.clear();
    for (const PageRun &l : lines)
        heights.push_back(l.end - l.start);
    *height = page_median(heights);
    return lines;
}

double page_hairlines(Pix *bin)
{
    /* A run is one pixel long where its pixel has no ink before and after
     * it: along a row, left and right; down a column, above and below. */
    int w = pixGetWidth(bin), h = pixGetHeight(bin), wpl = pixGetWpl(bin);
    l_uint32 *data = pixGetData(bin);
    long across = 0, across_one = 0, down = 0, down_one = 0;
    for (int y = 0; y < h; y++) {
        l_uint32 *row = data + (size_t)y * wpl;
        l_uint32 *above = y > 0 ? row - wpl : nullptr;
        l_uint32 *below = y + 1 < h ? row + wpl : nullptr;
        for (int x = 0; x < w; x++) {
            if (!GET_DATA_BIT(row, x))
                continue;
            bool left = x > 0 && GET_DATA_BIT(row, x - 1);
            bool right = x + 1 < w && GET_DATA_BIT(row, x + 1);
            bool up = above && GET_DATA_BIT(above, x);
            bool under = below && GET_DATA_BIT(below, x);
            across += !left;
            across_one += !left && !right;
            down += !up;
            down_one += !up && !under;
        }
    }
    double a = across ? (double)across_one / (double)across : 0;
    double d = down ? (double)down_one / (double)down : 0;
    return std::max(a, d);
}

/*
 * page_prepare(grey, target, prepared, error)
 *
 * grey: an 8-bit page (page_grey), upright as far as the caller knows;
 * target: how to scale, binarise and close; prepared: what was measured
 * and done.  Returns the clean binary page (1 bpp, ink 1), or nullptr with
 * *error PAGE_EMPTY (one grey level), PAGE_NO_TEXT (no text lines, or no
 * ink left after cleaning) or PAGE_FAILED (Leptonica could not level,
 * turn, scale or binarise it).
 *
 * Notes
 *  1. The run: the paper levelled, the levelled page measured (skew, text
 *     size, lines, specks and solid ink left out), turned upright and
 *     scaled in one step from the levelled grey page, binarised at its
 *     final size, then cleaned; dark borders and blobs are removed only
 *     when the measurement found some.
 *  2. target.line_height scales lines to that height (lumaocr-prep's
 *     layout wants them so); else the text size is brought into
 *     [text_low, text_high] and left alone when it is there already; in
 *     both cases within scale_high and pixels_high when they are set.
 *  3. Only 1-bit pages that are scaled are closed, by target.close: a grey
 *     page is binarised here, low enough to keep strokes whole.  A 1-bit
 *     page of text in pieces that is not kept as it is is scaled by the
 *     size of its pieces joined and closed whatever its scale
 *     (PIECES_CLOSE).
 *  4. prepared->page.width/height/depth are left as the caller set them
 *     (page_grey).  A page that is deskewed is embedded in a larger one
 *     first, centred (prepared->upright_width/height), so that no corner
 *     is lost.
 */
Pix *page_prepare(Pix *grey, const PageTarget &target, PagePrepared *prepared, PageError *error)
{
    *error = PAGE_OK;
    if (!grey || pixGetDepth(grey) != 8) {
        *error = PAGE_FAILED;
        return nullptr;
    }
    if (page_is_empty(grey)) {
        *error = PAGE_EMPTY;
        return nullptr;
    }

    /* Level and measure: a large grey page halved first (sharpened as
     * any scaled page) where its text is large enough, measured on the
     * halved page (the measures of a page whose text is smaller are thrown
     * away, and it is levelled and measured as it is). */
    PageMeasures &m = prepared->page;
    const PageMeasures given = m;
    std::vector<Rect> marks;
    PIX *flat = nullptr;
    if (target.halve_from > 0 && given.depth >= 8
        && (double)pixGetWidth(grey) * pixGetHeight(grey) >= HALVE_PIXELS) {
        PIX *half = pixScaleGeneral(grey, 0.5f, 0.5f, SHARPEN, 1);
        flat = half ? page_level(half, target.method) : nullptr;
        pixDestroy(&half);
        bool large = flat
            && page_measure(flat, target.method, &m, &prepared->radians,
                            target.keep_marks ? &marks : nullptr) == PAGE_OK
            && 2 * std::max(m.joined_size, m.text_size) >= target.halve_from;
        if (large) {
            prepared->halved_width = pixGetWidth(flat);
            prepared->halved_height = pixGetHeight(flat);
        } else {
            pixDestroy(&flat);
            m = given;
            marks.clear();
            prepared->radians = 0;
        }
    }
    if (!flat) {
        flat = page_level(grey, target.method);
        if (!flat) {
            *error = PAGE_FAILED;
            return nullptr;
        }
        *error = page_measure(flat, target.method, &m, &prepared->radians,
                              target.keep_marks ? &marks : nullptr);
        if (*error != PAGE_OK) {
            pixDestroy(&flat);
            return nullptr;
        }
    }

    /* Text in pieces, where the caller would rather have it so: the
     * levelled page binarised at its own size, neither turned, scaled nor
     * cleaned. */
    if (m.in_pieces && target.pieces_as_they_are) {
        prepared->as_it_is = true;
        prepared->radians = 0;
        prepared->upright_width = pixGetWidth(flat);
        prepared->upright_height = pixGetHeight(flat);
        prepared->text_size = m.text_size;
        PIX *bin = page_binarise(flat, target.method, m.line_height, false, &prepared->threshold);
        pixDestroy(&flat);
        if (!bin)
            *error = PAGE_FAILED;
        return bin;
    }

    /* Turn upright, scale and binarise at the final size, and clean. */
    double scale = 1;
    int size = m.joined_size > 0 ? m.joined_size : m.text_size;
    if (target.line_height > 0)
        scale = (double)target.line_height / m.line_height;
    else if (target.text_low > 0 && size < target.text_low)
        scale = (double)target.text_low / size;
    else if (target.text_high > 0 && size > target.text_high)
        scale = (double)target.text_high / size;
    if (target.native_high > 0 && m.depth == 1 && prepared->radians == 0 && !m.in_pieces
        && m.line_height >= target.native_low && m.line_height <= target.native_high) {
        PIX *bin = pixThresholdToBinary(flat, ink_level(flat, target.method, false));
        prepared->hairlines = bin ? page_hairlines(bin) : 1;
        prepared->pieces = bin ? pieces_share(bin, m.text_size) : 1;
        pixDestroy(&bin);
        if (prepared->hairlines >= NATIVE_BOLD && prepared->hairlines < NATIVE_HAIRLINES
            && prepared->pieces < NATIVE_PIECES && m.cleaning.borders + m.cleaning.blobs == 0) {
            prepared->native = true;
            scale = 1;
        }
    }
    if (target.scale_high > 0)
        scale = std::min(scale, target.scale_high);
    double area = (double)pixGetWidth(flat) * pixGetHeight(flat);
    if (target.pixels_high > 0 && scale * scale * area > target.pixels_high)
        scale = sqrt(target.pixels_high / area);
    prepared->scale = scale;
    PIX *upright = page_upright_at_size(flat, scale, prepared->radians, &prepared->upright_width,
                                        &prepared->upright_height);
    pixDestroy(&flat);
    if (!upright) {
        *error = PAGE_FAILED;
        return nullptr;
    }
    int window = target.line_height > 0 ? target.line_height
                                        : (int)lround(m.line_height * scale);
    bool whole = target.whole_strokes && m.depth == 1;
    PIX *bin = nullptr;
    if (target.upscaled_level > 0 && m.depth != 1 && scale >= UPSCALED && target.method != PAGE_SAUVOLA &&
        ink_level(upright, target.method, whole) < target.upscaled_level) {
        prepared->threshold = target.upscaled_level;
        bin = pixThresholdToBinary(upright, prepared->threshold);
    } else {
        bin = page_binarise(upright, target.method, window, whole, &prepared->threshold);
    }
    pixDestroy(&upright);
    prepared->text_size = std::max(1, (int)lround(size * scale));
    int close = m.depth != 1 || fabs(scale - 1) <= 0.02 ? 0 : target.close;
    if (m.in_pieces && m.depth == 1)
        close = std::max(close, (int)lround(PIECES_CLOSE * prepared->text_size));
    bool solid = m.cleaning.borders + m.cleaning.blobs > 0;
    PIX *clean = bin ? page_clean(bin, prepared->text_size, solid, close, &prepared->cleaning)
                     : nullptr;
    pixDestroy(&bin);
    if (!clean) {
        *error = PAGE_FAILED;
        return nullptr;
    }
    /* The stops among the lone pixels, back as rings at the scale the
     * page came out at. */
    double applied = prepared->upright_width > 0
        ? (double)pixGetWidth(clean) / prepared->upright_width : scale;
    for (const Rect &r : marks)
        draw_ring(clean, r, applied, prepared->text_size);
    prepared->marks = (int)marks.size();
    int inked = 0;
    pixCountPixels(clean, &inked, nullptr);
    if (inked == 0) {
        pixDestroy(&clean);
        *error = PAGE_NO_TEXT;
        return nullptr;
    }
    return clean;
}
