/*
 * typefaces.cpp - what the reference data is made from: the five
 * typefaces and their fonts, the ems and positions their glyphs are voted
 * over, and the measured tables of the small symbol slots; see fontdata.h.
 */
#include <string.h>
#include <unistd.h>

#include "fontdata.h"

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
const SmallUse SMALL_USES[SMALL_SLOTS] = {
    {0xA1A3, 37782}, {0xA3AC, 35508}, {0xA1B1, 2751}, {0xA1B0, 2562},  /* 。 ， ” “ */
    {0xA3BA, 1776}, {0xA1A2, 1310}, {0xA3BB, 317}, {0xA3A8, 307},      /* ： 、 ； （ */
    {0xA3BF, 210}, {0xA3AE, 168}, {0xA3A9, 152}, {0xA1AF, 104},        /* ？ ． ） ’ */
    {0xA1AE, 103}, {0xA1AD, 17}, {0xA1A4, 16}, {0xA1FA, 14},           /* ‘ … · → */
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
const SmallGlyph SMALL_GLYPHS[SMALL_SLOTS] = {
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
const int TALL_MARK = 0xA3BA;


static const char *const TT = "/usr/share/fonts/truetype/";

static FontFile default_font(const char *file, int index, const char *package)
{
    return FontFile{std::string(TT) + file, index, package};
}

FontFile kaiti() { return default_font("arphic-gkai00mp/gkai00mp.ttf", 0, "fonts-arphic-gkai00mp"); }
FontFile ukai_cn() { return default_font("arphic/ukai.ttc", 0, "fonts-arphic-ukai"); }
FontFile sungti() { return default_font("arphic-gbsn00lp/gbsn00lp.ttf", 0, "fonts-arphic-gbsn00lp"); }
FontFile uming_cn() { return default_font("arphic/uming.ttc", 0, "fonts-arphic-uming"); }
static FontFile uming_tw() { return default_font("arphic/uming.ttc", 2, "fonts-arphic-uming"); }
FontFile zenhei() { return default_font("wqy/wqy-zenhei.ttc", 0, "fonts-wqy-zenhei"); }
static FontFile microhei() { return default_font("wqy/wqy-microhei.ttc", 0, "fonts-wqy-microhei"); }
FontFile fangsong() { return default_font("cwtex/cwfs.ttf", 0, "fonts-cwtex-fs"); }
static FontFile mingti() { return default_font("arphic-bsmi00lp/bsmi00lp.ttf", 0, "fonts-arphic-bsmi00lp"); }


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
 * classifies them (classify_batch) among each candidate's references of
 * the same characters.  KaitiM GB reads 72.1 % of them right, UKai 68.1 %,
 * SungtiL GB 65.7 %, UMing 64.3 %, Zen Hei 59.1 %: fangsong is drawn with
 * the even, slanted strokes of a brush more than with Song's contrast.
 */
std::vector<Typeface> default_typefaces()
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
FontFile user_font(const std::string &argument)
{
    size_t colon = argument.rfind(':');
    if (access(argument.c_str(), R_OK) != 0 && colon != std::string::npos && colon + 1 < argument.size()
        && strspn(argument.c_str() + colon + 1, "0123456789") == argument.size() - colon - 1)
        return FontFile{argument.substr(0, colon), atoi(argument.c_str() + colon + 1), NULL};
    return FontFile{argument, 0, NULL};
}

const Typeface &typeface_named(const std::vector<Typeface> &typefaces, const char *name)
{
    for (const Typeface &t : typefaces)
        if (strcmp(t.name, name) == 0)
            return t;
    fail("lumaocr-fontdata: no typeface %s\n", name);
}

Render small_render(const SmallGlyph &s)
{
    Render how;
    how.size = s.size;
    how.threshold = s.threshold;
    how.blur = s.blur;
    how.phases = s.phases;
    return how;
}

/* How the glyphs of a typeface are rendered: the coverage threshold of how,
 * the typeface's ems and positions. */
Render typeface_render(const Typeface &typeface, const Render &how)
{
    Render own = how;
    own.ems = typeface.ems;
    own.phases = typeface.phases;
    return own;
}
