/* Grey PNG pages decoded straight (readlib/png.cpp): every file it takes
 * comes out as Leptonica decodes it, and every file it should not take
 * (another form, damage of any kind) is left to Leptonica.
 *
 * The files are made here, chunk by chunk, so that each of PNG's five
 * row filters, odd widths and every kind of damage are there for sure
 * (an encoder picks its own filters). */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <libdeflate.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "read.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void put32(Bytes *b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b->push_back((unsigned char)(v >> s));
}

void chunk(Bytes *file, const char *type, const Bytes &body)
{
    put32(file, (uint32_t)body.size());
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file->insert(file->end(), typed.begin(), typed.end());
    put32(file, libdeflate_crc32(0, typed.data(), typed.size()));
}

Bytes header(uint32_t w, uint32_t h, int depth, int colour, int interlace)
{
    Bytes b;
    put32(&b, w);
    put32(&b, h);
    for (int v : {depth, colour, 0, 0, interlace})
        b.push_back((unsigned char)v);
    return b;
}

int paeth(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* The image's rows filtered, row y by filter y % 5 (or `filter` when 0 to
 * 255), each after its filter byte. */
Bytes filtered(const std::vector<Bytes> &rows, int filter)
{
    Bytes out;
    for (size_t y = 0; y < rows.size(); y++) {
        int type = filter >= 0 ? filter : (int)(y % 5);
        out.push_back((unsigned char)type);
        const Bytes &r = rows[y];
        for (size_t x = 0; x < r.size(); x++) {
            int a = x ? r[x - 1] : 0, b = y ? rows[y - 1][x] : 0, c = x && y ? rows[y - 1][x - 1] : 0;
            int p = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
            out.push_back((unsigned char)(r[x] - p));
        }
    }
    return out;
}

Bytes deflated(const Bytes &raw)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

/* A w x h grey image of seeded noise over a ramp (so every filter meets
 * both smooth and rough rows), or with `steps`, of noise alone in steps of
 * 10 (0, 10, 20, 30: Paeth's ties, where the order of its choice shows). */
