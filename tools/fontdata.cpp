/*
 * lumaocr-fontdata - make the reference glyph data that recognition and
 * setup read, from TrueType/OpenType typefaces installed on the machine.
 *
 *   lumaocr-fontdata OUTDIR [--kai FILE] [--fangsong FILE] [--song FILE]
 *                    [--hei FILE] [--fan FILE] [--size PX] [--threshold N]
 *                    [--phases N] [--only NAME]
 *   lumaocr-fontdata --measure-marks | --measure-small | --measure-fallback
 *
 * Writes into OUTDIR (created when absent):
 *   luma24.symb   281 symbol glyphs, row by row, in the form recognition
 *                 compares (cropped to the ink and stretched to 24 x 24);
 *   luma24.gb1    their 281 GB 2312 codes (two bytes, high bits set);
 *   luma24.gb2    4414 codes: entry i is the i-th GB 2312 position from
 *                 0xB0A1, 94 to a row, defined or not;
 *   alib.24 ...   the raw fonts of kai, fangsong, song, hei and fan, 5260
 *   flib.24       records each: records 0 ... 845 are GB rows 1 to 9,
 *                 record 846 + i belongs to gb2 entry i; every record is
 *                 stored column by column, as setup expects.
 * Each file is written under a temporary name and renamed when complete.
 * Prints one summary line per typeface: where its glyphs came from.
 *
 * Options:
 *   --kai FILE ... --fan FILE  build that typeface from FILE (FILE:N picks
 *                  face N of a collection); the default fonts of the
 *                  typeface still supply what FILE lacks.  The symbols come
 *                  from the song typeface, so --song changes them too;
 *                  a small-slot glyph comes from the typeface SMALL_GLYPHS
 *                  names, so the option of that typeface changes it.
 *   --size PX      render every typeface at this one em, in pixels (by
 *                  default kai at 31, the others at 24, 27, 30, 33 and 36
 *                  voted together).
 *   --threshold N  coverage (1 ... 255) from which a pixel is ink (128).
 *   --phases N     render at N x N positions per em (kai 3, the others 2;
 *                  1 renders once).
 *   --only NAME    write only the raw font of one typeface (kai, fangsong,
 *                  song, hei, fan) or only the symbols and tables (symbols).
 *   --measure-marks     count, on the Chinese text of manpages-zh and
 *                  fortunes-zh, how often each symbol makes a small, tall
 *                  and flat cell, and print the table the symbol order is
 *                  taken from.
 *   --measure-small     choose the glyphs of the small slots 1 ... 16 by
 *                  how many small page cells they read right, and print
 *                  the SMALL_GLYPHS table (about a minute).
 *   --measure-fallback  rank candidate fallbacks for cwTeX FangSong by how
 *                  well its glyphs are recognised against theirs.
 *
 * Rendering.  A reference must look like a page cell of the same character
 * after the page cell has been cropped (strip_clean) and stretched
 * (scl_arr) to 24 x 24.  So each glyph is rendered the way a page reaches
 * the program: outlines unhinted at an em inside the 24 ... 36 pixel domain
 * the layout analysis handles, binarised as a scanner does by a threshold
 * on the 8-bit coverage, cropped and stretched like a page cell.  Since a
 * cell's pixels depend on where the character fell on the scan's grid, this
 * is done at several positions a fraction of a pixel apart and a pixel is
 * ink when it is ink in at least a third of the renderings; every typeface
 * but kai is voted over five ems across the domain as well (see
 * DOMAIN_EMS).  For one em of 31 pixels at 3 x 3 positions, measured by
 * recognising single cells rendered at random sub-pixel positions with ems
 * of 24 to 36 pixels against the references (one character in six of the
 * set, each typeface in its own fonts), this reads 92.6 % of Song,
 * 93.5 % of Fan, 97.6 % of Hei, 99.0 % of Kai and 99.1 % of FangSong
 * characters right, where one rendering reads 84.1, 84.1, 95.2, 97.9 and
 * 98.3 %: thin strokes come and go with the position, and the reference
 * keeps them.  A lower threshold on one rendering (64) gains half as much
 * and loses at 24 pixels; an em of 28 or 34 changes nothing that can be
 * measured.  The raw fonts store the
 * finished glyph column by column: setup turns it upright and, since its
 * ink box spans the square, crops nothing and stretches it one to one.  A
 * glyph whose edge line came out empty gets one ink pixel there (see
 * keep_edges), or setup would crop and stretch it again and move its ink by
 * a pixel.
 *
 * Symbol order.  Code indices 0 ... 16 are the only glyphs a small cell is
 * compared with, index 204 is written for every tall cell and the flat
 * code is gb2 entry 3222 (一).  Index 0 is the ideographic space (blank),
 * indices 1 ... 16 glyphs of the marks that real text most often prints as
 * small cells, chosen by how well they read such cells (a common mark may
 * hold several slots, in forms of different typefaces and sizes; a rare one
 * none), index 204 the mark that most often makes a tall cell; the other
 * slots hold the remaining symbols of GB rows 1 to 3 in table order, and
 * the slots left over the blank glyph of the ideographic space, which no
 * cell can match (see SMALL_USES and SMALL_GLYPHS below for the
 * measurements).  The small-slot glyphs are rendered as SMALL_GLYPHS says,
 * whatever --size, --threshold and --phases say.
 */
#include <errno.h>
#include <iconv.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <opencc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "glyph.h"
#include "scan.h"

extern char **environ;

/* ---- Fixed layout of the data ------------------------------------------ */

enum {
    SYMBOLS = 281,          /* symbol glyphs and gb1 entries */
    CHARACTERS = 4414,      /* typeface glyphs and gb2 entries */
    LEADING = 846,          /* raw font records before the characters */
    RAW_RECORDS = LEADING + CHARACTERS,
    TALL_SLOT = 204,
    SMALL_SLOTS = 16        /* indices 1 ... 16 */
};

/* A GB 2312 code with the high bits set: row byte << 8 | column byte. */
static int gb_code(int row, int col) { return (0xA0 + row) << 8 | (0xA0 + col); }

/* Code of raw record k of the leading block: rows 1 to 9, 94 a row. */
static int leading_code(int k) { return gb_code(1 + k / 94, 1 + k % 94); }

/* Code of gb2 entry i: positions from 0xB0A1 (row 16), 94 a row. */
static int character_code(int i) { return gb_code(16 + i / 94, 1 + i % 94); }

/*
 * The marks that real text prints as small cells, most used first, with
 * their weighted uses (the tall slot's mark follows).  Measured with
 *     lumaocr-fontdata --measure-marks
 * on the Chinese text of manpages-zh (/usr/share/man/zh_CN, every page) and
 * fortunes-zh (/usr/share/games/fortunes/chinese): every GB 2312 symbol of
 * rows 1 to 3 in the text is rendered in the five default typefaces at ems
 * of 24, 28, 32 and 36 pixels, cropped like a page cell, and given the kind
 * that segmentation would give it on letter-spaced lines at a pitch of
 * 1.4 em (typical line height M = 20 pitches / 21 lines).  A mark scores its
 * count in the text times the share of those renderings in which it is
 * small (or tall).  Box-drawing characters (row 9) are left out: printed,
 * they join into rules that segmentation does not cut into cells.
 * Result (weighted uses as a small cell, of 1342758 GB characters): 。 37782,
 * ， 35508, ” 2751, “ 2562, ： 1776, 、 1310, ； 317, （ 307, ？ 210,
 * ． 168, ） 152, ’ 104, ‘ 103, … 17, · 16, → 14; everything else under 10.
 * ！ 《 》 are never small.  The colon is small at 24 pixels and tall above,
 * so it holds a small slot and the tall slot both.  measure_small weighs
 * the page cells of each mark by these uses.
 */
static const struct {
    int code;
    double uses;
} SMALL_USES[SMALL_SLOTS] = {
    {0xA1A3, 37782}, {0xA3AC, 35508}, {0xA1B1, 2751}, {0xA1B0, 2562},  /* 。 ， ” “ */
    {0xA3BA, 1776}, {0xA1A2, 1310}, {0xA3BB, 317}, {0xA3A8, 307},      /* ： 、 ； （ */
    {0xA3BF, 210}, {0xA3AE, 168}, {0xA3A9, 152}, {0xA1AF, 104},        /* ？ ． ） ’ */
    {0xA1AE, 103}, {0xA1AD, 17}, {0xA1A4, 16}, {0xA1FA, 14},           /* ‘ … · → */
};

