/*
 * layout.cpp - find_layout: a binary page -> text blocks -> lines.
 *
 * Takes a 1-bpp page (ink 1), as the page stage hands it on, and returns
 * its text blocks in reading order, each with its lines (columns of
 * vertical text) in reading order; every line carries its box, its
 * typical character size, whether it opens a paragraph, its components
 * and an image holding only its own ink.  Steps:
 *   1. connected components; specks, rules and pictures left out
 *   2. blocks by cutting the page at wide blanks, across or down (a
 *      recursive cut on the components' projections)
 *   3. direction: horizontal or vertical, by the blanks inside the blocks
 *   4. lines inside every block, along the direction
 *   5. paragraphs: an indented first line, a wider gap, a new block
 *
 * Notes
 *  1. Everything is measured in units of the page's character size, so
 *     the same rules hold from 12 to 200 pixels a character.  A first
 *     size comes from the larger components' extent; small type breaks
 *     into pieces, so when the lines found with it are thicker (or
 *     thinner) the page is arranged again with the lines' size, until
 *     the two agree (SIZE_ROUNDS).
 *  2. A blank counts as a block boundary when it is wider than BLOCK_GAP
 *     character sizes; text set with a leading of up to 1.8 em and a pitch
 *     of up to 2 em never has one inside a block, while column gutters of
 *     two columns are wider.
 *  3. Lines are read along their direction: horizontal lines left to
 *     right, vertical ones top to bottom.  Horizontal pages read blocks top
 *     to bottom and side by side left to right; vertical pages right to
 *     left.
 */
#include "read.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

/* A blank wider than this many character sizes separates blocks.  Leading
 * 1.8 em leaves about 0.9 size between lines, a pitch of 2 em about 1.1
 * between characters; two-column gutters are 1.5 em and up. */
const double BLOCK_GAP = 1.3;

/* The page is arranged again with the size its lines show at most this
 * many times.  Type broken into short pieces (16-px 1-bit song, its
 * hairlines lost) shows a first size of about a third of its characters',
 * and the lines found with that show about half: on bench/read p073 the
 * sizes went 11, 16, then 28 px, its characters' size (at 16 its columns
 * came in two blocks, and a line's room for characters was judged by
 * half its size).  Settled pages stop after one. */
const int SIZE_ROUNDS = 3;

/* The blanks of a page arranged again are told at its new size unless it
 * grew more than this many times (p073: 2.5 times; its blanks at the
 * size of its pieces showed rows, and a quarter turn read its sample
 * better than the page as it came, 0.78 against 0.64; rows of squares
 * turned a quarter and read across: 11 times). */
const double BLANKS_GROWTH = 4;

/* Components smaller than this share of the character size are specks. */
const double SPECK = 1.0 / 16;

/* A rule: longer than RULE_LENGTH sizes and thinner than RULE_WIDTH. */
const double RULE_LENGTH = 3.0;
const double RULE_WIDTH = 0.2;

/* A picture: both sides over PICTURE_SIDE sizes and either dense (more ink
 * than PICTURE_DENSITY of its box) or holding PICTURE_INSIDE components. */
const double PICTURE_SIDE = 2.5;
const double PICTURE_DENSITY = 0.5;
const int PICTURE_INSIDE = 4;

/* Neighbouring bands no thicker together than this many sizes are one
 * line: two lines are two sizes and a blank. */
const double JOIN_BANDS = 1.25;

/* Neighbouring lines with a blank of at most SPLIT_GAP sizes between them
 * (or overlapping), one of them thinner than SPLIT_THIN of the block's
 * thick lines (its upper quartile), are one line split lengthwise when
 * together they are no thicker than JOIN_BANDS of those (band_lines).
 * Blanks between lines are 0.2 em and up (leading 1.2).  On bench/read
 * p073 (16-px 1-bit song, skewed) 22 columns came as 28 lines, 1380
 * characters read for 1056; joined, 22 lines. */
const double SPLIT_GAP = 0.25;
const double SPLIT_THIN = 0.8;

