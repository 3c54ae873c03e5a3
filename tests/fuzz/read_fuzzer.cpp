/*
 * read_fuzzer - libFuzzer target over the reader's own page path:
 * everything after decoding.  Each input becomes a small Leptonica image
 * of any form a decoder hands on, which read_page (readlib/reader.cpp)
 * reads: page_grey, page_prepare (levelling, measuring, deskew, scale,
 * binarising, cleaning), the four quarter turns, find_layout, find_cuts,
 * the classifier and read_line, page_text.  The classifier is
 * tiny_model.h's, made once: the real model reads real glyphs slowly and
 * random ink no better, and the code it runs is the same.
 *
 * The input:
 *   byte 0    the image's form: bits 0-2 choose the depth (1, 2, 4, 8, 16,
 *             32, 32, 8); bit 3 gives a depth of 8 or less a colour map;
 *             bit 4 gives a depth of 32 an alpha channel
 *   byte 1    bits 0-1 the direction hint (decide, horizontal, vertical,
 *             decide); bit 2 takes the page as upright (no turn found)
 *   byte 2, 3 width - 1 and height - 1 (1 to 256 pixels)
 *   byte 4    colour map entries - 1 (at most 2^depth)
 *   the rest  the image's words, row after row as Leptonica lays them out,
 *             repeated as often as needed (none: every word 0); the colour
 *             map's colours are taken from the start of them
 */
#include <stdint.h>
#include <string.h>

#include <leptonica/allheaders.h>

#include <algorithm>

#include "read.h"
#include "tiny_model.h"

namespace {

const ClassifyModel *model = nullptr;

const int DEPTHS[8] = {1, 2, 4, 8, 16, 32, 32, 8};

PIX *image_of(const uint8_t *data, size_t size, ReadOptions *options)
{
    uint8_t head[5] = {};
    memcpy(head, data, size < 5 ? size : 5);
    const uint8_t *rest = size > 5 ? data + 5 : nullptr;
    size_t left = size > 5 ? size - 5 : 0;

    int depth = DEPTHS[head[0] & 7];
    int direction = head[1] & 3;
    options->direction = direction == 1 ? DirectionHint::horizontal
                         : direction == 2 ? DirectionHint::vertical
                                          : DirectionHint::decide;
    options->turn = !(head[1] & 4);
    int w = head[2] + 1, h = head[3] + 1;

    PIX *pix = pixCreate(w, h, depth);
    if (!pix)
        return nullptr;
    if (depth == 32 && (head[0] & 16))
        pixSetSpp(pix, 4);
    l_uint32 *words = pixGetData(pix);
    size_t bytes = (size_t)pixGetWpl(pix) * 4 * h;
    for (size_t k = 0; left > 0 && k < bytes; k += left)
        memcpy((uint8_t *)words + k, rest, bytes - k < left ? bytes - k : left);

    if (depth <= 8 && (head[0] & 8)) {
        PIXCMAP *map = pixcmapCreate(depth);
        int entries = std::min(head[4] + 1, 1 << depth);
        for (int i = 0; i < entries; i++) {
            uint8_t rgb[3] = {(uint8_t)(i * 37), (uint8_t)(i * 91), (uint8_t)(255 - i)};
            for (int c = 0; c < 3 && left > 0; c++)
                rgb[c] = rest[(3 * (size_t)i + c) % left];
            pixcmapAddColor(map, rgb[0], rgb[1], rgb[2]);
        }
        pixSetColormap(pix, map);
    }
    return pix;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    model = new ClassifyModel(tiny_model());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadOptions options;
    PIX *pix = image_of(data, size, &options);
    if (!pix)
        return 0;
    PageReading reading = read_page(pix, *model, options);
    pixDestroy(&pix);

    /* What a writer of boxes would do with the reading. */
    for (const ReadLine &line : reading.lines)
        for (const Rect &box : line.text.boxes) {
            Rect on_page = {box.x + line.box.x, box.y + line.box.y, box.w, box.h};
            Rect in = page_box_to_input(reading.transform, on_page);
            if (in.x < 0 || in.y < 0 || in.w < 0 || in.h < 0 ||
                in.x + in.w > reading.transform.width || in.y + in.h > reading.transform.height)
                __builtin_trap();
        }
    return 0;
}