/* A glyph of a small slot: the mark, the typeface it is drawn from, and
 * how it is rendered (em, coverage threshold, blurred as a degraded scan,
 * positions per axis voted over; 1 renders once, on the pixel grid). */
struct SmallGlyph {
    int code;
    const char *typeface;
    int size, threshold;
    bool blur;
    int phases;
};

/*
 * The glyphs of the small slots 1 ... 16, in slot order (a tie goes to the
 * lower slot).  Chosen with
 *     lumaocr-fontdata --measure-small
 * (see measure_small): 11427 distinct small page cells of the 16 marks
 * above in the five default typefaces at ems of 24 ... 36 pixels, inked as
 * clean 1-bit, 8-bit and degraded pages do, against 2839 candidate glyphs,
 * scored as recognition scores them.  Weighted by the marks' uses, these
 * read 98.4 % of the cells right, where the marks of the song typeface
 * alone, one each at 31 pixels, read 64.8 %: the comma from 33.3 to 99.8 %,
 * the full stop from 90.5 to 99.5 %, ” 67.8 to 84.7 %, “ 74.5 to 97.4 %.
 * A comma of a few pixels stretched to 24 x 24 is a blocky shape that the
 * song comma voted at 31 pixels does not resemble as much as ； or ） do;
 * the page renderings themselves do.  The full stop and the comma take
 * several slots, in the forms of different typefaces and sizes; ． ’ ‘ …
 * · → (under 1 % of the uses together) take none, as a slot does more for
 * a common mark's variants.
 */
static const SmallGlyph SMALL_GLYPHS[SMALL_SLOTS] = {
    {0xA1A3, "kai", 30, 128, 0, 1},  /* 。 */
    {0xA3AC, "fangsong", 36, 128, 1, 1},  /* ， */
    {0xA1A3, "kai", 26, 128, 1, 1},  /* 。 */
    {0xA1B1, "song", 36, 128, 1, 3},  /* ” */
    {0xA1A3, "hei", 32, 128, 0, 1},  /* 。 */
    {0xA1A2, "song", 36, 128, 1, 1},  /* 、 */
    {0xA3A8, "song", 24, 128, 1, 1},  /* （ */
    {0xA1A3, "song", 28, 128, 0, 1},  /* 。 */
    {0xA3BB, "fangsong", 28, 128, 0, 1},  /* ； */
    {0xA3AC, "fangsong", 30, 128, 0, 1},  /* ， */
    {0xA3BF, "hei", 36, 128, 1, 1},  /* ？ */
    {0xA3AC, "song", 36, 128, 0, 1},  /* ， */
    {0xA3A9, "song", 28, 128, 0, 3},  /* ） */
    {0xA1B0, "fan", 26, 128, 1, 1},  /* “ */
    {0xA1A3, "song", 32, 128, 0, 1},  /* 。 */
    {0xA3BA, "song", 34, 128, 0, 1},  /* ： */
};
/* The colon: its two dots make a box at least four times as high as wide
 * in most typefaces from 28 pixels on (2170 of its 3946 uses), ahead of
 * the closing and opening parentheses (1677 and 1382). */
static const int TALL_MARK = 0xA3BA;

/* ---- Typefaces and the font files they are rendered from ---------------- */

struct FontFile {
    std::string path;
    int index;              /* face in a collection */
    const char *package;    /* Debian package of a default font, or NULL */
};

static const char *const TT = "/usr/share/fonts/truetype/";

static FontFile default_font(const char *file, int index, const char *package)
{
    return FontFile{std::string(TT) + file, index, package};
}

static FontFile kaiti() { return default_font("arphic-gkai00mp/gkai00mp.ttf", 0, "fonts-arphic-gkai00mp"); }
static FontFile ukai_cn() { return default_font("arphic/ukai.ttc", 0, "fonts-arphic-ukai"); }
static FontFile sungti() { return default_font("arphic-gbsn00lp/gbsn00lp.ttf", 0, "fonts-arphic-gbsn00lp"); }
static FontFile uming_cn() { return default_font("arphic/uming.ttc", 0, "fonts-arphic-uming"); }
static FontFile uming_tw() { return default_font("arphic/uming.ttc", 2, "fonts-arphic-uming"); }
static FontFile zenhei() { return default_font("wqy/wqy-zenhei.ttc", 0, "fonts-wqy-zenhei"); }
static FontFile microhei() { return default_font("wqy/wqy-microhei.ttc", 0, "fonts-wqy-microhei"); }
static FontFile fangsong() { return default_font("cwtex/cwfs.ttf", 0, "fonts-cwtex-fs"); }
static FontFile mingti() { return default_font("arphic-bsmi00lp/bsmi00lp.ttf", 0, "fonts-arphic-bsmi00lp"); }

/* One of the five typefaces: its raw font, the fonts tried in order for
 * each glyph, and whether it shows the traditional form of a character. */
struct Typeface {
    const char *name;
    const char *raw_file;
    std::vector<FontFile> fonts;
    bool traditional;
    std::vector<int> ems;   /* ems its reference glyphs are voted over */
    int phases;             /* positions per axis at each em */
};

/*
 * The ems and positions that the reference glyphs of a typeface are voted
 * over (see reference_glyph).  Measured with bench/accuracy --quick (mean
 * CER % of the in-domain pages, clean and degraded, both styles) against
 * one em of 31 pixels at 3 x 3 positions: five ems across the 24 ... 36
 * pixel domain at 2 x 2 positions take song from 10.6 to 8.7, fan from
 * 10.1 to 8.6, fangsong from 2.7 to 2.5 and hei from 4.9 to 4.8 (at 3 x 3
 * positions song 8.9, fan 8.9; with seven ems song 9.2).  The thin
 * horizontals of the Ming faces come and go with the size as much as with
 * the position, and a page cell's strokes land a pixel apart after the
 * stretch from one size to the next.  Kai stays at 2.9 either way, its
 * clean vertical pages 0.2 worse with the five ems, so it keeps one em.
 */
static const std::vector<int> DOMAIN_EMS = {24, 27, 30, 33, 36};
static const int DOMAIN_PHASES = 2;
static const std::vector<int> KAI_EMS = {31};
static const int KAI_PHASES = 3;

/*
 * The fallback of cwTeX FangSong (which has 2979 of the 4409 characters) is
 * AR PL KaitiM GB, chosen with
 *     lumaocr-fontdata --measure-fallback
 * which renders the characters cwTeX FangSong has as page cells in it and
 * recognises them among each candidate's references of the same
 * characters.  KaitiM GB reads 72.2 % of them right, UKai 68.1 %,
 * SungtiL GB 65.8 %, UMing 64.1 %, Zen Hei 59.1 %: fangsong is drawn with
 * the even, slanted strokes of a brush more than with Song's contrast.
 */
static std::vector<Typeface> default_typefaces()
{
    return {
        {"kai", "alib.24", {kaiti(), ukai_cn()}, false, KAI_EMS, KAI_PHASES},
        {"fangsong", "blib.24", {fangsong(), kaiti()}, false, DOMAIN_EMS, DOMAIN_PHASES},
        {"song", "clib.24", {sungti(), uming_cn()}, false, DOMAIN_EMS, DOMAIN_PHASES},
        {"hei", "dlib.24", {zenhei(), microhei()}, false, DOMAIN_EMS, DOMAIN_PHASES},
        {"fan", "flib.24", {mingti(), uming_tw()}, true, DOMAIN_EMS, DOMAIN_PHASES},
    };
}

/* "FILE" or "FILE:N" (face N of a collection) as given on the command line. */
static FontFile user_font(const std::string &argument)
{
    size_t colon = argument.rfind(':');
    if (access(argument.c_str(), R_OK) != 0 && colon != std::string::npos && colon + 1 < argument.size()
        && strspn(argument.c_str() + colon + 1, "0123456789") == argument.size() - colon - 1)
        return FontFile{argument.substr(0, colon), atoi(argument.c_str() + colon + 1), NULL};
    return FontFile{argument, 0, NULL};
}

