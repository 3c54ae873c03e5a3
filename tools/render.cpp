/*
 * lumaocr-render - renders Chinese text onto a TIFF page, with the truth
 * beside it, for the end-to-end tests, the accuracy benchmark and the demo.
 *
 *   lumaocr-render [options] TEXT_FILE OUT.tif
 *
 * Reads UTF-8 text, places its characters one to a cell on a page and writes
 * the page (OUT.tif) and the characters placed (OUT.tif.txt, UTF-8, one line
 * of text for each line or column of the page, in reading order).
 *
 *   --font FILE      TrueType/OpenType font or collection (required)
 *   --face N         face of a collection (0)
 *   --size PX        em size in pixels (30)
 *   --pitch EM       character advance in em (1.2)
 *   --leading EM     line pitch in em (1.4)
 *   --style 1|2      1 horizontal lines, 2 vertical columns right to left (1)
 *   --columns N      text blocks side by side (style 1) or one above the
 *                    other (style 2), filled one after the other (1)
 *   --gutter EM      space between the blocks (2)
 *   --half-width     set printable ASCII at the font's own advance, with the
 *                    spaces between words (style 1 only)
 *   --bits 1|8       1-bit ink/paper or 8-bit gray (1)
 *   --order MM|II    byte order of the TIFF file (MM)
 *   --width PX, --height PX, --margin PX   page size and margin (1200, 1700, 60)
 *   --chars N        place at most N characters (as many as fit)
 *   --skip N         start at character N of the text
 *   --charset GB1,GB2  keep only characters whose GB 2312 code is in the tables
 *   --degrade SEED   blur, specks and noise, then binarise; seeded
 *   --traditional    show each character in its traditional form (the
 *                    truth keeps the character of the text), as the fan
 *                    typeface prints the GB 2312 characters
 *
 * Notes
 *  1. The text is a stream: whitespace and line ends are dropped and the page
 *     is filled cell after cell, line after line.  --charset and --skip work
 *     on that stream, before the font is asked, so one --skip starts at the
 *     same character whatever the font.  A character the font has no glyph
 *     for, or whose glyph has no ink, is not placed and not in the truth.
 *  2. Advance and line pitch are rounded to whole pixels, so every cell of a
 *     page has the same size (but those of --half-width characters).  The em box stands in the middle of its cell;
 *     within it a glyph sits on the font's baseline and is centred by its
 *     advance width, as a typesetter sets it.  In style 2 the characters stay
 *     upright: only the order of the cells changes.
 *  5. Blocks (--columns): the text area less the gutters is shared out
 *     evenly; in style 1 the blocks stand side by side and are read left
 *     to right, in style 2 they are tiers read top to bottom, each tier's
 *     columns right to left.  The truth lists the lines of the first block,
 *     then those of the next: the order a reader reads the page in.
 *  6. With --half-width a character of U+0021-U+007E takes the advance its
 *     glyph has in the font (rounded to whole pixels) instead of a cell,
 *     and where the text has blanks between two characters of which one
 *     is such a character, one space of the font's own width is set (and
 *     kept in the truth), except at the start of a line.  A line ends
 *     where the next character would cross the block's edge, inside a
 *     word if need be.  Other characters keep their cells.
 *  3. Glyphs come from FreeType's anti-aliased outlines, unhinted as print
 *     is (no grid fitting; embedded bitmaps are ignored, so every size
 *     renders alike).  The traditional form is OpenCC's s2t of the single
 *     character; without a one-character form, or when the font lacks it,
 *     the character shows as it is.  1-bit pages set ink where the
 *     coverage reaches half; 8-bit pages keep the gray levels (paper 255,
 *     ink 0).  A degraded page is binarised in both depths.
 *  4. The noise comes from a seeded generator of our own and is used in
 *     integer arithmetic, with no library distribution in between: the same
 *     arguments give the same bytes on any machine.
 */
#include <opencc.h>

#include <errno.h>
#include <limits.h>
#include <iconv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "glyph.h"
#include "scan.h"
#include "text.h"
#include "tiffwrite.h"

