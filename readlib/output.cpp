/*
 * output.cpp - the last stage: a page's reading as the files people keep
 * beside their scans.
 *
 *   gb_text         UTF-8 text -> GB 2312 as lumaocr writes its page.gb
 *   hz_text         GB 2312 -> HZ, through lumaocr's gb2hz
 *   tsv_rows        one row a character: its place, its box in the input
 *                   image's pixels, its confidence and two other classes
 *   show_reading    the read page with blocks, lines and character boxes
 *   output_open, output_commit, output_abandon, output_whole
 *                   files written under a temporary name and renamed
 *
 * Notes
 *  1. GB 2312 is the form lumaocr's users keep: two bytes a character,
 *     CR LF at the end of a line.  The reader writes ASCII letters, digits
 *     and marks half-width; GB 2312 has them only full-width (row 3), so
 *     they are written so, and a space (between Latin words) becomes the
 *     ideographic space.  A form feed between pages stays one byte, as in
 *     the UTF-8 text, so that both decode to the same pages.
 *  2. HZ is made by the classic's own converter (srclib's gb2hz, with its
 *     settings as lumaocr runs it), so the two programs' HZ cannot differ.
 *     HZ closes its GB run before every ASCII byte, and every page ends
 *     with CR LF, so the HZ of pages written one after another is the HZ
 *     of the whole.
 *  3. Boxes in the table are the character's ink box on the read page,
 *     taken back through the turn, the scale and the deskew
 *     (page_box_to_input): the box there that holds the turned box.
 */
#include "read.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "scan.h"

namespace {

/* GB 2312's ideographic space, where a character it lacks is written. */
const char GB_SPACE[] = "\xA1\xA1";

/* UTF-32 of UTF-8 written by the reader; a broken byte is U+FFFD. */
std::u32string decode(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b >> 5 == 6 ? 1 : b >> 4 == 14 ? 2 : b >> 3 == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; k++) {
            unsigned char t = (unsigned char)s[i + k];
            ok = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        out += ok ? c : 0xFFFD;
        i += ok ? extra + 1 : 1;
    }
    return out;
}

/* The creation mask, for a file made by mkstemp (which makes it 0600) to
 * get the mode an ordinary new file would. */
mode_t creation_mask()
{
    FILE *f = fopen("/proc/self/status", "r");
    unsigned mask = 022;
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "Umask: %o", &mask) == 1)
                break;
        fclose(f);
    }
    return (mode_t)mask;
}

/* Colour of a character box of the given confidence. */
void confidence_colour(double confidence, int *r, int *g, int *b)
{
    if (confidence >= SHOW_SURE)
        *r = 0, *g = 150, *b = 0;
    else if (confidence >= SHOW_DOUBTFUL)
        *r = 235, *g = 140, *b = 0;
    else
        *r = 220, *g = 0, *b = 0;
}

void draw_box(PIX *pix, const Rect &r, int width, int red, int green, int blue)
{
    BOX *box = boxCreate(r.x, r.y, std::max(1, r.w), std::max(1, r.h));
    pixRenderBoxArb(pix, box, width, (l_uint8)red, (l_uint8)green, (l_uint8)blue);
    boxDestroy(&box);
}