/* ---- GB 2312 and Unicode -------------------------------------------------- */

/* The Unicode code point of a GB 2312 code, 0 for an undefined position. */
static char32_t gb_to_unicode(iconv_t cd, int code)
{
    char in[2] = {(char)(code >> 8), (char)(code & 0xFF)};
    unsigned char out[8];
    char *inp = in, *outp = (char *)out;
    size_t inleft = 2, outleft = sizeof out;
    iconv(cd, NULL, NULL, NULL, NULL);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == (size_t)-1 || outleft != 4)
        return 0;
    return (char32_t)(out[0] | out[1] << 8 | out[2] << 16 | (char32_t)out[3] << 24);
}

/* Code point of every GB position of rows 1 ... 87, indexed by
 * (row - 1) * 94 + (col - 1); 0 where the position is undefined. */
static std::vector<char32_t> gb_table()
{
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1)
        fail("lumaocr-fontdata: iconv has no GB2312 conversion\n");
    std::vector<char32_t> table(87 * 94);
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++)
            table[(row - 1) * 94 + col - 1] = gb_to_unicode(cd, gb_code(row, col));
    iconv_close(cd);
    return table;
}

static char32_t unicode_of(const std::vector<char32_t> &table, int code)
{
    int row = (code >> 8) - 0xA0, col = (code & 0xFF) - 0xA0;
    if (row < 1 || row > 87 || col < 1 || col > 94)
        return 0;
    return table[(row - 1) * 94 + col - 1];
}

static std::string utf8(char32_t u)
{
    std::string s;
    if (u < 0x80) {
        s += (char)u;
    } else if (u < 0x800) {
        s += (char)(0xC0 | u >> 6);
        s += (char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += (char)(0xE0 | u >> 12);
        s += (char)(0x80 | (u >> 6 & 0x3F));
        s += (char)(0x80 | (u & 0x3F));
    } else {
        s += (char)(0xF0 | u >> 18);
        s += (char)(0x80 | (u >> 12 & 0x3F));
        s += (char)(0x80 | (u >> 6 & 0x3F));
        s += (char)(0x80 | (u & 0x3F));
    }
    return s;
}

/* Decode UTF-8 text; a malformed byte becomes U+FFFD. */
static std::vector<char32_t> decode_utf8(const std::string &s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b >> 5 == 6 ? 1 : b >> 4 == 14 ? 2 : b >> 3 == 30 ? 3 : -1;
        char32_t u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; k++) {
            unsigned char c = (unsigned char)s[i + k];
            ok = (c & 0xC0) == 0x80;
            u = u << 6 | (c & 0x3F);
        }
        out.push_back(ok ? u : 0xFFFD);
        i += ok ? extra + 1 : 1;
    }
    return out;
}

/* Traditional forms of a simplified character through OpenCC, one
 * character at a time: first the standard traditional form (s2t), then the
 * Taiwan form (s2tw), which Big5 fonts have where they lack the standard
 * one (为: 爲, then 為).  A character without a single-character form
 * keeps its own. */
struct Traditional {
    opencc_t standard, taiwan;
    Traditional() : standard(open("s2t.json")), taiwan(open("s2tw.json")) {}
    ~Traditional()
    {
        opencc_close(standard);
        opencc_close(taiwan);
    }
    static opencc_t open(const char *config)
    {
        opencc_t converter = opencc_open(config);
        if (converter == (opencc_t)-1)
            fail("lumaocr-fontdata: cannot open OpenCC configuration %s (libopencc-data)\n", config);
        return converter;
    }
    static char32_t convert(opencc_t converter, char32_t u)
    {
        std::string in = utf8(u);
        char *out = opencc_convert_utf8(converter, in.c_str(), in.size());
        if (out == NULL)
            return u;
        std::vector<char32_t> t = decode_utf8(out);
        opencc_convert_utf8_free(out);
        return t.size() == 1 ? t[0] : u;
    }
    std::vector<char32_t> forms(char32_t u) const
    {
        std::vector<char32_t> all = {convert(standard, u), convert(taiwan, u), u};
        std::vector<char32_t> distinct;
        for (char32_t v : all)
            if (std::find(distinct.begin(), distinct.end(), v) == distinct.end())
                distinct.push_back(v);
        return distinct;
    }
};

/*
 * Code points that stand for the same mark: a font that lacks the one
 * GB 2312 maps to often has the other (GB 0xA1A4 maps to U+30FB, 0xA1AA to
 * U+2015, 0xA1AB to U+FF5E, 0xA1AC to U+2016, 0xA1E9 and 0xA1EA to U+FFE0
 * and U+FFE1).
 */
static std::vector<char32_t> equivalents(char32_t u)
{
    if (u == 0)
        return {};
    static const char32_t pairs[][2] = {
        {0x30FB, 0x00B7}, {0x30FB, 0x2027}, {0x2015, 0x2014}, {0x2014, 0x2015},
        {0xFF5E, 0x301C}, {0xFF5E, 0x007E}, {0x2016, 0x2225}, {0x2225, 0x2016},
        {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE3, 0x00AF}, {0x00B7, 0x30FB},
    };
    std::vector<char32_t> out = {u};
    for (const auto &p : pairs)
        if (p[0] == u)
            out.push_back(p[1]);
    return out;
}

/* ---- Rendering ------------------------------------------------------------ */

struct Render {
    int size = 31;          /* em in pixels, when ems is empty */
    std::vector<int> ems;   /* ems voted over together, if any */
    int threshold = 128;    /* coverage from which a pixel is ink */
    int shift_x = 0;        /* outline moved right and up, in 1/64 pixel */
    int shift_y = 0;
    int phases = 3;         /* positions per axis, a fraction of a pixel apart */
    bool blur = false;      /* blurred and binarised as a degraded scan is */
};

static void require_font(const FontFile &file)
{
    if (access(file.path.c_str(), R_OK) == 0)
        return;
    if (file.package != NULL)
        fail("lumaocr-fontdata: font file %s not found (Debian package %s)\n", file.path.c_str(),
             file.package);
    fail("lumaocr-fontdata: font file %s not found\n", file.path.c_str());
}

static GlyphFont open_face(const FontFile &file, int size)
{
    require_font(file);
    GlyphFont font;
    std::string error;
    if (!glyph_open(file.path.c_str(), file.index, &font, &error))
        fail("lumaocr-fontdata: %s\n", error.c_str());
    if (!glyph_set_em(font, size))
        fail("lumaocr-fontdata: %s cannot be set to %d pixels\n", file.path.c_str(), size);
    return font;
}

static std::vector<GlyphFont> open_faces(const std::vector<FontFile> &files, int size)
{
    std::vector<GlyphFont> faces;
    for (const FontFile &f : files)
        faces.push_back(open_face(f, size));
    return faces;
}

static void close_faces(std::vector<GlyphFont> &faces)
{
    for (GlyphFont &f : faces)
        glyph_close(&f);
    faces.clear();
}

/* Render code point u into the CELL_MAX x CELL_MAX array cell as ink 1
 * where the coverage reaches the threshold (or where a degraded scan shows
 * ink, how.blur), the bitmap's top-left at the array's; *rows and *cols
 * receive the size written, and the array is cleared within it.  Returns
 * the ink count; -1 when the face has no glyph for u. */
static int render(const GlyphFont &face, char32_t u, const Render &how, unsigned char **cell,
                  int *rows, int *cols)
{
    GlyphImage image;
    if (!glyph_render(face, u, how.size, how.shift_x, how.shift_y, &image))
        return -1;
    int ink = how.blur ? glyph_binarise_scanned(image, cell, CELL_MAX, rows, cols)
                       : glyph_binarise(image, how.threshold, cell, CELL_MAX, rows, cols);
    if (ink < 0)
        fail("lumaocr-fontdata: a glyph of %s is larger than %d pixels; use a smaller --size\n",
             face.family.c_str(), CELL_MAX);
    return ink;
}