namespace {

const char *const usage =
    "usage: lumaocr-render [--font FILE] [--face N] [--size PX] [--pitch EM] "
    "[--leading EM] [--style 1|2] [--columns N] [--gutter EM] [--half-width] [--bits 1|8] [--order MM|II] [--width PX] "
    "[--height PX] [--margin PX] [--chars N] [--skip N] [--charset GB1,GB2] "
    "[--degrade SEED] [--traditional] TEXT_FILE OUT.tif\n";

struct Options {
    std::string font;
    int face = 0;
    int size = 30;
    double pitch = 1.2;
    double leading = 1.4;
    int style = 1;
    int columns = 1;
    double gutter = 2;
    bool half_width = false;
    int bits = 1;
    bool big_endian = true;
    int width = 1200;
    int height = 1700;
    int margin = 60;
    long chars = -1;            /* -1: as many as fit */
    long skip = 0;
    std::string gb1, gb2;       /* empty: no restriction */
    bool degrade = false;
    uint64_t seed = 0;
    bool traditional = false;
    std::string text_path, out_path;
};

/* A whole number in [low, high], or the run stops naming the option. */
long whole_number(const char *name, const char *word, long low, long high)
{
    char *end;
    errno = 0;
    long value = strtol(word, &end, 10);
    if (end == word || *end != '\0' || errno != 0 || value < low || value > high)
        fail("lumaocr-render: %s wants a whole number from %ld to %ld, not '%s'\n", name,
             low, high, word);
    return value;
}

double real_number(const char *name, const char *word, double low, double high)
{
    char *end;
    double value = strtod(word, &end);
    if (end == word || *end != '\0' || !(value >= low && value <= high))
        fail("lumaocr-render: %s wants a number from %g to %g, not '%s'\n", name, low, high,
             word);
    return value;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0) {
            files.push_back(name);
            continue;
        }
        if (name == "--traditional") {
            o.traditional = true;
            continue;
        }
        if (name == "--half-width") {
            o.half_width = true;
            continue;
        }
        if (i + 1 >= argc)
            fail("lumaocr-render: %s wants a value\n", name.c_str());
        const char *v = argv[++i];
        if (name == "--font")
            o.font = v;
        else if (name == "--face")
            o.face = (int)whole_number("--face", v, 0, 1000);
        else if (name == "--size")
            o.size = (int)whole_number("--size", v, 4, 1000);
        else if (name == "--pitch")
            o.pitch = real_number("--pitch", v, 0.1, 20);
        else if (name == "--leading")
            o.leading = real_number("--leading", v, 0.1, 20);
        else if (name == "--style")
            o.style = (int)whole_number("--style", v, 1, 2);
        else if (name == "--columns")
            o.columns = (int)whole_number("--columns", v, 1, 100);
        else if (name == "--gutter")
            o.gutter = real_number("--gutter", v, 0, 100);
        else if (name == "--bits") {
            o.bits = (int)whole_number("--bits", v, 1, 8);
            if (o.bits != 1 && o.bits != 8)
                fail("lumaocr-render: --bits wants 1 or 8, not '%s'\n", v);
        } else if (name == "--order") {
            if (strcmp(v, "MM") != 0 && strcmp(v, "II") != 0)
                fail("lumaocr-render: --order wants MM or II, not '%s'\n", v);
            o.big_endian = strcmp(v, "MM") == 0;
        } else if (name == "--width")
            o.width = (int)whole_number("--width", v, 1, PAGE_MAX);
        else if (name == "--height")
            o.height = (int)whole_number("--height", v, 1, PAGE_MAX);
        else if (name == "--margin")
            o.margin = (int)whole_number("--margin", v, 0, PAGE_MAX);
        else if (name == "--chars")
            o.chars = whole_number("--chars", v, 0, 1L << 40);
        else if (name == "--skip")
            o.skip = whole_number("--skip", v, 0, 1L << 40);
        else if (name == "--charset") {
            const char *comma = strchr(v, ',');
            if (!comma || comma == v || comma[1] == '\0' || strchr(comma + 1, ','))
                fail("lumaocr-render: --charset wants two GB table files, GB1,GB2\n");
            o.gb1.assign(v, comma);
            o.gb2 = comma + 1;
        } else if (name == "--degrade") {
            o.degrade = true;
            o.seed = (uint64_t)whole_number("--degrade", v, 0, 1L << 62);
        } else
            fail("%s", usage);
    }
    if (files.size() != 2)
        fail("%s", usage);
    if (o.font.empty())
        fail("lumaocr-render: no font given (--font FILE)\n");
    if (o.half_width && o.style != 1)
        fail("lumaocr-render: --half-width sets horizontal lines only (--style 1)\n");
    o.text_path = files[0];
    o.out_path = files[1];
    return o;
}

