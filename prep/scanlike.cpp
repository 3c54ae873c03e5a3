/*
 * lumaocr-scanlike - turns a clean rendered page into one that looks
 * scanned, for the tests and the benchmark of lumaocr-prep.
 *
 *   lumaocr-scanlike [options] IN OUT
 *
 *   --angle DEG     turn the page by DEG degrees, anticlockwise for a
 *                   positive angle, bringing in white at the corners (0)
 *   --light PERCENT depth of the uneven lighting: the paper darkens from
 *                   one corner to the opposite one by this share (40)
 *   --seed N        seed of the noise (1)
 *   --format F      lzw, zip, png, jpeg, g4, tif8 or tif1 (lzw)
 *
 * Degradations, each off by default:
 *   --fade PERCENT  light print: ink PERCENT % of the way from its grey 40
 *                   to the paper (after a blur and a threshold at half,
 *                   thin strokes break)
 *   --border PX     a dark band about PX wide along the left edge, with a
 *                   ragged inner edge (the scanner lid's shadow)
 *   --blur SIGMA    soft focus: a Gaussian of SIGMA pixels instead of the
 *                   3 x 3 mean; 0 for no softening at all
 *   --speckle N     one pixel in N set to ink or paper at random, after the
 *                   blur (dust, toner and sensor noise)
 *
 * The page is turned, its ink faded, lit unevenly (a diagonal fall-off
 * and a soft shadow down the left edge, as near a book's spine) with
 * noise of +-10 grey levels, given its border, softened, speckled, then
 * written in the chosen format: an 8-bit grey image (tif8 uncompressed),
 * except for g4 and tif1, which are thresholded at half the paper level
 * near each pixel (a 1-bit CCITT G4 or uncompressed TIFF).  An input
 * that cannot be read or a wrong command line prints one line and ends
 * the run with status -1.
 *
 * Notes
 *  1. The noise comes from a seeded generator of our own in integer
 *     arithmetic, so the same arguments give the same bytes everywhere.
 *  2. Ink (0 on the rendered page) is raised to grey 40 and paper follows
 *     the lighting, so no single global threshold separates the two on a
 *     page lit at 40 % or more.
 */
#include <leptonica/allheaders.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "scan.h"

namespace {

const char *const usage =
    "usage: lumaocr-scanlike [--angle DEG] [--light PERCENT] [--seed N] "
    "[--format lzw|zip|png|jpeg|g4|tif8|tif1] [--fade PERCENT] [--border PX] "
    "[--blur SIGMA] [--speckle N] IN OUT\n";

/* The 1-bit uncompressed TIFF, which Leptonica has no format name for. */
enum { TIFF_ONE_BIT = -1 };

struct Options {
    double angle = 0;
    int light = 40;
    uint64_t seed = 1;
    int format = IFF_TIFF_LZW;
    int fade = 0;
    int border = 0;
    double blur = -1;           /* the 3 x 3 mean */
    int speckle = 0;
    const char *in = nullptr;
    const char *out = nullptr;
};

int format_named(const char *name)
{
    const struct { const char *name; int format; } formats[] = {
        {"lzw", IFF_TIFF_LZW}, {"zip", IFF_TIFF_ZIP}, {"png", IFF_PNG},
        {"jpeg", IFF_JFIF_JPEG}, {"g4", IFF_TIFF_G4}, {"tif8", IFF_TIFF},
        {"tif1", TIFF_ONE_BIT}};
    for (const auto &f : formats)
        if (strcmp(f.name, name) == 0)
            return f.format;
    fail("lumaocr-scanlike: unknown format %s\n", name);
}

Options parse_options(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (strncmp(word, "--", 2) != 0) {
            if (!o.in)
                o.in = word;
            else if (!o.out)
                o.out = word;
            else
                fail("lumaocr-scanlike: one input and one output, not %s too\n", word);
            continue;
        }
        if (i + 1 >= argc)
            fail("lumaocr-scanlike: %s wants a value\n", word);
        const char *value = argv[++i];
        if (strcmp(word, "--angle") == 0)
            o.angle = atof(value);
        else if (strcmp(word, "--light") == 0)
            o.light = atoi(value);
        else if (strcmp(word, "--seed") == 0)
            o.seed = strtoull(value, nullptr, 10);
        else if (strcmp(word, "--format") == 0)
            o.format = format_named(value);
        else if (strcmp(word, "--fade") == 0)
            o.fade = atoi(value);
        else if (strcmp(word, "--border") == 0)
            o.border = atoi(value);
        else if (strcmp(word, "--blur") == 0)
            o.blur = atof(value);
        else if (strcmp(word, "--speckle") == 0)
            o.speckle = atoi(value);
        else
            fail("lumaocr-scanlike: unknown option %s\n", word);
    }
    if (!o.in || !o.out || o.light < 0 || o.light > 90 || o.fade < 0 || o.fade > 100 ||
        o.border < 0 || !(o.blur == -1 || (o.blur >= 0 && o.blur <= 5)) || o.speckle < 0)
        fail("%s", usage);
    return o;
}