/* Work arrays of the glyph pipeline, allocated once. */
struct Work {
    unsigned char **cell = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
    unsigned char **copy = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", GLYPH_SIZE, GLYPH_SIZE);
    unsigned char **turned = (unsigned char **)malloc2("unsigned char", GLYPH_SIZE, GLYPH_SIZE);
    int width = 0, height = 0;   /* the cropped box left in cell */
    Work()
    {
        if (!cell || !copy || !glyph || !turned)
            fail("Not enough memory, exit\n");
    }
    ~Work()
    {
        free2(cell, CELL_MAX, CELL_MAX);
        free2(copy, CELL_MAX, CELL_MAX);
        free2(glyph, GLYPH_SIZE, GLYPH_SIZE);
        free2(turned, GLYPH_SIZE, GLYPH_SIZE);
    }
};

/* Render u at one position and crop it like a page cell, into work.cell
 * (box work.width x work.height); returns the ink count, 0 or -1 as
 * render does. */
static int cropped(const GlyphFont &face, char32_t u, const Render &how, Work &work)
{
    int rows, cols;
    int ink = render(face, u, how, work.cell, &rows, &cols);
    if (ink > 0)
        glyph_crop(work.cell, work.copy, rows, cols, &work.width, &work.height);
    return ink;
}

/* Two ink boxes of one glyph at different positions that differ by more
 * than this in width or height did not keep the same strokes. */
static const int BOX_SLACK = 1;

/*
 * Vote the renderings of code point u at the em how.size into votes (a
 * count per glyph pixel).  Returns the number of renderings that voted, 0
 * when the face shows no ink for u at this em; work.cell is then left
 * holding the cropped box of one of them.
 *
 * When a hairline on the edge of the ink box vanishes at some positions
 * (the short bar under 上, the top bar of 下 in a Ming face), those
 * renderings have a much smaller box and stretch every other stroke to
 * another place.  Voting them together with the rest would draw a ghost of
 * each stroke, such as a full-height bar beside the stem.  So only the
 * renderings whose box matches, within BOX_SLACK pixels each way, that of
 * the most others vote: the others are the rarer look of the character.
 */
static int vote_em(const GlyphFont &face, char32_t u, const Render &how, Work &work,
                   int votes[GLYPH_SIZE][GLYPH_SIZE])
{
    int n = how.phases;
    auto position = [&](int p) {
        Render shifted = how;
        shifted.shift_x += p % n * 64 / n;
        shifted.shift_y += p / n * 64 / n;
        return shifted;
    };
    /* The box of every position; -1 where no ink came out. */
    std::vector<int> widths(n * n, -1), heights(n * n, -1);
    for (int p = 0; p < n * n; p++)
        if (cropped(face, u, position(p), work) > 0) {
            widths[p] = work.width;
            heights[p] = work.height;
        }
    auto alike = [&](int p, int q) {
        return widths[p] >= 0 && widths[q] >= 0 && abs(widths[p] - widths[q]) <= BOX_SLACK
               && abs(heights[p] - heights[q]) <= BOX_SLACK;
    };
    int centre = 0, most = 0;
    for (int p = 0; p < n * n; p++) {
        int count = 0;
        for (int q = 0; q < n * n; q++)
            count += alike(p, q);
        if (count > most) {
            centre = p;
            most = count;
        }
    }
    if (most == 0)
        return 0;
    for (int p = 0; p < n * n; p++) {
        if (!alike(centre, p))
            continue;
        cropped(face, u, position(p), work);
        scl_arr(work.cell, work.width, work.height, work.glyph, GLYPH_SIZE, GLYPH_SIZE);
        for (int r = 0; r < GLYPH_SIZE; r++)
            for (int c = 0; c < GLYPH_SIZE; c++)
                votes[r][c] += work.glyph[r][c];
    }
    cropped(face, u, position(centre), work);
    return most;
}

/*
 * The reference glyph, into work.glyph, of the first of the code points
 * forms (ways of writing one character, the preferred first) that the first
 * face able to show one of them has.  Returns the index of that face, or -1
 * (and a blank glyph) when none has any.  work.cell is left holding the
 * cropped box of one of the renderings voted over.
 *
 * A page cell's glyph depends on the size of the print and on where the
 * character fell on the pixel grid of the scan: a hairline that straddles
 * two pixels vanishes in the threshold or in the stretch, and a stroke
 * lands a pixel apart after the stretch from one size to the next.  The
 * glyph is therefore rendered at each em of how.ems (or at how.size alone)
 * and there at phases x phases positions a fraction of a pixel apart, each
 * rendering cropped and stretched like a page cell (see vote_em), and a
 * pixel is ink when it is ink in at least a third of the renderings: the
 * reference holds the strokes that page cells of the character usually
 * show, a little bold rather than broken.
 */
static int reference_glyph(const std::vector<GlyphFont> &faces, const std::vector<char32_t> &forms,
                           const Render &how, Work &work)
{
    for (int r = 0; r < GLYPH_SIZE; r++)
        memset(work.glyph[r], 0, GLYPH_SIZE);
    if (forms.empty() || forms[0] == 0x3000)
        return -1;
    std::vector<int> ems = how.ems.empty() ? std::vector<int>{how.size} : how.ems;
    for (size_t f = 0; f < faces.size(); f++)
        for (char32_t v : forms) {
            int votes[GLYPH_SIZE][GLYPH_SIZE] = {}, voters = 0;
            for (int em : ems) {
                Render at = how;
                at.size = em;
                voters += vote_em(faces[f], v, at, work, votes);
            }
            if (voters == 0)
                continue;       /* not in this face, or no ink in it */
            for (int r = 0; r < GLYPH_SIZE; r++)
                for (int c = 0; c < GLYPH_SIZE; c++)
                    work.glyph[r][c] = 3 * votes[r][c] >= voters;
            return (int)f;
        }
    return -1;
}

/* Setup crops a glyph again and stretches it anew when one of its edge
 * lines is empty, which moves its ink by up to a pixel everywhere.  The
 * stretch empties an edge line when the box's own edge line has too little
 * ink to win a vote (a hairline, a stroke's tip).  Inking, in such a line,
 * the one pixel that holds the middle ink pixel of the box's edge line
 * keeps the glyph as it is through setup, one pixel apart. */
static void keep_edges(Work &work)
{
    const int last = GLYPH_SIZE - 1;
    auto middle_ink = [](unsigned char **box, bool row, int line, int length) {
        std::vector<int> ink;
        for (int i = 0; i < length; i++)
            if (row ? box[line][i] : box[i][line])
                ink.push_back(i);
        return ink.empty() ? 0 : ink[ink.size() / 2];
    };
    /* The glyph pixel whose span holds the centre of box pixel i of n. */
    auto place = [](int i, int n) { return (2 * i + 1) * GLYPH_SIZE / (2 * n); };
    int ink = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            ink += work.glyph[r][c];
    if (ink < 4)
        return;
    for (int side = 0; side < 4; side++) {
        bool row = side < 2;
        int line = side % 2 ? last : 0;
        bool empty = true;
        for (int i = 0; i < GLYPH_SIZE; i++)
            if (row ? work.glyph[line][i] : work.glyph[i][line])
                empty = false;
        if (!empty)
            continue;
        int box_line = side % 2 ? (row ? work.height : work.width) - 1 : 0;
        int at = row ? place(middle_ink(work.cell, true, box_line, work.width), work.width)
                     : place(middle_ink(work.cell, false, box_line, work.height), work.height);
        if (row)
            work.glyph[line][at] = 1;
        else
            work.glyph[at][line] = 1;
    }
}

/* ---- Records -------------------------------------------------------------- */

typedef std::vector<unsigned char> Bytes;

static void append_rows(Bytes &out, unsigned char **glyph)
{
    unsigned char record[RECORD_BYTES];
    arr2pix(glyph, GLYPH_SIZE, GLYPH_SIZE, record);
    out.insert(out.end(), record, record + RECORD_BYTES);
}

/* Raw font records hold a glyph column by column: setup unpacks group g
 * as row g and then transposes. */
static void append_columns(Bytes &out, Work &work)
{
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            work.turned[c][r] = work.glyph[r][c];
    unsigned char record[RECORD_BYTES];
    arr2pix(work.turned, GLYPH_SIZE, GLYPH_SIZE, record);
    out.insert(out.end(), record, record + RECORD_BYTES);
}

static void append_code(Bytes &out, int code)
{
    out.push_back((unsigned char)(code >> 8));
    out.push_back((unsigned char)(code & 0xFF));
}