std::string read_bytes(const std::string &path)
{
    std::string bytes;
    if (!read_file(path, &bytes))
        fail("lumaocr-render: cannot read %s\n", path.c_str());
    return bytes;
}

/* UTF-8 into code points; anything that is not well-formed stops the run. */
std::u32string decode_utf8(const std::string &bytes, const std::string &path)
{
    std::u32string text;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = (unsigned char)bytes[i];
        int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1
                  : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F
                   : lead & 0x07;
        bool good = extra >= 0 && i + extra < bytes.size();
        for (int k = 1; good && k <= extra; k++) {
            unsigned char b = (unsigned char)bytes[i + k];
            good = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        /* Overlong forms, surrogates and values past U+10FFFF are not text. */
        good = good && !(extra == 2 && c < 0x800) && !(extra == 3 && c < 0x10000) &&
               !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
        if (!good)
            fail("lumaocr-render: %s is not UTF-8 text (byte %zu)\n", path.c_str(), i);
        text.push_back(c);
        i += (size_t)extra + 1;
    }
    return text;
}

/* The characters of the GB 2312 codes in the two tables, as a mark per
 * code point of the Basic Multilingual Plane (GB 2312 lies inside it).
 * Each table entry is two bytes, first byte first, high bits set; an entry
 * that is no GB 2312 character marks nothing. */
std::vector<bool> load_charset(const std::string &gb1, const std::string &gb2)
{
    std::vector<bool> allowed(0x10000, false);
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1)
        fail("lumaocr-render: no GB 2312 decoder on this system\n");
    for (const std::string &path : {gb1, gb2}) {
        std::string table = read_bytes(path);
        if (table.size() < 2 || table.size() % 2 != 0)
            fail("lumaocr-render: %s is not a GB table (%zu bytes)\n", path.c_str(),
                 table.size());
        for (size_t e = 0; e + 1 < table.size(); e += 2) {
            char code[2] = {table[e], table[e + 1]};
            unsigned char wide[4];
            char *in = code, *out = (char *)wide;
            size_t in_left = 2, out_left = 4;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &in, &in_left, &out, &out_left) == (size_t)-1 || out_left != 0)
                continue;
            char32_t c = (char32_t)wide[0] | (char32_t)wide[1] << 8 |
                         (char32_t)wide[2] << 16 | (char32_t)wide[3] << 24;
            if (c < allowed.size())
                allowed[c] = true;
        }
    }
    iconv_close(cd);
    return allowed;
}

/* A character that --half-width sets at its own advance. */
bool half_width_char(char32_t c) { return c >= 0x21 && c <= 0x7E; }

/* The stream of characters to place: no blanks, only the allowed ones when
 * a charset is given, the first `skip` of them left out.  With `spaces`, a
 * run of blanks between two characters of which one is half-width becomes
 * one space (note 6); spaces do not count towards `skip`. */
std::u32string select_text(const std::u32string &text, const std::vector<bool> &allowed,
                           long skip, bool spaces)
{
    std::u32string stream;
    long seen = 0;
    bool blank = false;
    for (char32_t c : text) {
        if (no_text(c)) {
            blank = true;
            continue;
        }
        if (!allowed.empty() && (c >= allowed.size() || !allowed[c]))
            continue;
        if (seen++ < skip) {
            blank = false;
            continue;
        }
        if (spaces && blank && !stream.empty() &&
            (half_width_char(c) || half_width_char(stream.back())))
            stream.push_back(U' ');
        stream.push_back(c);
        blank = false;
    }
    return stream;
}