Rect united(const Rect &a, const Rect &b)
{
    if (a.w <= 0 || a.h <= 0)
        return b;
    int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

/*
 * gb_text(text, outside)
 *
 * text: UTF-8 as the reader writes it (page text, line feeds, form feeds
 * between pages).  Returns its GB 2312 bytes (note 1); *outside gets the
 * number of characters GB 2312 lacks, each written as the ideographic
 * space.
 */
std::string gb_text(const std::string &text, int *outside)
{
    *outside = 0;
    std::string out;
    iconv_t cd = iconv_open("GB2312", "UTF-32LE");
    for (char32_t c : decode(text)) {
        if (c == U'\n') {
            out += "\r\n";
            continue;
        }
        if (c < 0x20) {
            out += (char)c;
            continue;
        }
        if (c == U' ')
            c = 0x3000;
        else if (c > 0x20 && c < 0x7F)
            c += 0xFEE0;
        unsigned char in[4] = {(unsigned char)c, (unsigned char)(c >> 8),
                               (unsigned char)(c >> 16), (unsigned char)(c >> 24)};
        char code[8];
        char *from = (char *)in, *to = code;
        size_t from_left = 4, to_left = sizeof code;
        bool coded = cd != (iconv_t)-1;
        if (coded) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            coded = iconv(cd, &from, &from_left, &to, &to_left) != (size_t)-1 &&
                    sizeof code - to_left == 2 && ((unsigned char)code[0] & 0x80);
        }
        if (coded) {
            out.append(code, 2);
        } else {
            out += GB_SPACE;
            ++*outside;
        }
    }
    if (cd != (iconv_t)-1)
        iconv_close(cd);
    return out;
}

/*
 * hz_text(gb)
 *
 * gb: GB 2312 bytes (gb_text's).  Returns the same text in HZ, as gb2hz
 * writes it (note 2); "" when no memory stream can be made.
 */
std::string hz_text(const std::string &gb)
{
    if (gb.empty())
        return "";
    FILE *in = fmemopen((void *)gb.data(), gb.size(), "rb");
    char *bytes = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&bytes, &size);
    std::string hz;
    if (in && out) {
        gb2hz(in, out);
        fflush(out);
        hz.assign(bytes, size);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
    free(bytes);
    return hz;
}

const char TSV_HEADER[] = "page\tblock\tline\tposition\tx\ty\twidth\theight\tcharacter\t"
                          "confidence\tsecond\tsecond_confidence\tthird\tthird_confidence\n";

/*
 * tsv_rows(reading, page)
 *
 * reading: a page as read_page read it; page: its number in the file,
 * from 1.  Returns a row a character that has a box (spaces between
 * Latin words have none), tab-separated, ended by a line feed: page;
 * block from 1 in the page's reading order; line from 1 in its block;
 * position from 1 among the line's characters; x, y, width, height of the
 * box in the input image's pixels (note 3); the character (UTF-8); its
 * confidence; the next two classes the classifier offered for the same
 * ink, each with its probability (empty fields when there are fewer).
 */
std::string tsv_rows(const PageReading &reading, int page)
{
    std::string out;
    char number[64];
    int last_block = -1, line_in_block = 0;
    for (const ReadLine &line : reading.lines) {
        line_in_block = line.block == last_block ? line_in_block + 1 : 1;
        last_block = line.block;
        const LineText &t = line.text;
        size_t k = 0;
        for (char32_t c : t.text) {
            if (c == U' ')
                continue;
            if (k >= t.boxes.size())
                break;
            const Rect &b = t.boxes[k];
            Rect box = page_box_to_input(reading.transform,
                                         {line.box.x + b.x, line.box.y + b.y, b.w, b.h});
            double confidence = k < t.confidence.size() ? t.confidence[k] : 0;
            snprintf(number, sizeof number, "%d\t%d\t%d\t%zu\t%d\t%d\t%d\t%d\t", page,
                     line.block + 1, line_in_block, k + 1, box.x, box.y, box.w, box.h);
            out += number;
            out += utf8(std::u32string(1, c));
            snprintf(number, sizeof number, "\t%.4f", confidence);
            out += number;
            for (int o = 0; o < LINE_OTHERS; o++) {
                if (k < t.others.size() && o < (int)t.others[k].size()) {
                    const Candidate &other = t.others[k][o];
                    snprintf(number, sizeof number, "\t%.4f", other.probability);
                    out += '\t' + utf8(std::u32string(1, other.code)) + number;
                } else {
                    out += "\t\t";
                }
            }
            out += '\n';
            k++;
        }
    }
    return out;
}

