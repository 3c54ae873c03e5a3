/*
 * png.cpp - the commonest PNG page, decoded straight into a Pix.
 *
 *   png_read_grey   a PNG file's bytes -> an 8 bpp Pix, when the file is
 *                   8-bit grey, not interlaced and sound
 *
 * A scanner's grey page is an 8-bit grey PNG.  Leptonica decodes it
 * through libpng row by row into rows of its own, then copies pixel by
 * pixel: on a 64-px page of 2432 x 3328 that took 0.085 s of CPU (warm),
 * a third of the page's whole reading.  Here the image data is inflated
 * at once (libdeflate), unfiltered in place and packed into the Pix a
 * word at a time.
 *
 * Anything else (another depth or colour type, interlacing, transparency,
 * a chunk it does not know, a wrong CRC or checksum, data too short or
 * too long) gets nullptr, and the caller hands the file to Leptonica,
 * which reads it or says why not.  So a file read here gives what
 * Leptonica gives: the same pixels (the padding of each row's last word
 * 0), the same resolution.
 */
#include <stdint.h>
#include <string.h>

#include <libdeflate.h>
#include <leptonica/allheaders.h>

#include <memory>
#include <vector>

#include "read.h"

namespace {

const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/* Chunks a grey page may carry that change nothing Leptonica reads but
 * the resolution (pHYs): text, time, colour space and gamma (which
 * neither applies). */
const char *const IGNORED[] = {"tEXt", "zTXt", "iTXt", "tIME", "gAMA", "cHRM", "sRGB", "iCCP"};

uint32_t big_endian(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

bool ignored(const unsigned char *type)
{
    for (const char *name : IGNORED)
        if (memcmp(type, name, 4) == 0)
            return true;
    return false;
}

int paeth(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* Row `row` (w bytes) back from its filter, given the row above (zeros
 * for the first); false for a filter type PNG does not have. */
bool unfilter(int type, unsigned char *row, const unsigned char *above, size_t w)
{
    switch (type) {
    case 0: return true;
    case 1:
        for (size_t x = 1; x < w; x++)
            row[x] = (unsigned char)(row[x] + row[x - 1]);
        return true;
    case 2:
        for (size_t x = 0; x < w; x++)
            row[x] = (unsigned char)(row[x] + above[x]);
        return true;
    case 3: {
        int left = 0;
        for (size_t x = 0; x < w; x++) {
            left = (unsigned char)(row[x] + ((left + above[x]) >> 1));
            row[x] = (unsigned char)left;
        }
        return true;
    }
    case 4: {
        int left = 0, corner = 0;
        for (size_t x = 0; x < w; x++) {
            int up = above[x];
            left = (unsigned char)(row[x] + paeth(left, up, corner));
            row[x] = (unsigned char)left;
            corner = up;
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace

Pix *png_read_grey(const unsigned char *data, size_t size)
{
    if (size < 8 + 25 || memcmp(data, SIGNATURE, 8) != 0)
        return nullptr;
    uint32_t w = 0, h = 0, x_per_metre = 0, y_per_metre = 0;
    bool header = false, phys = false, resolution = false, ended = false;
    int idat_runs = 0;
    bool in_idat = false;
    std::vector<unsigned char> packed;
    packed.reserve(size);
    size_t at = 8;
    while (!ended) {
        if (size - at < 12)
            return nullptr;
        uint32_t length = big_endian(data + at);
        const unsigned char *type = data + at + 4, *body = data + at + 8;
        if (length > size - at - 12)
            return nullptr;
        if (libdeflate_crc32(0, type, 4 + (size_t)length) != big_endian(body + length))
            return nullptr;
        bool idat = memcmp(type, "IDAT", 4) == 0;
        if (!header) {
            /* IHDR first: 8-bit grey (colour type 0), deflate, the one
             * filter method, no interlacing. */
            if (memcmp(type, "IHDR", 4) != 0 || length != 13)
                return nullptr;
            w = big_endian(body);
            h = big_endian(body + 4);
            if (w == 0 || h == 0 || w > (uint32_t)PAGE_MAX_SIDE || h > (uint32_t)PAGE_MAX_SIDE
                || (double)w * h > PAGE_MAX_PIXELS || body[8] != 8 || body[9] != 0 || body[10] != 0
                || body[11] != 0 || body[12] != 0)
                return nullptr;
            header = true;
        } else if (idat) {
            idat_runs += !in_idat;
            /* Compressed data longer than the pixels themselves by more
             * than deflate's stored blocks add is not a page. */
            size_t raw = (size_t)h * (w + 1);
            if (idat_runs > 1 || packed.size() + length > raw + raw / 64 + 1024)
                return nullptr;
            packed.insert(packed.end(), body, body + length);
        } else if (memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (memcmp(type, "pHYs", 4) == 0) {
            /* libpng takes only the first, and only before the data. */
            if (length != 9 || phys || !packed.empty())
                return nullptr;
            phys = true;
            if (body[8] == 1) {
                x_per_metre = big_endian(body);
                y_per_metre = big_endian(body + 4);
                resolution = true;
            }
        } else if (!ignored(type)) {
            return nullptr;
        }
        in_idat = idat;
        at += 12 + (size_t)length;
    }
    if (packed.empty())
        return nullptr;

    size_t stride = (size_t)w + 1, raw_size = stride * h, inflated = 0;
    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[raw_size]);
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    bool whole = raw && inflater
        && libdeflate_zlib_decompress(inflater, packed.data(), packed.size(), raw.get(), raw_size,
                                      &inflated) == LIBDEFLATE_SUCCESS
        && inflated == raw_size;
    libdeflate_free_decompressor(inflater);
    if (!whole)
        return nullptr;
    packed = std::vector<unsigned char>();

    std::vector<unsigned char> zeros(w, 0);
    const unsigned char *above = zeros.data();
    for (uint32_t y = 0; y < h; y++) {
        unsigned char *row = raw.get() + y * stride;
        if (!unfilter(row[0], row + 1, above, w))
            return nullptr;
        above = row + 1;
    }

    PIX *pix = pixCreateNoInit((int)w, (int)h, 8);
    if (!pix)
        return nullptr;
    l_uint32 *words = pixGetData(pix);
    int wpl = pixGetWpl(pix);
    uint32_t full = w / 4;
    for (uint32_t y = 0; y < h; y++) {
        const unsigned char *row = raw.get() + y * stride + 1;
        l_uint32 *out = words + (size_t)y * wpl;
        /* Leptonica keeps pixel 0 in a word's most significant byte. */
        for (uint32_t k = 0; k < full; k++) {
            const unsigned char *p = row + 4 * k;
            out[k] = (l_uint32)p[0] << 24 | (l_uint32)p[1] << 16 | (l_uint32)p[2] << 8 | p[3];
        }
        for (uint32_t k = full; k < (uint32_t)wpl; k++) {
            l_uint32 word = 0;
            for (uint32_t x = 4 * k; x < 4 * k + 4; x++)
                word |= (x < w ? (l_uint32)row[x] : 0u) << (8 * (3 - (x - 4 * k)));
            out[k] = word;
        }
    }
    /* Dots an inch as Leptonica works them out: the dots a metre as a
     * float first (which rounds counts above 2^24). */
    if (resolution)
        pixSetResolution(pix, (l_int32)((double)(float)x_per_metre / 39.37 + 0.5),
                         (l_int32)((double)(float)y_per_metre / 39.37 + 0.5));
    pixSetInputFormat(pix, IFF_PNG);
    return pix;
}