/* The page as coverage, 0 (paper) to 255 (full ink), row after row. */
struct Coverage {
    int rows, cols;
    std::vector<unsigned char> value;
};

/* The lines of the page: `blocks` blocks (note 5) of `lines` lines
 * (columns in style 2) each, `length` pixels long, a cell `advance` along
 * the line and a line `pitch` across it; block k starts `block_step`
 * pixels after block k - 1 (rightwards in style 1, downwards in style 2). */
struct Layout {
    int advance, pitch, lines, length, blocks, block_step;
};

Layout plan_page(const Options &o)
{
    Layout l;
    l.advance = std::max(1, (int)lround(o.pitch * o.size));
    l.pitch = std::max(1, (int)lround(o.leading * o.size));
    l.blocks = o.columns;
    int gutter = (int)lround(o.gutter * o.size);
    int across = o.width - 2 * o.margin, down = o.height - 2 * o.margin;
    int shared = o.style == 1 ? across : down;
    int block = (shared - (o.columns - 1) * gutter) / o.columns;
    l.block_step = block + gutter;
    if (o.style == 1)
        across = block;
    else
        down = block;
    l.length = std::max(0, o.style == 1 ? across : down);
    int lines_room = o.style == 1 ? down : across;
    l.lines = lines_room > 0 ? lines_room / l.pitch : 0;
    return l;
}

/* Top-left corner and size of the cell `along` pixels into line `line` of
 * block `block`, `size` pixels long. */
void cell_box(const Options &o, const Layout &l, int block, int line, int along, int size,
              int *x, int *y, int *w, int *h)
{
    if (o.style == 1) {
        *x = o.margin + block * l.block_step + along;
        *y = o.margin + line * l.pitch;
        *w = size;
        *h = l.pitch;
    } else {
        *x = o.width - o.margin - (line + 1) * l.pitch;
        *y = o.margin + block * l.block_step + along;
        *w = l.pitch;
        *h = size;
    }
}

GlyphFont open_font(const Options &o)
{
    GlyphFont font;
    std::string error;
    if (!glyph_open(o.font.c_str(), o.face, &font, &error))
        fail("lumaocr-render: %s\n", error.c_str());
    if (!glyph_set_em(font, o.size))
        fail("lumaocr-render: font %s cannot be set to %d pixels\n", o.font.c_str(), o.size);
    return font;
}

/* Render character c into the cell at (x, y, w, h); false when the font has
 * no glyph for it or the glyph has no ink, and then nothing is drawn. */
bool place_char(const GlyphFont &font, const Options &o, char32_t c, int x, int y, int w, int h,
                Coverage &page)
{
    GlyphImage glyph;
    if (!glyph_render(font, c, o.size, 0, 0, &glyph) || glyph.rows == 0 || glyph.cols == 0)
        return false;

    /* Baseline inside the em box by the font's ascender share of the
     * ascender-to-descender span; the pen centred by the advance width. */
    long ascent = font.face->ascender, descent = -(long)font.face->descender;
    long baseline = ascent + descent > 0 ? lround((double)o.size * ascent / (ascent + descent))
                                         : o.size * 7 / 8;
    long em_top = y + (h - o.size) / 2;
    long pen = x + lround((w * 64.0 - glyph.advance) / 128.0);
    long left = pen + glyph.left;
    long top = em_top + baseline - glyph.top;

    for (int r = 0; r < glyph.rows; r++) {
        long row = top + r;
        if (row < 0 || row >= page.rows)
            continue;
        const unsigned char *src = &glyph.coverage[(size_t)r * glyph.cols];
        for (int q = 0; q < glyph.cols; q++) {
            long col = left + q;
            if (col < 0 || col >= page.cols)
                continue;
            unsigned char &dst = page.value[(size_t)row * page.cols + col];
            dst = std::max(dst, src[q]);
        }
    }
    return true;
}

