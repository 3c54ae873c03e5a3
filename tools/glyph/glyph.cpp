/*
 * glyph.cpp - a character of a font as pixels: FreeType's outline rendered
 * unhinted into coverage, then binarised and cropped as a page cell is.
 * See glyph.h.
 */
#include "glyph.h"

#include <string.h>

#include <algorithm>

#include FT_OUTLINE_H

#include "scan.h"

namespace {

/* The process's FreeType, started on first use; null when it cannot start. */
FT_Library freetype()
{
    // Kept for the life of the process. A failed start leaves null behind, so the next call tries
    // again instead of remembering the failure.
    static FT_Library library = nullptr;
    if (library == nullptr && FT_Init_FreeType(&library) != 0)
        library = nullptr;
    return library;
}

/* Coverage at (r, c), paper outside the image. */
int coverage_at(const GlyphImage &image, int r, int c)
{
    // The blur in glyph_binarise_scanned and the margin in binarise both ask for pixels beyond the
    // image, so out-of-range positions are ordinary input here.
    if (r < 0 || c < 0 || r >= image.rows || c >= image.cols)
        return 0;
    return image.coverage[(size_t)r * image.cols + c];
}

/* Writes ink(r, c) into cell over rows x cols, the image grown by margin
 * pixels of paper on every side; the ink count, or -1 when it does not fit. */
template <typename Ink>
int binarise(const GlyphImage &image, int margin, Ink ink, unsigned char **cell, int capacity,
             int *rows, int *cols)
{
    // Checked before any write, so on -1 the cell, *rows and *cols are untouched. With margin 1, a
    // 30 x 20 image needs a capacity of at least 32.
    if (image.rows + 2 * margin > capacity || image.cols + 2 * margin > capacity)
        return -1;
    *rows = std::max(1, image.rows + 2 * margin);
    *cols = std::max(1, image.cols + 2 * margin);
    int count = 0;
    for (int r = 0; r < *rows; r++)
        for (int c = 0; c < *cols; c++) {
            // Cell coordinates are shifted back to image coordinates: with margin 1, cell (0, 0)
            // asks for image (-1, -1). A 0 x 0 image with margin 0 still visits one pixel, which
            // is how its 1 x 1 cell gets cleared.
            bool inked = ink(r - margin, c - margin);
            cell[r][c] = inked;
            count += inked;
        }
    return count;
}

}  // namespace

bool glyph_open(const char *path, int index, GlyphFont *font, std::string *error)
{
    FT_Library library = freetype();
    if (library == nullptr) {
        *error = "FreeType cannot start";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(library, path, index, &face) != 0) {
        *error = "cannot open face " + std::to_string(index) + " of font " + path;
        return false;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        // *font is not filled yet, so glyph_close could not release this face later.
        FT_Done_Face(face);
        *error = std::string("font ") + path + " has no Unicode character map";
        return false;
    }
    font->path = path;
    font->index = index;
    font->face = face;
    font->family = face->family_name ? face->family_name : "?";
    return true;
}

void glyph_close(GlyphFont *font)
{
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    font->face = nullptr;
}

bool glyph_has(const GlyphFont &font, char32_t u)
{
    // FreeType reserves glyph index 0 for the missing glyph.
    return FT_Get_Char_Index(font.face, u) != 0;
}

bool glyph_set_em(const GlyphFont &font, int em)
{
    // The sign is tested before the cast, which would turn a negative em into a huge one. Width 0
    // tells FreeType to use the height for both.
    return em > 0 && FT_Set_Pixel_Sizes(font.face, 0, (FT_UInt)em) == 0;
}

bool glyph_render(const GlyphFont &font, char32_t u, int em, int shift_x, int shift_y,
                  GlyphImage *image, int thin_y)
{
    FT_UInt index = FT_Get_Char_Index(font.face, u);
    if (index == 0 || !glyph_set_em(font, em))
        return false;
    if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
        return false;
    FT_GlyphSlot slot = font.face->glyph;
    // Thinning and shifting edit the outline, so both must come before FT_Render_Glyph turns the
    // slot into a bitmap.
    if (thin_y > 0 && FT_Outline_EmboldenXY(&slot->outline, 0, -thin_y) != 0)
        return false;
    FT_Outline_Translate(&slot->outline, shift_x, shift_y);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap &bitmap = slot->bitmap;
    // An empty bitmap passes whatever its pixel mode, so a space succeeds as 0 x 0 and still
    // reports its advance.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0 && bitmap.width > 0)
        return false;
    image->rows = (int)bitmap.rows;
    image->cols = (int)bitmap.width;
    image->left = slot->bitmap_left;
    image->top = slot->bitmap_top;
    image->advance = (int)slot->advance.x;
    image->coverage.resize((size_t)image->rows * image->cols);
    // Copied row by row because pitch, the distance between rows, may exceed the width. The slot
    // belongs to the face and the next load overwrites it, hence the copy.
    for (int r = 0; r < image->rows; r++)
        memcpy(&image->coverage[(size_t)r * image->cols], bitmap.buffer + (long)r * bitmap.pitch,
               image->cols);
    return true;
}

int glyph_binarise(const GlyphImage &image, int threshold, unsigned char **cell, int capacity,
                   int *rows, int *cols)
{
    auto ink = [&](int r, int c) { return coverage_at(image, r, c) >= threshold; };
    return binarise(image, 0, ink, cell, capacity, rows, cols);
}

int glyph_binarise_scanned(const GlyphImage &image, unsigned char **cell, int capacity,
                           int *rows, int *cols)
{
    auto ink = [&](int r, int c) {
        int across[3];
        for (int i = 0; i < 3; i++)
            across[i] = coverage_at(image, r - 1 + i, c - 1) + 4 * coverage_at(image, r - 1 + i, c)
                        + coverage_at(image, r - 1 + i, c + 1);
        // The weights sum to 6 x 6 = 36, and 18 rounds to nearest. A lone pixel of 255 gives (16 *
        // 255 + 18) / 36 = 113, ink; the pixel beside it gives (4 * 255 + 18) / 36 = 28, paper.
        return (across[0] + 4 * across[1] + across[2] + 18) / 36 >= GLYPH_SCAN_INK;
    };
    return binarise(image, 1, ink, cell, capacity, rows, cols);
}

void glyph_crop(unsigned char **cell, unsigned char **copy, int rows, int cols, int *width,
                int *height)
{
    // Saved first because strip_clean works on cell in place; the fallback below needs the
    // untrimmed ink back before strip crops it.
    for (int r = 0; r < rows; r++)
        memcpy(copy[r], cell[r], cols);
    strip_clean(cell, cols, rows, width, height);
    if (*width < 1 || *height < 1) {
        for (int r = 0; r < rows; r++)
            memcpy(cell[r], copy[r], cols);
        strip(cell, cols, rows, width, height);
    }
}