static void write_bytes(const std::string &dir, const char *name, const Bytes &bytes)
{
    std::string path = dir + "/" + name;
    std::string temporary = path + ".tmp";
    FILE *out = fopen(temporary.c_str(), "wb");
    if (out == NULL)
        fail("lumaocr-fontdata: cannot create %s\n", temporary.c_str());
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (fclose(out) != 0 || !written)
        fail("lumaocr-fontdata: cannot write %s\n", temporary.c_str());
    if (rename(temporary.c_str(), path.c_str()) != 0)
        fail("lumaocr-fontdata: cannot rename %s to %s\n", temporary.c_str(), path.c_str());
}

/* Glyphs per source face, for the summary line. */
struct Tally {
    std::vector<int> from;
    int blank = 0;
    explicit Tally(size_t faces) : from(faces) {}
    /* Count a glyph from face (-1: blank); true when it has ink. */
    bool add(int face)
    {
        if (face < 0)
            blank++;
        else
            from[face]++;
        return face >= 0;
    }
};

static void print_tally(const char *label, const char *file, const std::vector<GlyphFont> &faces,
                        const Tally &tally, const Render &how)
{
    printf("%-9s %-12s", label, file);
    for (size_t f = 0; f < faces.size(); f++) {
        const char *base = strrchr(faces[f].path.c_str(), '/');
        printf("%s %d from %s (%s%s)", f ? "," : "", tally.from[f], faces[f].family.c_str(),
               base ? base + 1 : faces[f].path.c_str(), f ? ", fallback" : "");
    }
    printf(", %d blank; em", tally.blank);
    for (size_t i = 0; i < how.ems.size(); i++)
        printf("%s%d", i ? "," : " ", how.ems[i]);
    printf(" px at %d x %d positions\n", how.phases, how.phases);
}

static Render small_render(const SmallGlyph &s)
{
    Render how;
    how.size = s.size;
    how.threshold = s.threshold;
    how.blur = s.blur;
    how.phases = s.phases;
    return how;
}

static const Typeface &typeface_named(const std::vector<Typeface> &typefaces, const char *name)
{
    for (const Typeface &t : typefaces)
        if (strcmp(t.name, name) == 0)
            return t;
    fail("lumaocr-fontdata: no typeface %s\n", name);
}

/* The 281 symbol codes in slot order. */
static std::vector<int> symbol_order(const std::vector<char32_t> &gb)
{
    std::vector<int> order(SYMBOLS, 0);
    std::vector<bool> placed(SYMBOLS, false);
    std::vector<int> fixed = {0xA1A1, TALL_MARK};
    for (const SmallGlyph &g : SMALL_GLYPHS)
        fixed.push_back(g.code);
    order[0] = 0xA1A1;
    placed[0] = true;
    for (int s = 0; s < SMALL_SLOTS; s++) {
        order[1 + s] = SMALL_GLYPHS[s].code;
        placed[1 + s] = true;
    }
    order[TALL_SLOT] = TALL_MARK;
    placed[TALL_SLOT] = true;

    int slot = 0;
    for (int row = 1; row <= 3; row++)
        for (int col = 1; col <= 94; col++) {
            int code = gb_code(row, col);
            if (unicode_of(gb, code) == 0
                || std::find(fixed.begin(), fixed.end(), code) != fixed.end())
                continue;
            while (slot < SYMBOLS && placed[slot])
                slot++;
            if (slot == SYMBOLS)
                fail("lumaocr-fontdata: more symbols than slots\n");
            order[slot] = code;
            placed[slot] = true;
        }
    /* Slots left over repeat the ideographic space: a blank glyph has too
     * little ink ever to be compared, so they can never take a cell. */
    for (int s = 0; s < SYMBOLS; s++)
        if (!placed[s])
            order[s] = 0xA1A1;
    return order;
}

/* How the glyphs of a typeface are rendered: the coverage threshold of how,
 * the typeface's ems and positions. */
static Render typeface_render(const Typeface &typeface, const Render &how)
{
    Render own = how;
    own.ems = typeface.ems;
    own.phases = typeface.phases;
    return own;
}

static void write_symbols(const std::string &dir, const std::vector<char32_t> &gb,
                          const std::vector<Typeface> &typefaces, const Render &threshold,
                          Work &work)
{
    const Typeface &song = typeface_named(typefaces, "song");
    Render how = typeface_render(song, threshold);
    std::vector<GlyphFont> faces = open_faces(song.fonts, how.size);
    std::vector<int> order = symbol_order(gb);
    Bytes symb, gb1, gb2;
    Tally tally(faces.size());
    for (int k = 0; k < SYMBOLS; k++) {
        int code = order[k];
        std::vector<char32_t> forms = equivalents(unicode_of(gb, code));
        if (k >= 1 && k <= SMALL_SLOTS) {
            /* The small slots hold the glyphs chosen by measure_small. */
            const SmallGlyph &small = SMALL_GLYPHS[k - 1];
            std::vector<GlyphFont> own = open_faces(typeface_named(typefaces, small.typeface).fonts,
                                               small.size);
            if (reference_glyph(own, forms, small_render(small), work) < 0)
                fail("lumaocr-fontdata: the %s typeface has no glyph for small slot %d\n",
                     small.typeface, k);
            close_faces(own);
        } else {
            tally.add(reference_glyph(faces, forms, how, work));
        }
        append_rows(symb, work.glyph);
        append_code(gb1, code);
    }
    for (int i = 0; i < CHARACTERS; i++)
        append_code(gb2, character_code(i));
    write_bytes(dir, "luma24.symb", symb);
    write_bytes(dir, "luma24.gb1", gb1);
    write_bytes(dir, "luma24.gb2", gb2);
    print_tally("symbols", "luma24.symb", faces, tally, how);
    printf("%-9s %-12s %d small-slot glyphs from their own typefaces\n", "", "", SMALL_SLOTS);
    close_faces(faces);
}

static void write_typeface(const std::string &dir, const Typeface &typeface,
                           const std::vector<char32_t> &gb, const Traditional &traditional,
                           const Render &threshold, Work &work)
{
    Render how = typeface_render(typeface, threshold);
    std::vector<GlyphFont> faces = open_faces(typeface.fonts, how.size);
    Bytes raw;
    Tally tally(faces.size());
    for (int k = 0; k < RAW_RECORDS; k++) {
        int code = k < LEADING ? leading_code(k) : character_code(k - LEADING);
        char32_t u = unicode_of(gb, code);
        std::vector<char32_t> forms = equivalents(u);
        if (typeface.traditional && k >= LEADING && u != 0)
            forms = traditional.forms(u);
        if (tally.add(reference_glyph(faces, forms, how, work)))
            keep_edges(work);
        append_columns(raw, work);
    }
    write_bytes(dir, typeface.raw_file, raw);
    print_tally(typeface.name, typeface.raw_file, faces, tally, how);
    close_faces(faces);
}

/* ---- Measurements ----------------------------------------------------------- */

/* Standard output of a program run without a shell (argv[0] looked up in
 * PATH); fails when it cannot be started or does not succeed. */
static std::string output_of(const std::vector<std::string> &argv)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        fail("lumaocr-fontdata: cannot make a pipe\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back((char *)a.c_str());
    args.push_back(NULL);
    pid_t child;
    if (posix_spawnp(&child, args[0], &actions, NULL, args.data(), environ) != 0)
        fail("lumaocr-fontdata: cannot run %s\n", args[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, (size_t)n);
    close(pipe_ends[0]);
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("lumaocr-fontdata: %s %s failed\n", args[0], argv.back().c_str());
    return out;
}

static std::string read_text(const char *path)
{
    std::string text;
    FILE *in = fopen(path, "rb");
    if (in == NULL)
        fail("lumaocr-fontdata: cannot read %s\n", path);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    fclose(in);
    return text;
}

static const char *const MAN_PAGES = "/usr/share/man/zh_CN";
static const char *const FORTUNES = "/usr/share/games/fortunes/chinese";

/* How often each GB code occurs in the Chinese text of manpages-zh and
 * fortunes-zh.  Only characters with a two-byte GB code count: those are
 * what the program can write; ASCII in the text is markup and program
 * syntax. */
static std::map<int, long> corpus_counts(const std::vector<char32_t> &gb)
{
    std::map<char32_t, int> code_of;
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++)
            if (char32_t u = gb[(row - 1) * 94 + col - 1])
                code_of.emplace(u, gb_code(row, col));

    if (access(MAN_PAGES, R_OK) != 0 || access(FORTUNES, R_OK) != 0)
        fail("lumaocr-fontdata: %s or %s not found (Debian packages manpages-zh, fortunes-zh)\n",
             MAN_PAGES, FORTUNES);
    std::vector<std::string> pages;
    /* Links are other names of a page: each page is read once. */
    for (const auto &entry : std::filesystem::recursive_directory_iterator(MAN_PAGES))
        if (!entry.is_symlink() && entry.is_regular_file() && entry.path().extension() == ".gz")
            pages.push_back(entry.path().string());
    std::sort(pages.begin(), pages.end());

    std::map<int, long> counts;
    auto count_text = [&](const std::string &text) {
        for (char32_t u : decode_utf8(text)) {
            auto it = code_of.find(u);
            if (it != code_of.end())
                counts[it->second]++;
        }
    };
    for (const std::string &page : pages)
        count_text(output_of({"gzip", "-dc", page}));
    count_text(read_text(FORTUNES));
    return counts;
}