/* The traditional form of c by OpenCC's s2t, remembered in forms; c itself
 * when there is no one-character form. */
char32_t traditional_form(opencc_t converter, std::map<char32_t, char32_t> &forms, char32_t c)
{
    auto known = forms.find(c);
    if (known != forms.end())
        return known->second;
    std::string in;
    append_utf8(in, c);
    char32_t form = c;
    char *out = opencc_convert_utf8(converter, in.c_str(), in.size());
    if (out) {
        std::u32string converted = decode_utf8(out, "OpenCC's s2t");
        opencc_convert_utf8_free(out);
        if (converted.size() == 1)
            form = converted[0];
    }
    forms[c] = form;
    return form;
}

/* splitmix64: small, fast and the same on every machine. */
uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int random_below(uint64_t &state, int n)
{
    return (int)(next_random(state) % (uint64_t)n);
}

/* Scan-like degradation: a small blur (1 4 1 across and down, a Gaussian
 * of about 0.6 pixel), square ink specks of 1 to 3 pixels (one for every
 * SPECK_AREA pixels of page), a triangular noise of up to +-NOISE levels
 * that makes edges ragged, then ink from GLYPH_SCAN_INK (96) of 255, the
 * level the font data builder's degraded renderings use too.  The threshold sits below half so
 * that a hairline which the blur spreads over two rows (about 106 there)
 * breaks up here and there instead of vanishing; paper next to solid ink
 * (at most 42 + 24) stays paper, so strokes do not grow. */
const long SPECK_AREA = 20000;
const int NOISE = 24;

void degrade_page(Coverage &page, uint64_t seed)
{
    int rows = page.rows, cols = page.cols;
    std::vector<int> across((size_t)rows * cols), blurred((size_t)rows * cols);
    auto at = [&](const std::vector<int> &v, int r, int c) {
        r = std::clamp(r, 0, rows - 1);
        c = std::clamp(c, 0, cols - 1);
        return v[(size_t)r * cols + c];
    };
    std::vector<int> source(page.value.begin(), page.value.end());
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            across[(size_t)r * cols + c] = at(source, r, c - 1) + 4 * at(source, r, c) +
                                           at(source, r, c + 1);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            blurred[(size_t)r * cols + c] = (at(across, r - 1, c) + 4 * at(across, r, c) +
                                             at(across, r + 1, c) + 18) / 36;

    uint64_t state = seed;
    long specks = (long)rows * cols / SPECK_AREA;
    for (long s = 0; s < specks; s++) {
        int r0 = random_below(state, rows), c0 = random_below(state, cols);
        int side = 1 + random_below(state, 3);
        for (int r = r0; r < std::min(rows, r0 + side); r++)
            for (int c = c0; c < std::min(cols, c0 + side); c++)
                blurred[(size_t)r * cols + c] = 255;
    }
    for (size_t i = 0; i < blurred.size(); i++) {
        int noise = random_below(state, NOISE + 1) + random_below(state, NOISE + 1) - NOISE;
        page.value[i] = blurred[i] + noise >= GLYPH_SCAN_INK ? 255 : 0;
    }
}

/* Strips of about 8 KB, as scanners write them, and never more than the
 * 500 that a strip table holds. */
int strip_rows(int rows, int row_bytes)
{
    int per_strip = std::max(1, 8192 / std::max(1, row_bytes));
    return std::max(per_strip, (rows + 499) / 500);
}

void write_page(const Options &o, const Coverage &page)
{
    TiffPage tiff;
    tiff.rows = page.rows;
    tiff.cols = page.cols;
    tiff.bits = o.bits;
    tiff.big_endian = o.big_endian;
    tiff.rows_per_strip = strip_rows(page.rows, tiff_row_bytes(page.cols, o.bits));
    if (o.bits == 8) {
        tiff.pixels.resize(page.value.size());
        for (size_t i = 0; i < page.value.size(); i++)
            tiff.pixels[i] = (unsigned char)(255 - page.value[i]);
    } else {
        std::vector<unsigned char> ink(page.value.size());
        for (size_t i = 0; i < page.value.size(); i++)
            ink[i] = page.value[i] >= 128;
        tiff.pixels = tiff_pack(ink, page.rows, page.cols, 1);
    }
    if (!tiff_save(o.out_path, tiff_encode(tiff)))
        fail("lumaocr-render: cannot write %s\n", o.out_path.c_str());
}