/* A 64-bit linear congruential step; the high bits are the random ones. */
uint32_t next_random(uint64_t *state)
{
    *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(*state >> 33);
}

/* Paper level at (x, y) of a w x h page: full at the top-right corner,
 * darker towards the bottom-left, darker still in a band along the left
 * edge. */
int paper_level(int x, int y, int w, int h, int light)
{
    double fall = 0.5 * ((double)(w - 1 - x) / w + (double)y / h);
    double shadow = exp(-(double)x / (0.08 * w));
    double loss = light / 100.0 * (0.75 * fall + 0.25 * shadow);
    return (int)lround(235.0 * (1.0 - loss));
}

/* Paper follows the lighting, ink is raised to 40 (or faded towards the
 * paper), then noise is added. */
void light_unevenly(PIX *gray, int light, int fade, uint64_t seed)
{
    int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    l_uint32 *data = pixGetData(gray);
    uint64_t state = seed;
    for (int y = 0; y < h; y++) {
        l_uint32 *line = data + (size_t)y * wpl;
        for (int x = 0; x < w; x++) {
            int paper = paper_level(x, y, w, h, light);
            int value = GET_DATA_BYTE(line, x);
            int ink = 40 + fade * (paper - 40) / 100;
            int lit = ink + (value * (paper - ink) + 127) / 255;
            int noise = (int)(next_random(&state) % 21) - 10;
            SET_DATA_BYTE(line, x, std::max(0, std::min(255, lit + noise)));
        }
    }
}

/* A dark band along the left edge: black up to a width that wanders by
 * up to a quarter of `width` down the page, then a shadow that fades into
 * the paper over a quarter of `width`. */
void add_border(PIX *gray, int width, uint64_t seed)
{
    int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    l_uint32 *data = pixGetData(gray);
    uint64_t state = seed ^ 0x5bd1e995u;
    int edge = width * 4, fall = std::max(1, width / 4);   /* edge in quarters of a pixel */
    for (int y = 0; y < h; y++) {
        edge += (int)(next_random(&state) % 5) - 2;
        edge = std::max(width * 3, std::min(width * 5, edge));
        l_uint32 *line = data + (size_t)y * wpl;
        for (int x = 0; x < w && x * 4 < edge + fall * 4; x++) {
            int dark = x * 4 < edge ? 20 : 20 + (x * 4 - edge) * 200 / (fall * 4);
            SET_DATA_BYTE(line, x, std::min((int)GET_DATA_BYTE(line, x), dark));
        }
    }
}

/* Gaussian blur of sigma pixels, across then down, with an integer kernel
 * (weights in 1/4096) so that the result is the same everywhere. */