/* A line starting this many sizes after the block's lines is indented. */
const double INDENT = 0.6;

/* A blank between lines this many times the block's usual one, and wider
 * than it by PARAGRAPH_EXTRA sizes, opens a paragraph. */
const double PARAGRAPH_GAP = 1.5;
const double PARAGRAPH_EXTRA = 0.3;

/* A connected component of the page (components.cpp). */
using Component = InkComponent;

/* Start, extent and end of a box on one axis: y when `y`, else x. */
int start_of(const Rect &r, bool y) { return y ? r.y : r.x; }
int extent_of(const Rect &r, bool y) { return y ? r.h : r.w; }
int end_of(const Rect &r, bool y) { return start_of(r, y) + extent_of(r, y); }

Rect unite(const Rect &a, const Rect &b)
{
    if (a.w == 0 || a.h == 0)
        return b;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

int percentile(std::vector<int> values, double share)
{
    if (values.empty())
        return 0;
    size_t k = std::min(values.size() - 1, (size_t)(share * (double)values.size()));
    std::nth_element(values.begin(), values.begin() + (long)k, values.end());
    return values[k];
}

/* Intervals covered by the components' projections on one axis (merged
 * where they touch or overlap), as [start, end) pairs in order; with
 * trim > 0, by their cores only (trim pixels off either end; components
 * shorter than that are left out), so that one tall mark does not bridge
 * a blank. */
std::vector<std::pair<int, int>> covered(const std::vector<Component> &comps,
                                         const std::vector<int> &members, bool y, int trim = 0)
{
    std::vector<std::pair<int, int>> spans;
    for (int i : members) {
        int a = start_of(comps[i].box, y) + trim, b = end_of(comps[i].box, y) - trim;
        if (b > a)
            spans.push_back({a, b});
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (auto s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

std::vector<int> gaps_of(const std::vector<std::pair<int, int>> &spans)
{
    std::vector<int> gaps;
    for (size_t k = 1; k < spans.size(); k++)
        gaps.push_back(spans[k].first - spans[k - 1].second);
    return gaps;
}

/* The size of a set of components (the larger ones' extent). */
int size_of(const std::vector<Component> &comps, const std::vector<int> &members)
{
    std::vector<int> extents;
    for (int i : members)
        extents.push_back(std::max(comps[i].box.w, comps[i].box.h));
    return percentile(extents, 0.75);
}

/* The parts of a set of components between the blanks on one axis that
 * are at least min_gap wide and BLOCK_GAP times the size of the smaller
 * text on either side (a heading's own blanks are wide for the body). */
std::vector<std::vector<int>> split_at_blanks(const std::vector<Component> &comps,
                                              const std::vector<int> &members, int min_gap,
                                              bool y)
{
    std::vector<std::pair<int, int>> s = covered(comps, members, y);
    std::vector<int> bounds, gaps;    /* starts of the parts, blanks before them */
    bounds.push_back(s.front().first);
    gaps.push_back(0);
    for (size_t k = 1; k < s.size(); k++)
        if (s[k].first - s[k - 1].second >= min_gap) {
            bounds.push_back(s[k].first);
            gaps.push_back(s[k].first - s[k - 1].second);
        }
    std::vector<std::vector<int>> parts(bounds.size());
    for (int i : members) {
        int at = start_of(comps[i].box, y);
        size_t p = (size_t)(std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin());
        parts[p - 1].push_back(i);
    }
    std::vector<std::vector<int>> kept;
    std::vector<int> sizes;
    for (size_t p = 0; p < parts.size(); p++) {
        int size = size_of(comps, parts[p]);
        if (p > 0 && gaps[p] < BLOCK_GAP * std::min(size, sizes.back())) {
            kept.back().insert(kept.back().end(), parts[p].begin(), parts[p].end());
            sizes.back() = size_of(comps, kept.back());
        } else {
            kept.push_back(parts[p]);
            sizes.push_back(size);
        }
    }
    return kept;
}

/* Split a set of components into blocks at wide blanks, recursively, on
 * the axis with the widest blank first; blocks come out in reading order
 * for the direction given. */
void cut_blocks(const std::vector<Component> &comps, const std::vector<int> &members,
                int min_gap, Direction direction, std::vector<std::vector<int>> &blocks)
{
    int widest[2] = {0, 0};
    for (int axis = 0; axis < 2; axis++)
        for (int g : gaps_of(covered(comps, members, axis == 1)))
            widest[axis] = std::max(widest[axis], g);
    bool first_y = widest[1] >= widest[0];
    for (bool y : {first_y, !first_y}) {
        if (widest[y] < min_gap)
            continue;
        std::vector<std::vector<int>> parts = split_at_blanks(comps, members, min_gap, y);
        if (parts.size() < 2)
            continue;
        if (!y && direction == Direction::vertical)
            std::reverse(parts.begin(), parts.end());
        for (const auto &part : parts)
            cut_blocks(comps, part, min_gap, direction, blocks);
        return;
    }
    blocks.push_back(members);
}

/* How a block votes on the page's direction: +weight horizontal,
 * -weight vertical.  Lines are across the axis whose blanks are wider:
 * leading is wider than pitch.  A block with blanks on one axis only is
 * lines across that axis, unless those "lines" would be single characters
 * while the other reading gives one long line. */
int direction_vote(const std::vector<Component> &comps, const std::vector<int> &members,
                   int size)
{
    std::vector<std::pair<int, int>> xs = covered(comps, members, false, size / 6);
    std::vector<std::pair<int, int>> ys = covered(comps, members, true, size / 6);
    std::vector<int> gx = gaps_of(xs), gy = gaps_of(ys);
    int weight = (int)members.size();
    Rect box;
    for (int i : members)
        box = unite(box, comps[i].box);
    if (!gx.empty() && !gy.empty())
        return percentile(gy, 0.5) >= percentile(gx, 0.5) ? weight : -weight;
    if (gx.empty() && gy.empty())
        return box.w >= box.h ? weight : -weight;
    /* Blanks only between rows (gy) reads as horizontal lines, unless every
     * row is about one character long and the block is one long column. */
    bool rows = !gy.empty();
    int along = rows ? box.w : box.h;
    int other = rows ? box.h : box.w;
    bool single_chars = along < 2 * size && other > 3 * size;
    bool horizontal = rows != single_chars;
    return horizontal ? weight : -weight;
}

/* Start and end of a set of components' boxes on one axis. */
std::pair<int, int> span_of(const std::vector<Component> &comps, const std::vector<int> &members,
                            bool y)
{
    std::pair<int, int> span = {1 << 30, -(1 << 30)};
    for (int i : members) {
        span.first = std::min(span.first, start_of(comps[i].box, y));
        span.second = std::max(span.second, end_of(comps[i].box, y));
    }
    return span;
}

/* The lines of a block: bands of the components' projections across the
 * direction, each component going to the band it overlaps most.  Bands
 * are built from the components' cores (their middle, a sixth of the size
 * trimmed on each side) so that a tall mark touching the next line's band
 * does not join two lines. */
std::vector<std::vector<int>> band_lines(const std::vector<Component> &comps,
                                         const std::vector<int> &members, int size,
                                         bool across_y)
{
    std::vector<std::pair<int, int>> bands = covered(comps, members, across_y, size / 6);
    if (bands.empty()) {
        /* Only small marks: one band around all of them. */
        int a = 1 << 30, b = -(1 << 30);
        for (int i : members) {
            a = std::min(a, start_of(comps[i].box, across_y));
            b = std::max(b, end_of(comps[i].box, across_y));
        }
        bands.push_back({a, b});
    }

    std::vector<std::vector<int>> lines(bands.size());
    for (int i : members) {
        int a = start_of(comps[i].box, across_y), b = end_of(comps[i].box, across_y);
        size_t best = 0;
        long best_score = -(1L << 40);
        for (size_t k = 0; k < bands.size(); k++) {
            long overlap = std::min(b, bands[k].second) - std::max(a, bands[k].first);
            /* No overlap: the nearer band (a negative score by distance). */
            if (overlap > best_score) {
                best_score = overlap;
                best = k;
            }
        }
        lines[best].push_back(i);
    }
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::vector<int> &l) { return l.empty(); }),
                lines.end());

    /* Bands that overlap by more than half the thinner one, with all their
     * components, or that together are no thicker than a line, are one
     * line whose characters all stand apart across it (a column of
     * characters of a left and a right part has no overlapping cores, nor
     * has small type whose strokes broke). */
    std::vector<std::vector<int>> joined;
    std::pair<int, int> last;
    for (const auto &l : lines) {
        std::pair<int, int> span = span_of(comps, l, across_y);
        int overlap = joined.empty() ? 0 : std::min(span.second, last.second) -
                                               std::max(span.first, last.first);
        int thinner = std::min(span.second - span.first, last.second - last.first);
        int together = std::max(span.second, last.second) - std::min(span.first, last.first);
        if (!joined.empty() && (2 * overlap > thinner || together <= JOIN_BANDS * size)) {
            joined.back().insert(joined.back().end(), l.begin(), l.end());
            last = {std::min(last.first, span.first), std::max(last.second, span.second)};
        } else {
            joined.push_back(l);
            last = span;
        }
    }

    /* Lines that meet or nearly so, a thin one among them, and together
     * no thicker than the block's thick lines are one line split
     * lengthwise: small type whose strokes across broke leaves a column
     * of characters as a left and a right half, which a size measured on
     * the pieces takes for two lines (SPLIT_GAP). */
    std::vector<std::pair<int, int>> spans;
    std::vector<int> thickness;
    for (const auto &l : joined) {
        std::pair<int, int> span = span_of(comps, l, across_y);
        spans.push_back(span);
        thickness.push_back(span.second - span.first);
    }
    int thick = percentile(thickness, 0.75);
    std::vector<std::vector<int>> whole;
    for (size_t k = 0; k < joined.size(); k++) {
        if (!whole.empty() && spans[k].first - last.second <= SPLIT_GAP * size &&
            std::min(thickness[k], last.second - last.first) < SPLIT_THIN * thick &&
            std::max(spans[k].second, last.second) - std::min(spans[k].first, last.first) <=
                JOIN_BANDS * thick) {
            whole.back().insert(whole.back().end(), joined[k].begin(), joined[k].end());
            last = {std::min(last.first, spans[k].first), std::max(last.second, spans[k].second)};
        } else {
            whole.push_back(joined[k]);
            last = spans[k];
        }
    }
    return whole;
}

/* A line of the given components: its box, size, parts and image. */
Line make_line(const std::vector<Component> &comps, PIXA *pixa, const std::vector<int> &members,
               Direction direction)
{
    Line line;
    line.direction = direction;
    bool along_y = direction == Direction::vertical;
    std::vector<int> order = members;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return start_of(comps[a].box, along_y) < start_of(comps[b].box, along_y);
    });
    std::vector<int> extents;
    for (int i : order) {
        line.box = unite(line.box, comps[i].box);
        extents.push_back(std::max(comps[i].box.w, comps[i].box.h));
    }
    /* The larger components span the character one way or the other (白
     * of 的 is as tall as the character, 田 of 思 as wide); where small
     * type breaks into pieces, the span of the ink across the line (all
     * but 2 % at either side) tells the size.  Half-width letters upright
     * in a column are longer than the column is wide: there the median
     * component can be larger than the line is thick. */
    int across = extent_of(line.box, !along_y);
    line.size = std::max(std::min(percentile(extents, 0.8), across),
                         std::min(percentile(extents, 0.5), 2 * across));

    PIX *image = pixCreate(line.box.w, line.box.h, 1);
    for (int i : order) {
        const Rect &b = comps[i].box;
        Rect part = {b.x - line.box.x, b.y - line.box.y, b.w, b.h};
        line.parts.push_back(part);
        PIX *ink = pixaGetPix(pixa, i, L_CLONE);
        pixRasterop(image, part.x, part.y, part.w, part.h, PIX_PAINT, ink, 0, 0);
        pixDestroy(&ink);
    }
    line.image = std::shared_ptr<PIX>(image, PixFree());

    std::vector<int> profile = ink_counts(image, !along_y);   /* `across` long */
    long total = std::accumulate(profile.begin(), profile.end(), 0L);
    long seen = 0;
    int low = -1, high = 0;
    for (int k = 0; k < across; k++) {
        seen += profile[(size_t)k];
        if (low < 0 && seen * 50 > total)
            low = k;
        if (seen * 50 < total * 49)
            high = k + 1;
    }
    line.size = std::max(line.size, high - std::max(low, 0) + 1);
    return line;
}