void write_truth(const std::string &path, const std::string &truth)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        fail("lumaocr-render: cannot write %s\n", path.c_str());
    bool good = fwrite(truth.data(), 1, truth.size(), f) == truth.size();
    if (fclose(f) != 0 || !good)
        fail("lumaocr-render: cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse_options(argc, argv);

    /* The characters to place. */
    std::vector<bool> allowed;
    if (!o.gb1.empty())
        allowed = load_charset(o.gb1, o.gb2);
    std::u32string stream =
        select_text(decode_utf8(read_bytes(o.text_path), o.text_path), allowed, o.skip,
                    o.half_width);

    GlyphFont font = open_font(o);
    opencc_t converter = (opencc_t)-1;
    std::map<char32_t, char32_t> forms;
    if (o.traditional) {
        converter = opencc_open("s2t.json");
        if (converter == (opencc_t)-1)
            fail("lumaocr-render: cannot open OpenCC's s2t.json (Debian package libopencc-data)\n");
    }

    /* How far a character moves the pen: a cell, or with --half-width the
     * advance of its glyph (note 6). */
    Layout layout = plan_page(o);
    std::map<char32_t, int> widths;
    auto advance_of = [&](char32_t c) {
        if (!o.half_width || !(c == U' ' || half_width_char(c)))
            return layout.advance;
        auto known = widths.find(c);
        if (known != widths.end())
            return known->second;
        GlyphImage glyph;
        int width = glyph_render(font, c, o.size, 0, 0, &glyph) ? (glyph.advance + 32) / 64 : 0;
        if (width <= 0)
            width = c == U' ' ? std::max(1, o.size / 4) : layout.advance;
        widths[c] = width;
        return width;
    };

    /* Fill the lines of each block in turn; the truth gets a line for every
     * page line that holds a character. */
    Coverage page{o.height, o.width, std::vector<unsigned char>((size_t)o.height * o.width, 0)};
    std::string truth;
    long placed = 0;
    int lines_used = 0;
    size_t next = 0;
    long limit = o.chars < 0 ? LONG_MAX : o.chars;
    for (int block = 0; block < layout.blocks; block++)
        for (int line = 0; line < layout.lines && placed < limit && next < stream.size(); line++) {
            int along = 0, count = 0;
            std::string text;
            while (placed < limit && next < stream.size()) {
                char32_t c = stream[next];
                if (c == U' ' && count == 0) {
                    next++;
                    continue;
                }
                int size = advance_of(c);
                if (along + size > layout.length)
                    break;
                next++;
                if (c == U' ') {
                    along += size;
                    text += ' ';
                    continue;
                }
                int x, y, w, h;
                cell_box(o, layout, block, line, along, size, &x, &y, &w, &h);
                char32_t form = o.traditional ? traditional_form(converter, forms, c) : c;
                if (!place_char(font, o, form, x, y, w, h, page) &&
                    (form == c || !place_char(font, o, c, x, y, w, h, page)))
                    continue;
                append_utf8(text, c);
                along += size;
                count++;
                placed++;
            }
            if (count > 0) {
                while (text.back() == ' ')
                    text.pop_back();
                truth += text + "\n";
                lines_used++;
            }
        }
    if (o.traditional)
        opencc_close(converter);
    glyph_close(&font);

    if (o.degrade)
        degrade_page(page, o.seed);
    write_page(o, page);
    write_truth(o.out_path + ".txt", truth);
    printf("lumaocr-render: %ld characters in %d lines, %s\n", placed, lines_used,
           o.out_path.c_str());
    return 0;
}