PIX *gaussian(PIX *gray, double sigma)
{
    int radius = std::max(1, (int)ceil(3 * sigma));
    std::vector<int> kernel(2 * radius + 1);
    double sum = 0;
    for (int k = -radius; k <= radius; k++)
        sum += exp(-0.5 * k * k / (sigma * sigma));
    for (int k = -radius; k <= radius; k++)
        kernel[k + radius] = (int)lround(4096 * exp(-0.5 * k * k / (sigma * sigma)) / sum);
    int total = 0;
    for (int v : kernel)
        total += v;
    int w = pixGetWidth(gray), h = pixGetHeight(gray);
    std::vector<int> across((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int acc = 0;
            for (int k = -radius; k <= radius; k++) {
                l_uint32 v;
                pixGetPixel(gray, std::max(0, std::min(w - 1, x + k)), y, &v);
                acc += kernel[k + radius] * (int)v;
            }
            across[(size_t)y * w + x] = acc;
        }
    PIX *out = pixCreate(w, h, 8);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            long long acc = 0;
            for (int k = -radius; k <= radius; k++)
                acc += (long long)kernel[k + radius] *
                       across[(size_t)std::max(0, std::min(h - 1, y + k)) * w + x];
            long long div = (long long)total * total;
            pixSetPixel(out, x, y, (l_uint32)std::min(255LL, (acc + div / 2) / div));
        }
    return out;
}

/* One pixel in `one_in` set to ink (40) or to the paper around it. */
void speckle(PIX *gray, int one_in, int light, uint64_t seed)
{
    int w = pixGetWidth(gray), h = pixGetHeight(gray);
    uint64_t state = seed ^ 0x9e3779b97f4a7c15ULL;
    long count = (long)w * h / one_in;
    for (long k = 0; k < count; k++) {
        int x = (int)(next_random(&state) % (uint32_t)w);
        int y = (int)(next_random(&state) % (uint32_t)h);
        bool ink = next_random(&state) & 1;
        pixSetPixel(gray, x, y, ink ? 40 : (l_uint32)paper_level(x, y, w, h, light));
    }
}

/* 1 where the pixel is darker than half the paper level around it. */
PIX *threshold_by_lighting(PIX *gray, int light)
{
    int w = pixGetWidth(gray), h = pixGetHeight(gray);
    PIX *bin = pixCreate(w, h, 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            l_uint32 value;
            pixGetPixel(gray, x, y, &value);
            if ((int)value * 2 < paper_level(x, y, w, h, light) + 40)
                pixSetPixel(bin, x, y, 1);
        }
    return bin;
}

}  // namespace

int main(int argc, char **argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    Options o = parse_options(argc, argv);

    PIX *page = pixRead(o.in);
    if (!page)
        fail("lumaocr-scanlike: cannot read %s\n", o.in);
    PIX *gray = pixConvertTo8(page, 0);
    pixDestroy(&page);
    if (!gray)
        fail("lumaocr-scanlike: cannot make a grey page of %s\n", o.in);

    PIX *turned = pixRotate(gray, (float)(o.angle * M_PI / 180.0), L_ROTATE_AREA_MAP,
                            L_BRING_IN_WHITE, 0, 0);
    pixDestroy(&gray);
    light_unevenly(turned, o.light, o.fade, o.seed);
    if (o.border > 0)
        add_border(turned, o.border, o.seed);
    PIX *soft = o.blur > 0 ? gaussian(turned, o.blur)
        : o.blur == 0      ? pixCopy(nullptr, turned)
                           : pixBlockconv(turned, 1, 1);
    if (o.speckle > 0)
        speckle(soft, o.speckle, o.light, o.seed);
    bool one_bit = o.format == IFF_TIFF_G4 || o.format == TIFF_ONE_BIT;
    PIX *out = one_bit ? threshold_by_lighting(soft, o.light) : pixClone(soft);
    if (pixWrite(o.out, out, o.format == TIFF_ONE_BIT ? IFF_TIFF : o.format) != 0)
        fail("lumaocr-scanlike: cannot write %s\n", o.out);
    pixDestroy(&out);
    pixDestroy(&soft);
    pixDestroy(&turned);
    return 0;
}
