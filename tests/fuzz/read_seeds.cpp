/*
 * lumaocr-fuzz-read-seeds - writes the seed corpora of the reader's
 * fuzzers.
 *
 *   lumaocr-fuzz-read-seeds PAGES_DIR MODELS_DIR
 *
 * PAGES_DIR gets small pages in read_fuzzer.cpp's input form: lines of
 * character-like boxes (a frame with strokes, a dot after every few as a
 * mark) at 1, 8 and 32 bits, one with a colour map, one to be read in
 * columns and one turned.  MODELS_DIR gets tiny_model.h's model as
 * classify_save writes it; tests/fuzz/run.sh adds a small language model.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "read.h"
#include "tiny_model.h"

namespace {

/* A w x h 1-bit page of `lines` lines of boxes of `box` pixels at `pitch`
 * (columns instead when `columns`), a low dot after every fourth. */
PIX *boxes(int w, int h, int box, int pitch, bool columns)
{
    PIX *pix = pixCreate(w, h, 1);
    for (int i = 0; 8 + i * pitch + box < (columns ? w : h); i++)
        for (int j = 0; 8 + j * box + box < (columns ? h : w); j++) {
            int across = 8 + i * pitch, along = 8 + j * box;
            int x = columns ? w - across - box : along, y = columns ? along : across;
            if (j % 5 == 4) {
                pixRasterop(pix, x + 2, y + box - 5, 3, 3, PIX_SET, nullptr, 0, 0);
                continue;
            }
            int s = box - 2;
            pixRasterop(pix, x, y, s, 1, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, x, y + s - 1, s, 1, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, x, y, 1, s, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, x + s - 1, y, 1, s, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, x + (i * 7 + j * 3) % s, y, 1, s, PIX_SET, nullptr, 0, 0);
            pixRasterop(pix, x, y + (i + j * 5) % s, s, 1, PIX_SET, nullptr, 0, 0);
        }
    return pix;
}

bool write_seed(const std::string &path, PIX *pix, int form, int flags, int entries)
{
    std::vector<unsigned char> bytes = {(unsigned char)form, (unsigned char)flags,
                                        (unsigned char)(pixGetWidth(pix) - 1),
                                        (unsigned char)(pixGetHeight(pix) - 1),
                                        (unsigned char)(entries - 1)};
    const unsigned char *words = (const unsigned char *)pixGetData(pix);
    bytes.insert(bytes.end(), words, words + (size_t)pixGetWpl(pix) * 4 * pixGetHeight(pix));
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: lumaocr-fuzz-read-seeds PAGES_DIR MODELS_DIR PNG_DIR\n");
        return 1;
    }
    std::string pages = argv[1];
    PIX *lines = boxes(128, 80, 16, 26, false), *columns = boxes(80, 128, 16, 26, true);
    PIX *grey = pixConvert1To8(nullptr, lines, 255, 30);
    PIX *colour = pixConvert8To32(grey);
    PIX *mapped = pixConvert1To8(nullptr, lines, 255, 30);
    PIXCMAP *map = pixcmapCreate(8);
    for (int i = 0; i < 256; i++)
        pixcmapAddColor(map, i, i, i);
    pixSetColormap(mapped, map);
    PIX *turned = pixRotateOrth(lines, 2);
    /* Forms: depth index (0: 1 bit, 3: 8, 5: 32), bit 3 a colour map. */
    bool ok = write_seed(pages + "/lines-1bit", lines, 0, 0, 1) &&
              write_seed(pages + "/columns-1bit", columns, 0, 2, 1) &&
              write_seed(pages + "/lines-grey", grey, 3, 0, 1) &&
              write_seed(pages + "/lines-colour", colour, 5, 1, 1) &&
              write_seed(pages + "/lines-mapped", mapped, 3 | 8, 0, 256) &&
              write_seed(pages + "/turned-1bit", turned, 0, 0, 1) &&
              write_seed(pages + "/upright-1bit", lines, 0, 4, 1);
    /* Grey PNG files for the PNG decoder: the lines, and a small one with
     * its resolution. */
    PIX *small = pixScale(grey, 0.25f, 0.25f);
    if (small)
        pixSetResolution(small, 300, 300);
    std::string png = argv[3];
    ok = ok && small && pixWritePng((png + "/lines-grey.png").c_str(), grey, 0) == 0
        && pixWritePng((png + "/small-grey.png").c_str(), small, 0) == 0;
    for (PIX *p : {lines, columns, grey, colour, mapped, turned, small})
        pixDestroy(&p);

    std::string error;
    std::string model = std::string(argv[2]) + "/tiny.model";
    if (ok && !classify_save(model.c_str(), tiny_model(), &error)) {
        fprintf(stderr, "lumaocr-fuzz-read-seeds: %s\n", error.c_str());
        return 1;
    }
    if (!ok) {
        fprintf(stderr, "lumaocr-fuzz-read-seeds: cannot write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