/* Kind of a cell whose ink box is width x height, as segmentation gives it
 * with typical line height m: 1 flat, 2 tall, 3 small, 4 full. */
static int cell_kind(int width, int height, int m)
{
    if (width / height >= 3)
        return 1;
    if (height / width >= 4)
        return 2;
    if (width < m / 2 && height < m / 2)
        return 3;
    return 4;
}

static void measure_marks()
{
    std::vector<char32_t> gb = gb_table();
    std::map<int, long> counts = corpus_counts(gb);
    long total = 0;
    for (auto &c : counts)
        total += c.second;

    /* Share of renderings (five typefaces, four sizes) giving each kind. */
    const int sizes[] = {24, 28, 32, 36};
    const int lines = 21;
    const double weight = 1.0 / (double)(default_typefaces().size() * std::size(sizes));
    std::map<int, std::vector<double>> share;
    Work work;
    Render how;
    for (const Typeface &typeface : default_typefaces())
        for (int size : sizes) {
            int pitch = (int)(1.4 * size + 0.5);
            int m = pitch * (lines - 1) / lines;
            std::vector<GlyphFont> faces = open_faces(typeface.fonts, size);
            for (auto &c : counts) {
                int code = c.first;
                if ((code >> 8) > 0xA3)
                    continue;
                std::vector<double> &s = share[code];
                s.resize(5);
                for (const GlyphFont &face : faces) {
                    char32_t u = unicode_of(gb, code);
                    int ink = -1, rows, cols;
                    for (char32_t v : equivalents(u))
                        if ((ink = render(face, v, how, work.cell, &rows, &cols)) > 0)
                            break;
                    if (ink <= 0)
                        continue;
                    int width, height;
                    glyph_crop(work.cell, work.copy, rows, cols, &width, &height);
                    s[ink < 6 ? 0 : cell_kind(width, height, m)] += weight;
                    break;
                }
            }
            close_faces(faces);
        }

    struct Row { int code; long count; double small, tall, flat; };
    std::vector<Row> rows;
    for (auto &s : share) {
        long n = counts[s.first];
        rows.push_back(Row{s.first, n, n * s.second[3], n * s.second[2], n * s.second[1]});
    }
    printf("%ld GB characters counted in %s and %s\n", total, MAN_PAGES, FORTUNES);
    printf("symbols of rows 1 to 3 by count: code mark count small tall flat full\n");
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.count > b.count; });
    for (const Row &r : rows) {
        const std::vector<double> &s = share[r.code];
        printf("  %04X %s %7ld  %.2f %.2f %.2f %.2f\n", r.code,
               utf8(unicode_of(gb, r.code)).c_str(), r.count, s[3], s[2], s[1], s[4]);
    }
    auto ranked = [&](double Row::*field, int n, const char *title) {
        std::vector<Row> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const Row &a, const Row &b) { return a.*field > b.*field; });
        printf("%s:", title);
        for (int i = 0, shown = 0; i < (int)sorted.size() && shown < n; i++) {
            if (sorted[i].code == 0xA1A1)
                continue;
            printf(" %04X %s (%.0f)", sorted[i].code, utf8(unicode_of(gb, sorted[i].code)).c_str(),
                   sorted[i].*field);
            shown++;
        }
        printf("\n");
    };
    ranked(&Row::small, SMALL_SLOTS, "small slots 1-16");
    ranked(&Row::tall, 3, "tall slot 204 (then the runners-up)");
}

/* Mean distance from the ink of glyph x to the ink of glyph y, through y's
 * distance map: the measure recognition uses. */
static double directed(unsigned char **x, int x_ink, short **y_map)
{
    long sum = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            if (x[r][c] == 1)
                sum += y_map[r][c];
    return (double)sum / x_ink;
}

/* Recognition's two-way score of a cell against a reference. */
static double two_way(unsigned char **a, int a_ink, short **a_map, unsigned char **b, int b_ink,
                      short **b_map)
{
    double more = a_ink >= b_ink ? directed(a, a_ink, b_map) : directed(b, b_ink, a_map);
    double less = a_ink >= b_ink ? directed(b, b_ink, a_map) : directed(a, a_ink, b_map);
    return more * more * more * more + less * less;
}

/* Glyphs of the given characters from one font, with maps and ink counts;
 * a character the font lacks gets a blank glyph. */
struct GlyphSet {
    int n;
    unsigned char ***glyphs;
    short ***maps;
    std::vector<int> ink;
    GlyphSet(const FontFile &font, const std::vector<char32_t> &chars, const Render &how, Work &work)
        : n((int)chars.size()), ink(chars.size())
    {
        glyphs = (unsigned char ***)malloc3("unsigned char", n, GLYPH_SIZE, GLYPH_SIZE);
        maps = (short ***)malloc3("short int", n, GLYPH_SIZE, GLYPH_SIZE);
        if (!glyphs || !maps)
            fail("Not enough memory, exit\n");
        std::vector<GlyphFont> faces = {open_face(font, how.size)};
        for (int i = 0; i < n; i++) {
            reference_glyph(faces, equivalents(chars[i]), how, work);
            for (int r = 0; r < GLYPH_SIZE; r++)
                for (int c = 0; c < GLYPH_SIZE; c++) {
                    glyphs[i][r][c] = work.glyph[r][c];
                    ink[i] += work.glyph[r][c];
                }
        }
        close_faces(faces);
        pixsq(glyphs, GLYPH_SIZE, GLYPH_SIZE, n, maps);
    }
    ~GlyphSet()
    {
        free3(glyphs, n, GLYPH_SIZE, GLYPH_SIZE);
        free3(maps, n, GLYPH_SIZE, GLYPH_SIZE);
    }
};

static void measure_fallback()
{
    std::vector<char32_t> gb = gb_table();
    Render how;
    Work work;
    std::vector<GlyphFont> own = open_faces({fangsong()}, how.size);
    std::vector<char32_t> chars;
    for (int i = 0; i < CHARACTERS; i++) {
        char32_t u = unicode_of(gb, character_code(i));
        if (u != 0 && glyph_has(own[0], u))
            chars.push_back(u);
    }
    close_faces(own);
    printf("%zu characters of the reference set in cwTeX FangSong\n", chars.size());

    /* The cells as a page shows them: one rendering, off the grid. */
    Render page = how;
    page.phases = 1;
    page.shift_x = 21;
    page.shift_y = 43;
    GlyphSet cells(fangsong(), chars, page, work);
    const FontFile candidates[] = {sungti(), kaiti(), uming_cn(), ukai_cn(), zenhei()};
    for (const FontFile &candidate : candidates) {
        GlyphSet refs(candidate, chars, how, work);
        int right = 0;
        double distance = 0;
        for (int i = 0; i < cells.n; i++) {
            int best = -1;
            double best_score = 0;
            for (int j = 0; j < refs.n; j++) {
                if (std::min(cells.ink[i], refs.ink[j]) <= 5)
                    continue;
                double s = two_way(cells.glyphs[i], cells.ink[i], cells.maps[i], refs.glyphs[j],
                                   refs.ink[j], refs.maps[j]);
                if (best < 0 || s < best_score) {
                    best = j;
                    best_score = s;
                }
            }
            right += best == i;
            if (std::min(cells.ink[i], refs.ink[i]) > 5)
                distance += two_way(cells.glyphs[i], cells.ink[i], cells.maps[i], refs.glyphs[i],
                                    refs.ink[i], refs.maps[i]);
        }
        GlyphFont face = open_face(candidate, how.size);
        printf("%-20s %5d of %d read right (%.1f%%), mean score to the same character %.2f\n",
               face.family.c_str(), right, cells.n, 100.0 * right / cells.n, distance / cells.n);
        glyph_close(&face);
    }
}