/* Paragraph marks of a block's lines; `previous` is the block read before
 * (null for the first). */
void mark_paragraphs(Block &block, const Block *previous)
{
    std::vector<Line> &lines = block.lines;
    if (lines.empty())
        return;
    bool along_y = lines[0].direction == Direction::vertical;
    std::vector<int> sizes, gaps;
    int first = 1 << 30, last = -(1 << 30);
    for (size_t k = 0; k < lines.size(); k++) {
        sizes.push_back(lines[k].size);
        first = std::min(first, start_of(lines[k].box, along_y));
        last = std::max(last, end_of(lines[k].box, along_y));
        if (k > 0) {
            /* The blank between the lines, whichever way they follow. */
            const Rect &a = lines[k - 1].box, &b = lines[k].box;
            gaps.push_back(std::max(start_of(b, !along_y) - end_of(a, !along_y),
                                    start_of(a, !along_y) - end_of(b, !along_y)));
        }
    }
    double size = percentile(sizes, 0.5);
    double usual = gaps.empty() ? 0 : percentile(gaps, 0.5);
    for (size_t k = 0; k < lines.size(); k++) {
        bool indented = lines.size() > 1 &&
                        start_of(lines[k].box, along_y) - first > INDENT * size;
        bool wide = k > 0 && gaps[k - 1] > PARAGRAPH_GAP * usual &&
                    gaps[k - 1] > usual + PARAGRAPH_EXTRA * size;
        lines[k].paragraph = indented || wide;
    }

    /* A block begins a paragraph unless it carries on the one before: that
     * one's last line runs to its end, and this one's first is not set in
     * (both need two lines to tell: one line alone is a heading or a page
     * number). */
    bool carries_on = false;
    if (previous && previous->lines.size() > 1 && lines.size() > 1 &&
        previous->lines.back().direction == lines[0].direction) {
        const Line &end_line = previous->lines.back();
        int previous_last = -(1 << 30);
        for (const Line &l : previous->lines)
            previous_last = std::max(previous_last, end_of(l.box, along_y));
        carries_on = end_of(end_line.box, along_y) >= previous_last - size;
    }
    if (!carries_on)
        lines[0].paragraph = true;
}

