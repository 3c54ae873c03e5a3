/*
 * Builds test pages whose every glyph has a known code, place and line, and measures what the
 * reader makes of them. Pages come from the external renderer, from drawn rectangles, or from
 * several pieces painted onto one sheet; each carries its image beside its list of glyphs. That
 * list then feeds a classifier that answers from the truth instead of the pixels, and a count of
 * the lines the layout found in the right place and order. Line numbers tie it together: they
 * follow the order in which pieces are composed, which is therefore the expected reading order.
 */
#include "readpages.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support.h"

namespace {

// Expects valid UTF-8: the lead byte alone sets the length, and continuation bytes are not
// checked. E4 B8 80 has two extra bytes, so 4 becomes 0x138 and then 0x4E00. A sequence cut off by
// the end of the string stops there, without reading past it.
std::u32string decode(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= extra && i + k < s.size(); k++)
            c = (c << 6) | ((unsigned char)s[i + k] & 0x3F);
        out += c;
        i += (size_t)extra + 1;
    }
    return out;
}

// Slack widens b on all four sides, so a may stick out by that many pixels; with slack 0 the edges
// may still coincide.
bool inside(const Rect &a, const Rect &b, int slack)
{
    return a.x >= b.x - slack && a.y >= b.y - slack && a.x + a.w <= b.x + b.w + slack &&
           a.y + a.h <= b.y + b.h + slack;
}

// Containment both ways bounds each of the four edges: none may differ by more than slack, so a
// box that is merely much smaller does not pass.
bool close_boxes(const Rect &a, const Rect &b, int slack)
{
    return inside(a, b, slack) && inside(b, a, slack);
}