/*
 * show_reading(reading)
 *
 * reading: a page read with options.keep_page.  Returns a colour picture
 * of the read page (ink dark grey on white): every character box tinted
 * and outlined in the colour of its confidence (green at SHOW_SURE or
 * above, orange at SHOW_DOUBTFUL or above, red below), every line
 * outlined in grey, every block in blue.  Null when there is no page.
 */
PixImage show_reading(const PageReading &reading)
{
    if (!reading.page)
        return nullptr;
    PIX *grey = pixConvert1To8(nullptr, reading.page.get(), 255, 90);
    PixImage pix(grey ? pixConvertTo32(grey) : nullptr);
    pixDestroy(&grey);
    if (!pix)
        return nullptr;

    /* Characters first, lines and blocks drawn over them. */
    std::vector<Rect> blocks(reading.blocks);
    for (const ReadLine &line : reading.lines) {
        const LineText &t = line.text;
        for (size_t k = 0; k < t.boxes.size(); k++) {
            const Rect &b = t.boxes[k];
            Rect r = {line.box.x + b.x, line.box.y + b.y, std::max(1, b.w), std::max(1, b.h)};
            int red, green, blue;
            confidence_colour(k < t.confidence.size() ? t.confidence[k] : 0, &red, &green, &blue);
            BOX *box = boxCreate(r.x, r.y, r.w, r.h);
            pixBlendInRect(pix.get(), box, (l_uint32)(red << 24 | green << 16 | blue << 8), 0.3f);
            boxDestroy(&box);
            draw_box(pix.get(), r, 1, red, green, blue);
        }
        if (line.block >= 0 && line.block < (int)blocks.size())
            blocks[line.block] = united(blocks[line.block], line.box);
    }
    for (const ReadLine &line : reading.lines)
        draw_box(pix.get(), line.box, 1, 150, 150, 150);
    for (const Rect &b : blocks)
        if (b.w > 0 && b.h > 0)
            draw_box(pix.get(), {b.x - 4, b.y - 4, b.w + 8, b.h + 8}, 3, 40, 90, 230);
    return pix;
}

/*
 * output_open(out, path, error)
 *
 * Makes the temporary file beside path, open for writing, with the mode
 * a new file at path would get.  False and a one-line reason naming path
 * in *error when it cannot.
 */
bool output_open(OutputFile *out, const std::string &path, std::string *error)
{
    out->path = path;
    out->temporary = path + ".XXXXXX";
    int fd = mkstemp(out->temporary.data());
    if (fd < 0) {
        *error = path + ": cannot write beside it: " + strerror(errno);
        out->temporary.clear();
        return false;
    }
    fchmod(fd, 0666 & ~creation_mask());
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        *error = path + ": " + strerror(errno);
        close(fd);
        unlink(out->temporary.c_str());
        out->temporary.clear();
        return false;
    }
    return true;
}

/*
 * output_commit(out, error)
 *
 * Closes the temporary file and renames it to its path.  False and a
 * reason in *error (the temporary file removed, the file at path left as
 * it was) when anything written could not be.
 */
bool output_commit(OutputFile *out, std::string *error)
{
    if (!out->file)
        return false;
    bool written = !ferror(out->file);
    int saved = errno;
    if (fclose(out->file) != 0 && written) {
        written = false;
        saved = errno;
    }
    out->file = nullptr;
    if (written && rename(out->temporary.c_str(), out->path.c_str()) == 0) {
        out->temporary.clear();
        return true;
    }
    if (written)
        saved = errno;
    *error = out->path + ": cannot write it: " + strerror(saved);
    unlink(out->temporary.c_str());
    out->temporary.clear();
    return false;
}

void output_abandon(OutputFile *out)
{
    if (out->file)
        fclose(out->file);
    out->file = nullptr;
    if (!out->temporary.empty())
        unlink(out->temporary.c_str());
    out->temporary.clear();
}

bool output_whole(const std::string &path, const std::string &bytes, std::string *error)
{
    OutputFile out;
    if (!output_open(&out, path, error))
        return false;
    fwrite(bytes.data(), 1, bytes.size(), out.file);
    return output_commit(&out, error);
}