/* ---- Choosing the small-slot glyphs ----------------------------------------- */

/* A set of 24 x 24 glyphs with the GB code each stands for, a weight, its
 * ink (count and the positions of its ink pixels) and its distance map. */
struct Population {
    std::vector<std::string> glyphs;    /* 576 bytes of 0 and 1 each */
    std::vector<int> codes;
    std::vector<double> weights;
    std::vector<std::string> sources;   /* how the glyph was made, for the table */
    std::vector<std::vector<short>> ink_at;
    std::vector<std::vector<short>> maps;
    std::map<std::pair<std::string, int>, int> index;

    /* Add work.glyph (or weight to an equal glyph of the same code). */
    void add(unsigned char **glyph, int code, double weight, const std::string &source)
    {
        std::string g(GLYPH_SIZE * GLYPH_SIZE, '\0');
        for (int r = 0; r < GLYPH_SIZE; r++)
            memcpy(&g[r * GLYPH_SIZE], glyph[r], GLYPH_SIZE);
        auto found = index.find({g, code});
        if (found != index.end()) {
            weights[found->second] += weight;
            return;
        }
        index[{g, code}] = (int)glyphs.size();
        glyphs.push_back(g);
        codes.push_back(code);
        weights.push_back(weight);
        sources.push_back(source);
    }
    int size() const { return (int)glyphs.size(); }

    void make_maps()
    {
        int n = size();
        unsigned char ***set = (unsigned char ***)malloc3("unsigned char", n, GLYPH_SIZE, GLYPH_SIZE);
        short ***map = (short ***)malloc3("short int", n, GLYPH_SIZE, GLYPH_SIZE);
        if (!set || !map)
            fail("Not enough memory, exit\n");
        ink_at.assign(n, {});
        maps.assign(n, std::vector<short>(GLYPH_SIZE * GLYPH_SIZE));
        for (int i = 0; i < n; i++)
            for (int p = 0; p < GLYPH_SIZE * GLYPH_SIZE; p++) {
                set[i][p / GLYPH_SIZE][p % GLYPH_SIZE] = (unsigned char)glyphs[i][p];
                if (glyphs[i][p] == 1)
                    ink_at[i].push_back((short)p);
            }
        pixsq(set, GLYPH_SIZE, GLYPH_SIZE, n, map);
        for (int i = 0; i < n; i++)
            for (int p = 0; p < GLYPH_SIZE * GLYPH_SIZE; p++)
                maps[i][p] = map[i][p / GLYPH_SIZE][p % GLYPH_SIZE];
        free3(set, n, GLYPH_SIZE, GLYPH_SIZE);
        free3(map, n, GLYPH_SIZE, GLYPH_SIZE);
    }
};

/* D(x -> y) as recognition forms it: the int sum of y's map over x's ink,
 * over x's ink count, rounded to single precision. */
static float program_distance(const Population &xs, int x, const Population &ys, int y)
{
    int sum = 0;
    for (short p : xs.ink_at[x])
        sum += ys.maps[y][p];
    return (float)((double)sum / (double)xs.ink_at[x].size());
}

/* Recognition's final score of page cell c against reference g when g is
 * searched among the 17 small references, or -1 when g never reaches the
 * shortlist (too little ink on either side, or a first score of 50000 or
 * more).  With 17 glyphs and a shortlist of 100 no candidate is pushed out,
 * so the first pass keeps every candidate, the second squares its score and
 * adds the other direction's square, and the lowest score wins, the lower
 * slot on a tie; entries never filled keep 50000 and glyph 0 (blank), so a
 * cell whose best score exceeds 50000 is written as the ideographic space. */
static float program_score(const Population &cells, int c, const Population &refs, int g)
{
    int a = (int)cells.ink_at[c].size(), b = (int)refs.ink_at[g].size();
    if (std::min(a, b) <= 5)
        return -1;
    float first = a >= b ? program_distance(cells, c, refs, g) : program_distance(refs, g, cells, c);
    float score = (float)((double)first * (double)first);
    if (!(score < 50000.0f))
        return -1;
    float second = a < b ? program_distance(cells, c, refs, g) : program_distance(refs, g, cells, c);
    return (float)((double)score * (double)score + (double)second * (double)second);
}

/* The code that recognition writes for cell c when the small slots hold
 * the references chosen (in slot order), by the scores of the matrix; 0
 * for the ideographic space. */
static int code_read(const std::vector<std::vector<float>> &score, const Population &refs,
                     const std::vector<int> &chosen, int c)
{
    float best = 50000.0f;
    int code = 0;
    for (int g : chosen) {
        float s = score[g][c];
        if (s >= 0 && (s < best || (code == 0 && s == best))) {
            best = s;
            code = refs.codes[g];
        }
    }
    return code;
}

/* Weighted share of the cells (of one mark, or all when mark is 0) that
 * the chosen references read right. */
static double share_read(const std::vector<std::vector<float>> &score, const Population &cells,
                         const Population &refs, const std::vector<int> &chosen, int mark = 0)
{
    double right = 0, all = 0;
    for (int c = 0; c < cells.size(); c++) {
        if (mark != 0 && cells.codes[c] != mark)
            continue;
        all += cells.weights[c];
        if (code_read(score, refs, chosen, c) == cells.codes[c])
            right += cells.weights[c];
    }
    return all > 0 ? right / all : 0;
}

static const int EMS_LOW = 24, EMS_HIGH = 36;

/*
 * Choose the glyphs of the small slots 1 ... 16 and print them as the
 * SMALL_GLYPHS table.  The cells: every mark of SMALL_USES in the five
 * default typefaces at ems of 24 ... 36 pixels, at 3 x 3 positions a third
 * of a pixel apart, as a clean 1-bit page shows it (ink from half
 * coverage), as an 8-bit page does once every gray is ink (any coverage),
 * and blurred as a degraded scan; cropped and stretched like a page cell,
 * kept when segmentation would class it small on letter-spaced lines at a
 * leading of 1.4 em.  A mark's uses are shared out over its small cells.
 * The candidates: each mark in each typeface at even ems, by the three
 * inkings, both voted over the nine positions and rendered once on the
 * grid.  Slots are filled greedily, each time with the candidate that most
 * raises the weighted share of cells whose best reference (by recognition's
 * own score) carries the right code, and then every slot is swapped for
 * every candidate while that raises it.
 */