/* Steps 1-5 after the components: what is text, blocks, direction,
 * lines and paragraphs, for a character size. */
Layout arrange(const std::vector<Component> &comps, PIXA *pixa, int size, DirectionHint hint)
{
    Layout layout;
    int n = (int)comps.size();
    std::vector<bool> text((size_t)n, true);
    for (int i = 0; i < n; i++) {
        const Rect &b = comps[i].box;
        int longer = std::max(b.w, b.h), shorter = std::min(b.w, b.h);
        if (longer < SPECK * size)
            text[i] = false;
        else if (longer > RULE_LENGTH * size && shorter < RULE_WIDTH * size)
            text[i] = false;
    }
    for (int i = 0; i < n; i++) {
        const Rect &b = comps[i].box;
        if (!text[i] || std::min(b.w, b.h) <= PICTURE_SIDE * size)
            continue;
        std::vector<int> inside;
        for (int j = 0; j < n; j++) {
            const Rect &c = comps[j].box;
            if (j != i && c.x >= b.x && c.y >= b.y && c.x + c.w <= b.x + b.w &&
                c.y + c.h <= b.y + b.h)
                inside.push_back(j);
        }
        bool dense = comps[i].ink > PICTURE_DENSITY * (double)b.w * b.h;
        if (dense || (int)inside.size() >= PICTURE_INSIDE) {
            text[i] = false;
            for (int j : inside)
                text[j] = false;
        }
    }
    std::vector<int> kept;
    for (int i = 0; i < n; i++)
        if (text[i])
            kept.push_back(i);
    layout.left_out = n - (int)kept.size();
    layout.size = size;
    if (kept.empty())
        return layout;

    /* 2-3. Blocks, then the direction their blanks show, then the blocks
     * again in the reading order of that direction. */
    int min_gap = std::max(2, (int)lround(BLOCK_GAP * size));
    std::vector<std::vector<int>> groups;
    cut_blocks(comps, kept, min_gap, Direction::horizontal, groups);
    long vote = 0;
    for (const auto &g : groups)
        vote += direction_vote(comps, g, size);
    layout.blanks = vote >= 0 ? Direction::horizontal : Direction::vertical;
    Direction direction = hint == DirectionHint::vertical     ? Direction::vertical
                          : hint == DirectionHint::horizontal ? Direction::horizontal
                                                              : layout.blanks;
    layout.direction = direction;
    if (direction == Direction::vertical) {
        groups.clear();
        cut_blocks(comps, kept, min_gap, direction, groups);
    }

    /* 4-5. Lines of every block, in order, and their paragraphs. */
    bool across_y = direction == Direction::horizontal;
    for (const auto &g : groups) {
        Block block;
        std::vector<std::vector<int>> lines = band_lines(comps, g, size, across_y);
        for (const auto &members : lines) {
            block.lines.push_back(make_line(comps, pixa, members, direction));
            block.box = unite(block.box, block.lines.back().box);
        }
        if (direction == Direction::vertical)
            std::reverse(block.lines.begin(), block.lines.end());
        mark_paragraphs(block, layout.blocks.empty() ? nullptr : &layout.blocks.back());
        layout.blocks.push_back(std::move(block));
    }
    return layout;
}

}  // namespace