std::vector<Bytes> grey_rows(int w, int h, unsigned seed, bool steps = false)
{
    std::vector<Bytes> rows(h, Bytes(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            rows[y][x] = steps ? (unsigned char)(10 * ((seed >> 16) & 3))
                               : (unsigned char)((x * 7 + y * 3) + ((seed >> 16) & 31));
        }
    return rows;
}

struct Options {
    int depth = 8, colour = 0, interlace = 0, filter = -1;
    int idat_pieces = 3;              /* the data split over this many IDATs */
    bool split_idat = false;          /* another chunk between two IDATs */
    std::vector<std::pair<std::string, Bytes>> extra;  /* before the data */
};

Bytes png(const std::vector<Bytes> &rows, const Options &o)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(&file, "IHDR", header((uint32_t)rows[0].size(), (uint32_t)rows.size(), o.depth, o.colour,
                                o.interlace));
    for (const auto &e : o.extra)
        chunk(&file, e.first.c_str(), e.second);
    Bytes data = deflated(filtered(rows, o.filter));
    size_t piece = data.size() / o.idat_pieces + 1;
    for (size_t at = 0, k = 0; at < data.size(); at += piece, k++) {
        if (o.split_idat && k == 1)
            chunk(&file, "tEXt", Bytes{'a', 0, 'b'});
        chunk(&file, "IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + piece)));
    }
    chunk(&file, "IEND", {});
    return file;
}

PIX *leptonica(const Bytes &file) { return pixReadMemPng(file.data(), file.size()); }

Bytes phys(uint32_t x, uint32_t y, int unit)
{
    Bytes b;
    put32(&b, x);
    put32(&b, y);
    b.push_back((unsigned char)unit);
    return b;
}

TEST(PngGrey, DecodesAsLeptonicaDoes)
{
    struct Case {
        const char *name;
        int w, h, filter;
        bool steps;
        std::vector<std::pair<std::string, Bytes>> extra;
    } cases[] = {
        {"every_filter", 37, 23, -1, false, {}},
        {"one_pixel", 1, 1, 4, false, {}},
        {"one_column", 1, 9, -1, false, {}},
        {"width_a_word", 8, 6, -1, false, {}},
        {"paeth_only", 101, 40, 4, false, {}},
        {"paeth_ties", 64, 32, 4, true, {}},
        {"average_only", 55, 30, 3, false, {}},
        {"dpi_300", 30, 10, -1, false, {{"pHYs", phys(11811, 11811, 1)}}},
        /* 149.99 and 0.51 dots an inch: rounded, as Leptonica does. */
        {"dpi_rounded", 30, 10, -1, false, {{"pHYs", phys(5905, 20, 1)}}},
        /* Counts a metre beyond a float's 24 bits, rounded as floats. */
        {"dpi_huge", 30, 10, -1, false, {{"pHYs", phys(6506578, 1291857443, 1)}}},
        {"aspect_only", 30, 10, -1, false, {{"pHYs", phys(2, 3, 0)}}},
        {"text_and_gamma", 30, 10, -1, false,
         {{"tEXt", Bytes{'k', 0, 'v'}}, {"gAMA", Bytes{0, 0, 0xb1, 0x8f}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.filter = c.filter;
        o.extra = c.extra;
        Bytes file = png(grey_rows(c.w, c.h, 7, c.steps), o);
        PIX *fast = png_read_grey(file.data(), file.size());
        PIX *lept = leptonica(file);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(lept, nullptr);
        l_int32 same = 0;
        pixEqual(fast, lept, &same);
        EXPECT_TRUE(same);
        EXPECT_EQ(pixGetDepth(fast), 8);
        EXPECT_EQ(pixGetXRes(fast), pixGetXRes(lept));
        EXPECT_EQ(pixGetYRes(fast), pixGetYRes(lept));
        /* The padding of each row's last word is 0, as Leptonica's. */
        int wpl = pixGetWpl(fast);
        for (int y = 0; y < c.h; y++)
            EXPECT_EQ(pixGetData(fast)[y * wpl + wpl - 1], pixGetData(lept)[y * wpl + wpl - 1]);
        pixDestroy(&fast);
        pixDestroy(&lept);
    }
}

TEST(PngGrey, LeavesOtherFormsAndDamageToLeptonica)
{
    std::vector<Bytes> rows = grey_rows(20, 12, 3);
    Options plain;
    Bytes good = png(rows, plain);
    auto with = [&](auto change) {
        Options o;
        change(o);
        return png(rows, o);
    };
    auto damaged = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    /* The IDAT data's first byte (after signature, IHDR and the chunk's
     * length and type). */
    const size_t data = 8 + 25 + 8;
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"sixteen_bit", with([](Options &o) { o.depth = 16; })},
        {"one_bit", with([](Options &o) { o.depth = 1; })},
        {"rgb", with([](Options &o) { o.colour = 2; })},
        {"interlaced", with([](Options &o) { o.interlace = 1; })},
        {"transparency", with([](Options &o) { o.extra = {{"tRNS", Bytes{0, 255}}}; })},
        {"unknown_chunk", with([](Options &o) { o.extra = {{"sBIT", Bytes{8}}}; })},
        {"filter_type_5", with([](Options &o) { o.filter = 5; })},
        {"data_split_by_a_chunk", with([](Options &o) { o.split_idat = true; })},
        {"two_resolutions", with([](Options &o) {
             o.extra = {{"pHYs", phys(11811, 11811, 1)}, {"pHYs", phys(2835, 2835, 1)}};
         })},
        {"bad_crc", damaged([&](Bytes &b) { b[data] ^= 1; })},
        {"truncated", damaged([](Bytes &b) { b.resize(b.size() - 20); })},
        {"no_end", damaged([](Bytes &b) { b.resize(b.size() - 12); })},
        {"signature", damaged([](Bytes &b) { b[1] = 'Q'; })},
        {"length_past_end", damaged([](Bytes &b) { b[8 + 25] = 0x7f; })},
        {"empty", Bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PIX *fast = png_read_grey(c.file.data(), c.file.size());
        EXPECT_EQ(fast, nullptr);
        pixDestroy(&fast);
    }
    /* Too little or too much image data: the deflate stream made for a
     * row fewer or more than the header says. */
    for (int extra_rows : {-1, 1}) {
        SCOPED_TRACE(extra_rows);
        std::vector<Bytes> other = grey_rows(20, 12 + extra_rows, 3);
        Bytes file = png(other, plain);
        Bytes head = header(20, 12, 8, 0, 0);
        Bytes fixed = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        chunk(&fixed, "IHDR", head);
        fixed.insert(fixed.end(), file.begin() + 8 + 25, file.end());
        EXPECT_EQ(png_read_grey(fixed.data(), fixed.size()), nullptr);
    }
}

}  // namespace