static void measure_small(const std::vector<Typeface> &typefaces)
{
    std::vector<char32_t> gb = gb_table();
    Work work;
    const int thresholds[] = {128, 1, 0};       /* 0: blurred */
    auto inking = [&](Render &how, int t) {
        how.threshold = thresholds[t] ? thresholds[t] : 128;
        how.blur = thresholds[t] == 0;
    };

    Population cells, refs;
    std::vector<double> mark_cells(SMALL_SLOTS);
    std::vector<std::pair<int, std::string>> pending;   /* mark, glyph */
    for (const Typeface &typeface : typefaces)
        for (int size = EMS_LOW; size <= EMS_HIGH; size++) {
            int pitch = (int)(1.4 * size + 0.5);
            int m = pitch * 20 / 21;
            std::vector<GlyphFont> faces = open_faces(typeface.fonts, size);
            for (int k = 0; k < SMALL_SLOTS; k++) {
                std::vector<char32_t> forms = equivalents(unicode_of(gb, SMALL_USES[k].code));
                for (int t = 0; t < 3; t++)
                    for (int p = 0; p < 9; p++) {
                        Render how;
                        how.size = size;
                        inking(how, t);
                        how.phases = 1;
                        how.shift_x = p % 3 * 64 / 3;
                        how.shift_y = p / 3 * 64 / 3;
                        int ink = -1, rows = 0, cols = 0;
                        for (const GlyphFont &face : faces) {
                            for (char32_t v : forms)
                                if ((ink = render(face, v, how, work.cell, &rows, &cols)) >= 0)
                                    break;
                            if (ink >= 0)
                                break;
                        }
                        if (ink < 6)
                            continue;
                        glyph_crop(work.cell, work.copy, rows, cols, &work.width, &work.height);
                        if (cell_kind(work.width, work.height, m) != 3)
                            continue;
                        scl_arr(work.cell, work.width, work.height, work.glyph, GLYPH_SIZE, GLYPH_SIZE);
                        std::string g(GLYPH_SIZE * GLYPH_SIZE, '\0');
                        for (int r = 0; r < GLYPH_SIZE; r++)
                            memcpy(&g[r * GLYPH_SIZE], work.glyph[r], GLYPH_SIZE);
                        pending.push_back({k, g});
                        mark_cells[k]++;
                    }
                /* Candidates at even ems. */
                if (size % 2)
                    continue;
                for (int t = 0; t < 3; t++)
                    for (int phases : {3, 1}) {
                        Render how;
                        how.size = size;
                        inking(how, t);
                        how.phases = phases;
                        if (reference_glyph(faces, forms, how, work) < 0)
                            continue;
                        char source[160];
                        snprintf(source, sizeof source, "{0x%04X, \"%s\", %d, %d, %d, %d},  /* %s */",
                                 SMALL_USES[k].code, typeface.name, size, how.threshold, how.blur,
                                 phases, utf8(unicode_of(gb, SMALL_USES[k].code)).c_str());
                        refs.add(work.glyph, SMALL_USES[k].code, 0, source);
                    }
            }
            close_faces(faces);
        }
    for (auto &cell : pending) {
        unsigned char rows[GLYPH_SIZE][GLYPH_SIZE];
        unsigned char *glyph[GLYPH_SIZE];
        for (int r = 0; r < GLYPH_SIZE; r++) {
            memcpy(rows[r], &cell.second[r * GLYPH_SIZE], GLYPH_SIZE);
            glyph[r] = rows[r];
        }
        int k = cell.first;
        cells.add(glyph, SMALL_USES[k].code, SMALL_USES[k].uses / mark_cells[k], "");
    }
    /* The glyphs the table holds now, to compare with. */
    int current = refs.size();
    for (const SmallGlyph &s : SMALL_GLYPHS) {
        const Typeface &typeface = typeface_named(typefaces, s.typeface);
        std::vector<GlyphFont> faces = open_faces(typeface.fonts, s.size);
        reference_glyph(faces, equivalents(unicode_of(gb, s.code)), small_render(s), work);
        close_faces(faces);
        refs.index.clear();     /* kept apart even when equal to a candidate */
        refs.add(work.glyph, s.code, 0, "current");
    }
    cells.make_maps();
    refs.make_maps();
    printf("%d distinct small cells, %d distinct candidates\n", cells.size(), current);

    std::vector<std::vector<float>> score(refs.size(), std::vector<float>(cells.size()));
    for (int g = 0; g < refs.size(); g++)
        for (int c = 0; c < cells.size(); c++)
            score[g][c] = program_score(cells, c, refs, g);

    std::vector<int> table;
    for (int s = 0; s < SMALL_SLOTS; s++)
        table.push_back(current + s);
    printf("current table reads %.2f %% of the weighted small cells\n",
           100 * share_read(score, cells, refs, table));

    std::vector<int> chosen;
    for (int s = 0; s < SMALL_SLOTS; s++) {
        int best = -1;
        double best_share = -1;
        for (int g = 0; g < current; g++) {
            std::vector<int> trial = chosen;
            trial.push_back(g);
            double share = share_read(score, cells, refs, trial);
            if (share > best_share) {
                best = g;
                best_share = share;
            }
        }
        chosen.push_back(best);
        printf("slot %2d: %.2f %%\n", s + 1, 100 * best_share);
    }
    for (bool better = true; better;) {
        better = false;
        double now = share_read(score, cells, refs, chosen);
        for (int s = 0; s < SMALL_SLOTS; s++)
            for (int g = 0; g < current; g++) {
                std::vector<int> trial = chosen;
                trial[s] = g;
                double share = share_read(score, cells, refs, trial);
                if (share > now + 1e-12) {
                    chosen = trial;
                    now = share;
                    better = true;
                }
            }
        printf("after swaps: %.2f %%\n", 100 * now);
    }
    for (int k = 0; k < SMALL_SLOTS; k++)
        printf("  %s %5.1f %% -> %5.1f %%\n", utf8(unicode_of(gb, SMALL_USES[k].code)).c_str(),
               100 * share_read(score, cells, refs, table, SMALL_USES[k].code),
               100 * share_read(score, cells, refs, chosen, SMALL_USES[k].code));
    printf("static const SmallGlyph SMALL_GLYPHS[SMALL_SLOTS] = {\n");
    for (int g : chosen)
        printf("    %s\n", refs.sources[g].c_str());
    printf("};\n");
}

/* ---- Command line ------------------------------------------------------------ */

static void usage()
{
    fail("usage: lumaocr-fontdata OUTDIR [--kai FILE] [--fangsong FILE] [--song FILE]"
         " [--hei FILE] [--fan FILE] [--size PX] [--threshold N] [--phases N] [--only NAME]\n"
         "       lumaocr-fontdata --measure-marks | --measure-small | --measure-fallback\n");
}

static int number_option(const char *name, const char *value, int low, int high)
{
    char *end;
    long n = strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || n < low || n > high)
        fail("lumaocr-fontdata: %s must be a number from %d to %d\n", name, low, high);
    return (int)n;
}

int main(int argc, char **argv)
{
    std::vector<Typeface> typefaces = default_typefaces();
    Render how;
    std::string dir, only;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--measure-marks" && argc == 2) {
            measure_marks();
            return 0;
        }
        if (arg == "--measure-small" && argc == 2) {
            measure_small(typefaces);
            return 0;
        }
        if (arg == "--measure-fallback" && argc == 2) {
            measure_fallback();
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!dir.empty())
                usage();
            dir = arg;
            continue;
        }
        if (i + 1 == argc)
            usage();
        const char *value = argv[++i];
        auto typeface = std::find_if(typefaces.begin(), typefaces.end(),
                                     [&](const Typeface &t) { return arg == std::string("--") + t.name; });
        if (typeface != typefaces.end())
            typeface->fonts.insert(typeface->fonts.begin(), user_font(value));
        else if (arg == "--size")
            for (Typeface &t : typefaces)
                t.ems = {number_option("--size", value, 8, 96)};
        else if (arg == "--threshold")
            how.threshold = number_option("--threshold", value, 1, 255);
        else if (arg == "--phases")
            for (Typeface &t : typefaces)
                t.phases = number_option("--phases", value, 1, 8);
        else if (arg == "--only")
            only = value;
        else
            usage();
    }
    if (dir.empty())
        usage();
    bool known = only.empty() || only == "symbols"
                 || std::any_of(typefaces.begin(), typefaces.end(),
                                [&](const Typeface &t) { return only == t.name; });
    if (!known)
        fail("lumaocr-fontdata: --only takes symbols, kai, fangsong, song, hei or fan\n");
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        fail("lumaocr-fontdata: cannot create directory %s\n", dir.c_str());

    /* Every font is looked for before anything is written. */
    if (only.empty() || only == "symbols")
        for (const Typeface &typeface : typefaces)
            for (const FontFile &f : typeface.fonts)
                require_font(f);
    for (const Typeface &typeface : typefaces)
        if (only.empty() || only == typeface.name)
            for (const FontFile &f : typeface.fonts)
                require_font(f);

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<char32_t> gb = gb_table();
    Traditional traditional;
    Work work;
    if (only.empty() || only == "symbols")
        write_symbols(dir, gb, typefaces, how, work);
    for (const Typeface &typeface : typefaces)
        if (only.empty() || only == typeface.name)
            write_typeface(dir, typeface, gb, traditional, how, work);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("font data written to %s in %.1f s (threshold %d)\n", dir.c_str(),
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
           how.threshold);
    return 0;
}