Layout find_layout(PIX *page, DirectionHint hint)
{
    Layout layout;
    if (!page || pixGetDepth(page) != 1)
        return layout;

    /* 1. Components, the character size, and what is not text. */
    PIXA *pixa = nullptr;
    std::vector<Component> comps = ink_components(page, &pixa);
    if (!pixa)
        return layout;
    std::vector<int> extents;
    for (const Component &k : comps)
        if (std::max(k.box.w, k.box.h) >= 3)
            extents.push_back(std::max(k.box.w, k.box.h));
    /* A first size from the components; small type falls apart into
     * pieces, so the lines found with it tell the size better, and when
     * they disagree the page is arranged again with theirs, until they
     * agree (note 1).  The blanks of the last arrangement say which way
     * the lines run, unless its size grew past BLANKS_GROWTH times the
     * first: then the lines are as thick as the page (a page turned a
     * quarter, read along the given direction), and the first size's
     * blanks hold. */
    int size = std::max(1, percentile(extents, 0.75));
    layout = arrange(comps, pixa, size, hint);
    Direction blanks = layout.blanks;
    int first = size;
    for (int round = 0; round < SIZE_ROUNDS; round++) {
        std::vector<int> sizes;
        for (const Block &b : layout.blocks)
            for (const Line &l : b.lines)
                sizes.insert(sizes.end(), l.parts.size(), l.size);
        int better = std::max(1, percentile(sizes, 0.5));
        if (sizes.empty() || (better <= 1.25 * size && better >= 0.8 * size))
            break;
        size = better;
        layout = arrange(comps, pixa, size, hint);
        if (size > BLANKS_GROWTH * first)
            layout.blanks = blanks;
    }
    pixaDestroy(&pixa);
    return layout;
}
