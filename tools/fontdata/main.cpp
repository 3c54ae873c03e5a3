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
 *                  the SMALL_GLYPHS table (about three minutes).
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
 * cell can match (see SMALL_USES and SMALL_GLYPHS in typefaces.cpp for the
 * measurements).  The small-slot glyphs are rendered as SMALL_GLYPHS says,
 * whatever --size, --threshold and --phases say.
 *
 * This file reads the command line; fontdata.h lists the builder's other
 * parts.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "fontdata.h"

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

