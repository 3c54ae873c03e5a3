/*
 * glyph.h - a character of a font as pixels, for the tools that make
 * glyphs and pages from the typefaces installed on the machine.
 *
 * FreeType draws the outline; this module opens a face, says whether it
 * has a character, renders one unhinted at any em and sub-pixel position
 * into 8-bit coverage, and turns coverage into the ink of a page cell
 * (binarised as a scanner does, cropped as segmentation crops a cell).
 * It hands on plain images: the font data builder votes them into
 * reference glyphs, the page renderer sets them on a page, the trainer of
 * the second recogniser makes its samples from them.
 *
 *   glyph_open, glyph_close    a face of a font file
 *   glyph_has                  the face has a glyph for a code point
 *   glyph_set_em               the em the face is drawn at
 *   glyph_render               coverage of one code point at an em
 *   glyph_binarise             ink where coverage reaches a threshold
 *   glyph_binarise_scanned     ink as a degraded page scan shows it
 *   glyph_crop                 the ink box a page cell would be cut to
 */
#ifndef LUMAOCR_GLYPH_H
#define LUMAOCR_GLYPH_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

/* One face of a font file, open.  family is the face's family name ("?"
 * when it has none). */
struct GlyphFont {
    std::string path;
    int index = 0;
    FT_Face face = nullptr;
    std::string family;
};

/* Opens face `index` of the font file at path and selects its Unicode
 * character map; false with a one-line reason (no newline) in *error when
 * the file cannot be read, has no such face or no Unicode map. */
bool glyph_open(const char *path, int index, GlyphFont *font, std::string *error);
/* Releases the face; font->face is null afterwards.  Safe on a closed font. */
void glyph_close(GlyphFont *font);
/* The face has a glyph for code point u. */
bool glyph_has(const GlyphFont &font, char32_t u);
/* Sets the face's em to `em` pixels; false when the face cannot be drawn
 * at that size (a bitmap-only face). */
bool glyph_set_em(const GlyphFont &font, int em);

/* The 8-bit coverage of one rendering (0 paper ... 255 full ink), row
 * after row, rows x cols; empty (0 x 0) for a glyph without outline, such
 * as a space. */
struct GlyphImage {
    int rows = 0, cols = 0;
    int left = 0, top = 0;  /* bitmap's left edge right of the pen origin, top edge above the baseline, in pixels */
    int advance = 0;        /* pen advance, 26.6 pixels */
    std::vector<unsigned char> coverage;  /* rows x cols */
};

/*
 * Renders u unhinted at an em of `em` pixels (no embedded bitmaps), the
 * outline moved right and up by shift_x, shift_y (1/64 px), into *image;
 * with thin_y > 0 the outline's horizontal strokes are first made thinner
 * by thin_y (1/64 px; the ends of the vertical ones come in by as much).
 * False when the face has no glyph for u, the em cannot be set or FreeType
 * cannot render it.
 *
 * Notes
 *  1. No hinting and no embedded bitmaps: print shows the outline as
 *     drawn, not as fitted to a screen's pixel grid, and every size
 *     renders alike.
 *  2. The em is set on the face for every call (glyph_set_em), so one
 *     open font serves every size.
 *  3. FreeType is started once per process; fonts are not for use from
 *     several threads at once.
 *  4. thin_y draws the face as a lighter cut of it with the same
 *     verticals: the hairlines of Ming faces differ between faces far
 *     more than their verticals do.
 */
bool glyph_render(const GlyphFont &font, char32_t u, int em, int shift_x, int shift_y,
                  GlyphImage *image, int thin_y = 0);

/* Ink (1) where the coverage reaches threshold (1 ... 255), paper (0)
 * elsewhere, into the capacity x capacity array cell, the image's top-left
 * at the array's; *rows and *cols receive the size written (at least
 * 1 x 1, cleared).  Returns the ink count, -1 (nothing written) when the
 * image does not fit. */
int glyph_binarise(const GlyphImage &image, int threshold, unsigned char **cell, int capacity,
                   int *rows, int *cols);

/* GLYPH_SCAN_INK: the coverage from which the page renderer's degraded
 * scan shows ink, after its blur (the noise it adds left out). */
enum { GLYPH_SCAN_INK = 96 };

/* As glyph_binarise, but ink where a degraded page scan shows it: the
 * coverage blurred 1 4 1 across and down, ink from GLYPH_SCAN_INK.  The
 * blur grows the glyph by up to a pixel, so the image gets a pixel of
 * paper on every side first (*rows, *cols include it). */
int glyph_binarise_scanned(const GlyphImage &image, unsigned char **cell, int capacity,
                           int *rows, int *cols);

/*
 * Crops the binarised glyph of rows x cols in cell to the ink box that
 * segmentation cuts a page cell to (strip_clean: specks of at most 4
 * pixels trimmed), moved to the array's top-left, *width x *height.
 * copy is scratch of the same size as cell.
 *
 * Notes
 *  1. The speck trim gives the same box within the bitmap as within a
 *     page's cell buffer, since the paper around the bitmap holds no ink
 *     (only a glyph of 4 ink pixels or fewer, which a page never compares,
 *     could tell the two apart).
 *  2. A glyph made only of specks (a diaeresis at a small size) loses
 *     them all to the trim; it is then cropped to all of its ink instead.
 */
void glyph_crop(unsigned char **cell, unsigned char **copy, int rows, int cols, int *width,
                int *height);

#endif
