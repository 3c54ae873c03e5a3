/*
 * reference_glyph.cpp - a character of a typeface as a reference glyph:
 * rendered by tools/glyph, binarised and cropped like a page cell,
 * stretched to 24 x 24 (scl_arr) and voted over ems and sub-pixel
 * positions; see fontdata.h and main.cpp's notes on rendering.
 */
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "fontdata.h"


void require_font(const FontFile &file)
{
    if (access(file.path.c_str(), R_OK) == 0)
        return;
    if (file.package != NULL)
        fail("lumaocr-fontdata: font file %s not found (Debian package %s)\n", file.path.c_str(),
             file.package);
    fail("lumaocr-fontdata: font file %s not found\n", file.path.c_str());
}

GlyphFont open_face(const FontFile &file, int size)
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

std::vector<GlyphFont> open_faces(const std::vector<FontFile> &files, int size)
{
    std::vector<GlyphFont> faces;
    for (const FontFile &f : files)
        faces.push_back(open_face(f, size));
    return faces;
}

void close_faces(std::vector<GlyphFont> &faces)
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
int render(const GlyphFont &face, char32_t u, const Render &how, unsigned char **cell,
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

/* A pixel of a reference glyph is ink when it is ink in at least
 * 1 / INK_SHARE of the renderings voted over: the strokes that page cells
 * of the character usually show, a little bold rather than broken.  Against
 * one rendering this took song from 84.1 to 92.6 % and fan from 84.1 to
 * 93.5 % of single cells read right (main.cpp, "Rendering"). */
static const int INK_SHARE = 3;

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
int reference_glyph(const std::vector<GlyphFont> &faces, const std::vector<char32_t> &forms,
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
                    work.glyph[r][c] = INK_SHARE * votes[r][c] >= voters;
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
void keep_edges(Work &work)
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