// The comparisons are strict, so boxes that only share an edge do not meet, and the overlap
// computed after this test has a positive width and height.
bool meets(const Rect &a, const Rect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// Runs the renderer, then rebuilds each glyph's box by laying the renderer's grid over the
// connected components of the image. The characters come from the .txt file beside the image. When
// the run or the reading fails, the test is marked failed and the result has a null page, which
// compose skips.
TruthPage render_page(const std::string &dir, const std::string &name, const PageRecipe &recipe)
{
    TruthPage result;
    std::string out = dir + "/" + name + ".tif";
    std::vector<std::string> argv = {
        tool_path("lumaocr-render"), "--font", recipe.font, "--size", std::to_string(recipe.size),
        "--pitch", std::to_string(recipe.pitch), "--leading", std::to_string(recipe.leading),
        "--style", std::to_string(recipe.style), "--width", std::to_string(recipe.width),
        "--height", std::to_string(recipe.height), "--margin", std::to_string(recipe.margin),
        "--skip", std::to_string(recipe.skip)};
    // The value passed follows skip, so the same recipe repeats the same call while pages taken
    // from different places in the text get different values.
    if (recipe.degrade) {
        argv.push_back("--degrade");
        argv.push_back(std::to_string(recipe.skip + 1));
    }
    if (recipe.chars >= 0) {
        argv.push_back("--chars");
        argv.push_back(std::to_string(recipe.chars));
    }
    argv.push_back(recipe.text.empty() ? corpus_path() : recipe.text);
    argv.push_back(out);
    Outcome o = run_program(argv);
    EXPECT_EQ(o.status, 0) << o.out;
    PIX *page = pixRead(out.c_str());
    EXPECT_TRUE(page != nullptr) << out;
    if (o.status != 0 || !page)
        return result;
    result.page = std::shared_ptr<PIX>(page, PixFree());

    /* The renderer's grid: whole-pixel advance and line pitch, lines from
     * the top (columns from the right), the cells of a line in order. */
    int advance = std::max(1, (int)lround(recipe.pitch * recipe.size));
    int pitch = std::max(1, (int)lround(recipe.leading * recipe.size));
    /* A glyph is the components whose centres are in its cell (glyphs of
     * a black face set solid reach into the next cell), but for the
     * specks the layout leaves out (thin strokes of small type break into
     * single pixels). */
    BOXA *boxa = pixConnComp(page, nullptr, 8);
    std::vector<Rect> comps;
    for (int i = 0; i < boxaGetCount(boxa); i++) {
        Rect r;
        boxaGetBoxGeometry(boxa, i, &r.x, &r.y, &r.w, &r.h);
        // Keeps a component whose longer side is at least a sixteenth of the type size: at size
        // 40, 2 pixels give 32 and are dropped, 3 give 48 and stay.
        if (16 * std::max(r.w, r.h) >= recipe.size)
            comps.push_back(r);
    }
    boxaDestroy(&boxa);
    /* A component that reaches a third of the size beyond its cell along
     * the line joins two touching glyphs: each cell it fills a third of
     * gets the ink in it. */
    bool along_y = recipe.style == 2;
    int reach = recipe.size / 3;
    // Collects the components belonging to one cell into parts and returns their common bounding
    // box; a width of 0 means the cell has no ink.
    auto ink_in = [&](int x, int y, int w, int h, std::vector<Rect> &parts) {
        Rect box;
        // The component is copied because it may be narrowed to this cell below; the next cell
        // must still see it whole.
        for (Rect c : comps) {
            int cx = c.x + c.w / 2, cy = c.y + c.h / 2;
            int a = along_y ? c.y : c.x, b = along_y ? c.y + c.h : c.x + c.w;
            int ca = along_y ? y : x, cb = along_y ? y + h : x + w;
            // With size 32, reach is 10. For the cell from 100 to 132, a component from 95 to 140
            // stays within reach and is judged by its centre. One from 100 to 164 is touching, and
            // is cut into 100 to 132 here and 132 to 164 in the next cell.
            bool touching = a < ca - reach || b > cb + reach;
            bool across = along_y ? cx >= x && cx < x + w : cy >= y && cy < y + h;
            if (!across)
                continue;
            // A component lying wholly in another cell also counts as touching, but its overlap is
            // zero or negative, so it fails this test and is skipped in the branch below.
            if (touching && std::min(b, cb) - std::max(a, ca) >= reach) {
                int from = std::max(a, ca), to = std::min(b, cb);
                BOX *clip = along_y ? boxCreate(c.x, from, c.w, to - from)
                                    : boxCreate(from, c.y, to - from, c.h);
                BOX *ink = nullptr;
                // Shrinks the clip to the ink inside it, so the part's box fits the strokes and
                // not the cell's edges. No box comes back when the clip is blank.
                pixClipBoxToForeground(page, clip, nullptr, &ink);
                boxDestroy(&clip);
                if (!ink)
                    continue;
                boxGetGeometry(ink, &c.x, &c.y, &c.w, &c.h);
                boxDestroy(&ink);
            } else if (touching || (along_y ? cy < y || cy >= y + h : cx < x || cx >= x + w)) {
                continue;
            }
            parts.push_back(c);
            if (box.w == 0) {
                box = c;
                continue;
            }
            int x0 = std::min(box.x, c.x), y0 = std::min(box.y, c.y);
            int x1 = std::max(box.x + box.w, c.x + c.w), y1 = std::max(box.y + box.h, c.y + c.h);
            box = {x0, y0, x1 - x0, y1 - y0};
        }
        return box;
    };
    std::istringstream truth(read_file(out + ".txt"));
    std::string text;
    int line = 0;
    while (std::getline(truth, text)) {
        std::u32string codes = decode(text);
        for (size_t i = 0; i < codes.size(); i++) {
            int x, y, w, h;
            if (recipe.style == 1) {
                x = recipe.margin + (int)i * advance;
                y = recipe.margin + line * pitch;
                w = advance;
                h = pitch;
            } else {
                x = recipe.width - recipe.margin - (line + 1) * pitch;
                y = recipe.margin + (int)i * advance;
                w = pitch;
                h = advance;
            }
            Glyph g;
            g.box = ink_in(x, y, w, h, g.parts);
            g.code = codes[i];
            g.line = line;
            // A character without ink, such as a space, yields no glyph, yet it still uses up its
            // cell, so those after it keep their places.
            if (g.box.w > 0)
                result.glyphs.push_back(g);
        }
        line++;
    }
    result.lines = line;
    return result;
}

// Each piece's line numbers are raised by the lines of the pieces before it, so the caller must
// list the pieces in reading order. Glyphs are copied before being moved, which leaves the pieces
// themselves unchanged.
TruthPage compose(int width, int height, const std::vector<Placed> &pieces)
{
    TruthPage result;
    PIX *page = pixCreate(width, height, 1);
    for (const Placed &p : pieces) {
        PIX *src = p.piece->page.get();
        if (!src)
            continue;
        // Painting ORs the ink in, so the blank margin of one piece cannot erase another where
        // they overlap.
        pixRasterop(page, p.x, p.y, pixGetWidth(src), pixGetHeight(src), PIX_PAINT, src, 0, 0);
        for (Glyph g : p.piece->glyphs) {
            g.box.x += p.x;
            g.box.y += p.y;
            for (Rect &r : g.parts) {
                r.x += p.x;
                r.y += p.y;
            }
            g.line += result.lines;
            result.glyphs.push_back(g);
        }
        result.lines += p.piece->lines;
    }
    result.page = std::shared_ptr<PIX>(page, PixFree());
    return result;
}

// Each part is a solid black rectangle and the glyph's box is their union. The whole drawing
// counts as one line, whatever the positions.
TruthPage draw_page(int width, int height, const std::vector<DrawnGlyph> &glyphs)
{
    TruthPage result;
    PIX *page = pixCreate(width, height, 1);
    for (const DrawnGlyph &d : glyphs) {
        Glyph g;
        g.code = d.code;
        g.parts = d.parts;
        for (const Rect &r : d.parts) {
            pixRasterop(page, r.x, r.y, r.w, r.h, PIX_SET, nullptr, 0, 0);
            if (g.box.w == 0) {
                g.box = r;
            } else {
                int x0 = std::min(g.box.x, r.x), y0 = std::min(g.box.y, r.y);
                int x1 = std::max(g.box.x + g.box.w, r.x + r.w);
                int y1 = std::max(g.box.y + g.box.h, r.y + r.h);
                g.box = {x0, y0, x1 - x0, y1 - y0};
            }
        }
        result.glyphs.push_back(g);
    }
    result.lines = 1;
    result.page = std::shared_ptr<PIX>(page, PixFree());
    return result;
}

// The returned function holds its own copies of the glyphs and recipe, so it may outlive the
// arguments. It ignores the image: a segment matching one glyph's box gets the right code, one
// touching a single glyph but fitting it badly gets the decoy, and one touching none or several
// gets □ at 0.02.
ClassifyOne oracle(const std::vector<Glyph> &glyphs, const OracleRecipe &recipe)
{
    return [glyphs, recipe](PIX *, const Rect &box, const Line &line) {
        // Segment boxes are relative to their line, glyph boxes to the page.
        Rect on_page = {box.x + line.box.x, box.y + line.box.y, box.w, box.h};
        int slack = std::max(2, line.size / 10);
        /* The glyphs of which the segment holds a whole component or a
         * fifth of the box: slivers of a neighbour, where touching glyphs
         * were cut, do not count; a stroke of 二 does. */
        std::vector<const Glyph *> touched;
        for (const Glyph &g : glyphs)
            if (meets(g.box, on_page)) {
                long w = std::min(g.box.x + g.box.w, on_page.x + on_page.w) -
                         std::max(g.box.x, on_page.x);
                long h = std::min(g.box.y + g.box.h, on_page.y + on_page.h) -
                         std::max(g.box.y, on_page.y);
                bool part = false;
                for (const Rect &r : g.parts)
                    part = part || inside(r, on_page, 0);
                // Areas of boxes are compared, not ink: a glyph of 30 by 30 counts from 180 shared
                // pixels, a fifth of 900.
                if (part || 5 * w * h >= (long)g.box.w * g.box.h)
                    touched.push_back(&g);
            }
        std::vector<Candidate> out;
        if (touched.size() == 1 && close_boxes(touched[0]->box, on_page, slack))
            out.push_back({touched[0]->code, recipe.right});
        else if (touched.size() == 1)
            out.push_back({recipe.decoy, recipe.part});
        else
            out.push_back({U'□', 0.02});
        return out;
    };
}

// Joins the codes in glyph order, so characters without ink are missing from these strings, and
// text compared with them must leave out spaces too.
std::vector<std::u32string> truth_lines(const TruthPage &page)
{
    std::vector<std::u32string> lines((size_t)page.lines);
    for (const Glyph &g : page.glyphs)
        lines[(size_t)g.line] += g.code;
    return lines;
}

// The pieces are rendered without margins, each on a sheet of its own size, and then placed inside
// the recipe's margin. The different skips start the heading and the two columns at different
// places in the text.
TruthPage make_page(const std::string &dir, PageKind kind, const PageRecipe &recipe)
{
    if (kind == PageKind::one_column)
        return render_page(dir, "page", recipe);

    /* Two columns (tiers) with a 2-em gutter; heading and number apart by
     * 2 em from them. */
    bool vertical = recipe.style == 2;
    int em = recipe.size, gap = 2 * em;
    write_file(dir + "/number.txt", "12");
    PageRecipe heading = recipe, number = recipe, column = recipe;
    heading.size = 2 * em;
    heading.chars = 6;
    heading.margin = 0;
    heading.pitch = 1.1;
    heading.leading = 1.1;
    heading.skip = recipe.skip + 5000;
    number.text = dir + "/number.txt";
    number.skip = 0;
    number.margin = 0;
    number.size = std::max(8, em * 3 / 4);
    number.leading = 1.2;
    column.margin = 0;
    // hx is the heading's extent across its line and hy its extent along six characters: with em
    // 32 the size is 64, giving 70 and 420. Vertical pages swap their roles as width and height.
    int hx = (int)lround(heading.leading * heading.size);
    int hy = (int)lround(heading.pitch * heading.size) * 6;
    number.width = vertical ? (int)lround(number.leading * number.size)
                            : (int)lround(number.pitch * number.size) * 2;
    number.height = vertical ? (int)lround(number.pitch * number.size) * 2
                             : (int)lround(number.leading * number.size);
    int m = recipe.margin;
    if (!vertical) {
        heading.width = hy;
        heading.height = hx;
        column.width = (recipe.width - 2 * m - gap) / 2;
        column.height = recipe.height - 2 * m - hx - number.height - 2 * gap;
    } else {
        heading.width = hx;
        heading.height = hy;
        column.width = recipe.width - 2 * m - hx - gap;
        // Two tiers, two gaps and the number fill the height between the margins exactly, but for
        // a pixel lost in halving.
        column.height = (recipe.height - 2 * m - number.height - 2 * gap) / 2;
    }
    TruthPage h = render_page(dir, "heading", heading);
    TruthPage a = render_page(dir, "first", column);
    column.skip = recipe.skip + 2000;
    TruthPage b = render_page(dir, "second", column);
    TruthPage n = render_page(dir, "number", number);
    if (!vertical)
        return compose(recipe.width, recipe.height,
                       {{&h, (recipe.width - heading.width) / 2, m},
                        {&a, m, m + hx + gap},
                        {&b, m + column.width + gap, m + hx + gap},
                        {&n, (recipe.width - number.width) / 2, m + hx + gap + column.height + gap}});
    return compose(recipe.width, recipe.height,
                   {{&h, recipe.width - m - hx, m},
                    {&a, m, m},
                    {&b, m, m + column.height + gap},
                    {&n, m, m + 2 * (column.height + gap)}});
}

// Drops all ASCII from the prose, line breaks included, so the result is one unbroken line with a
// word from the list after every 20 characters; the list starts again after ten words.
std::string mixed_text(const std::string &dir)
{
    static const char *const words[] = {"Linux", "2.6", "GNU", "bash", "1998", "UTF-8", "ls",
                                        "PATH", "42", "man"};
    std::u32string prose = decode(read_file(corpus_path()).substr(0, 30000));
    std::string out;
    int k = 0, since = 0;
    for (char32_t c : prose) {
        if (c < 0x80)
            continue;
        out += utf8(std::u32string(1, c));
        if (++since >= 20) {
            out += words[k++ % 10];
            since = 0;
        }
    }
    std::string path = dir + "/mixed.txt";
    write_file(path, out);
    return path;
}

// Returns a copy, since the pointers from lines_of point into the local layout. Any count but one
// fails the test, though the first line is still returned if there is one.
Line only_line(const TruthPage &page, DirectionHint hint)
{
    Layout layout = find_layout(page.page.get(), hint);
    std::vector<const Line *> lines = lines_of(layout);
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? Line() : *lines[0];
}

// Swaps the axes of the parts, turning a horizontal line into a vertical one. Only parts need it,
// because draw_page works out the boxes from them.
std::vector<DrawnGlyph> transposed(const std::vector<DrawnGlyph> &glyphs)
{
    std::vector<DrawnGlyph> out = glyphs;
    for (DrawnGlyph &g : out)
        for (Rect &r : g.parts)
            r = {r.y, r.x, r.h, r.w};
    return out;
}

bool same_box(const Rect &a, const Rect &b, int slack) { return close_boxes(a, b, slack); }

// The pointers are into layout, which must outlive them and stay unmodified. Block order, then
// line order, gives the index that lines_in_place compares with the truth.
std::vector<const Line *> lines_of(const Layout &layout)
{
    std::vector<const Line *> lines;
    for (const Block &b : layout.blocks)
        for (const Line &l : b.lines)
            lines.push_back(&l);
    return lines;
}

// A truth line counts only if the found line of the same index holds all its glyph centres and no
// other line's. One line split in two near the top therefore shifts the indices and loses the
// lines after it as well.
int lines_in_place(const TruthPage &page, const Layout &layout)
{
    std::vector<const Line *> found = lines_of(layout);
    std::vector<int> truth_count((size_t)page.lines, 0), right((size_t)page.lines, 0);
    std::vector<int> found_count(found.size(), 0);
    for (const Glyph &g : page.glyphs) {
        truth_count[(size_t)g.line]++;
        Rect centre = {g.box.x + g.box.w / 2, g.box.y + g.box.h / 2, 1, 1};
        for (size_t k = 0; k < found.size(); k++)
            if (inside(centre, found[k]->box, 0)) {
                found_count[k]++;
                if ((int)k == g.line)
                    right[(size_t)g.line]++;
                // The first found line containing the centre takes the glyph, so overlapping line
                // boxes do not count it twice.
                break;
            }
    }
    int whole = 0;
    // The size test must come first, as there may be fewer found lines than true ones.
    for (size_t k = 0; k < truth_count.size(); k++)
        whole += k < found.size() && right[k] == truth_count[k] && found_count[k] == truth_count[k];
    return whole;
}

// Levenshtein distance in a single row: after step i, row[j] is the distance between the first i
// characters of a and the first j of b. Turning "ab" into "b" gives 1; an empty string gives the
// other's length.
int edit_distance(const std::u32string &a, const std::u32string &b)
{
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = (int)j;
    for (size_t i = 1; i <= a.size(); i++) {
        int diagonal = row[0];
        row[0] = (int)i;
        for (size_t j = 1; j <= b.size(); j++) {
            // Saves the previous row's value before it is overwritten; it becomes the diagonal for
            // the next j.
            int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}
