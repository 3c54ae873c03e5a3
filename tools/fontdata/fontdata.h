/*
 * fontdata.h - the parts of lumaocr-fontdata, the builder of the reference
 * glyph data (main.cpp says what it writes and why it renders as it does):
 *
 *   tables.cpp           GB 2312 codes, their code points, traditional forms
 *   typefaces.cpp        the typefaces, their fonts and how they are voted,
 *                        the measured small-slot table
 *   reference_glyph.cpp  a character of a typeface as a reference glyph:
 *                        rendered (tools/glyph), cropped and stretched like
 *                        a page cell, voted over sizes and positions
 *   writers.cpp          the delivered files: symbol font, GB tables, raw
 *                        fonts
 *   studies.cpp          the measurements the tables above were chosen by,
 *                        through the recogniser's own classification
 *
 * The tables hand code points to the reference glyphs, the reference
 * glyphs hand 24 x 24 glyphs to the writers and the studies.
 */
#ifndef LUMAOCR_FONTDATA_H
#define LUMAOCR_FONTDATA_H

#include <opencc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classify.h"
#include "glyph.h"
#include "scan.h"

/* ---- Fixed layout of the data (the reference set of classify.h) ---------- */

enum {
    CHARACTERS = REFERENCES - SYMBOLS,  /* typeface glyphs and gb2 entries */
    RAW_RECORDS = LEADING_RECORDS + CHARACTERS,
    SMALL_SLOTS = SMALL_SEARCH - 1      /* symbol slots 1 ... 16 */
};

/* ---- GB 2312 and Unicode (tables.cpp) ------------------------------------ */

/* A GB 2312 code with the high bits set: row byte << 8 | column byte. */
int gb_code(int row, int col);
/* Code of raw record k of the leading block: rows 1 to 9, 94 a row. */
int leading_code(int k);
/* Code of gb2 entry i: positions from 0xB0A1 (row 16), 94 a row. */
int character_code(int i);
/* Code point of every GB position of rows 1 ... 87, indexed by
 * (row - 1) * 94 + (col - 1); 0 where the position is undefined. */
std::vector<char32_t> gb_table();
/* The code point of a GB code by the table, 0 outside it. */
char32_t unicode_of(const std::vector<char32_t> &table, int code);
std::string utf8(char32_t u);
/* Decode UTF-8 text; a malformed byte becomes U+FFFD. */
std::vector<char32_t> decode_utf8(const std::string &s);
/* Code points that stand for the same mark as u, u first. */
std::vector<char32_t> equivalents(char32_t u);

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

/* ---- Typefaces (typefaces.cpp) ------------------------------------------- */

struct FontFile {
    std::string path;
    int index;              /* face in a collection */
    const char *package;    /* Debian package of a default font, or NULL */
};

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

/* The five typefaces as the delivered data is made from them. */
std::vector<Typeface> default_typefaces();
/* "FILE" or "FILE:N" (face N of a collection) as given on the command line. */
FontFile user_font(const std::string &argument);
const Typeface &typeface_named(const std::vector<Typeface> &typefaces, const char *name);
/* Default fonts that the studies compare. */
FontFile kaiti(), ukai_cn(), sungti(), uming_cn(), zenhei(), fangsong();

/* A mark that real text prints as small cells and its weighted uses. */
struct SmallUse {
    int code;
    double uses;
};
extern const SmallUse SMALL_USES[SMALL_SLOTS];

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
extern const SmallGlyph SMALL_GLYPHS[SMALL_SLOTS];
/* The mark whose code every tall cell gets (symbol slot TALL_CODE). */
extern const int TALL_MARK;

/* ---- Reference glyphs (reference_glyph.cpp) ------------------------------ */

/* How a glyph is rendered. */
struct Render {
    int size = 31;          /* em in pixels, when ems is empty */
    std::vector<int> ems;   /* ems voted over together, if any */
    int threshold = 128;    /* coverage from which a pixel is ink */
    int shift_x = 0;        /* outline moved right and up, in 1/64 pixel */
    int shift_y = 0;
    int phases = 3;         /* positions per axis, a fraction of a pixel apart */
    bool blur = false;      /* blurred and binarised as a degraded scan is */
};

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

/* Fail naming the Debian package of a default font that is missing. */
void require_font(const FontFile &file);
GlyphFont open_face(const FontFile &file, int size);
std::vector<GlyphFont> open_faces(const std::vector<FontFile> &files, int size);
void close_faces(std::vector<GlyphFont> &faces);
/* One rendering of u binarised into the CELL_MAX x CELL_MAX array cell
 * (*rows x *cols written); the ink count, -1 when the face lacks u. */
int render(const GlyphFont &face, char32_t u, const Render &how, unsigned char **cell,
           int *rows, int *cols);
/* The voted reference glyph, into work.glyph, of the first of forms that
 * one of faces has; that face's index, -1 (a blank glyph) when none has. */
int reference_glyph(const std::vector<GlyphFont> &faces, const std::vector<char32_t> &forms,
                    const Render &how, Work &work);
/* Ink a pixel in each empty edge line of work.glyph, so setup keeps it. */
void keep_edges(Work &work);
/* How a small-slot glyph is rendered. */
Render small_render(const SmallGlyph &s);
/* How the glyphs of a typeface are rendered, with the threshold of how. */
Render typeface_render(const Typeface &typeface, const Render &how);

/* ---- The delivered files (writers.cpp) ----------------------------------- */

/* luma24.symb, luma24.gb1 and luma24.gb2 into dir. */
void write_symbols(const std::string &dir, const std::vector<char32_t> &gb,
                   const std::vector<Typeface> &typefaces, const Render &threshold, Work &work);
/* The raw font of one typeface into dir. */
void write_typeface(const std::string &dir, const Typeface &typeface,
                    const std::vector<char32_t> &gb, const Traditional &traditional,
                    const Render &threshold, Work &work);

/* ---- Studies (studies.cpp) ----------------------------------------------- */

void measure_marks();
void measure_fallback();
void measure_small(const std::vector<Typeface> &typefaces);

#endif
