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
 *   --format F      lzw, zip, png, jpeg or g4 (lzw)
 *
 * The page is turned, lit unevenly (a diagonal fall-off and a soft shadow
 * down the left edge, as near a book's spine), softened by a 3 x 3 mean
 * and speckled with noise of +-10 grey levels, then written in the chosen
 * format: an 8-bit grey image, except for g4, which is thresholded at
 * half the paper level near each pixel (a 1-bit CCITT G4 TIFF).  An
 * input that cannot be read or a wrong command line prints one line and
 * ends the run with status -1.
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

#include "scan.h"

namespace {

const char *const usage =
    "usage: lumaocr-scanlike [--angle DEG] [--light PERCENT] [--seed N] "
    "[--format lzw|zip|png|jpeg|g4] IN OUT\n";

struct Options {
    double angle = 0;
    int light = 40;
    uint64_t seed = 1;
    int format = IFF_TIFF_LZW;
    const char *in = nullptr;
    const char *out = nullptr;
};

int format_named(const char *name)
{
    const struct { const char *name; int format; } formats[] = {
        {"lzw", IFF_TIFF_LZW}, {"zip", IFF_TIFF_ZIP}, {"png", IFF_PNG},
        {"jpeg", IFF_JFIF_JPEG}, {"g4", IFF_TIFF_G4}};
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
        else
            fail("lumaocr-scanlike: unknown option %s\n", word);
    }
    if (!o.in || !o.out || o.light < 0 || o.light > 90)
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

/* Paper follows the lighting, ink is raised to 40, then noise is added. */
void light_unevenly(PIX *gray, int light, uint64_t seed)
{
    int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    l_uint32 *data = pixGetData(gray);
    uint64_t state = seed;
    for (int y = 0; y < h; y++) {
        l_uint32 *line = data + (size_t)y * wpl;
        for (int x = 0; x < w; x++) {
            int paper = paper_level(x, y, w, h, light);
            int value = GET_DATA_BYTE(line, x);
            int lit = 40 + (value * (paper - 40) + 127) / 255;
            int noise = (int)(next_random(&state) % 21) - 10;
            SET_DATA_BYTE(line, x, std::max(0, std::min(255, lit + noise)));
        }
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
    light_unevenly(turned, o.light, o.seed);
    PIX *soft = pixBlockconv(turned, 1, 1);
    PIX *out = o.format == IFF_TIFF_G4 ? threshold_by_lighting(soft, o.light) : pixClone(soft);
    if (pixWrite(o.out, out, o.format) != 0)
        fail("lumaocr-scanlike: cannot write %s\n", o.out);
    pixDestroy(&out);
    pixDestroy(&soft);
    pixDestroy(&turned);
    return 0;
}
