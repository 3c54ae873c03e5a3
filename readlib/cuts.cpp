/*
 * cuts.cpp - find_cuts, cell_grid, cuts_on_grid, settle_cuts and
 * segment_image: a line -> the places it may be cut and the candidate
 * characters between them.
 *
 * Takes a line from the layout (its components, its image, its size) and
 * hands on the candidate cuts along it and the segments of one to a few
 * pieces between them, for the classifier and the search.  Steps:
 *   1. pieces: the components' spans along the line, merged where they
 *      overlap (a character's parts one above the other, kerned letters)
 *   2. cuts between pieces, and through pieces too wide for one character
 *      at the valleys of the ink profile (touching characters)
 *   3. segments: runs of consecutive pieces no longer than MAX_SEGMENT
 *      sizes, with their ink boxes
 *   4. (cuts_on_grid) on a line set on a grid of cells, only the segments
 *      of several pieces that start and end at the cells' borders
 *
 * Notes
 *  1. Coordinates are the line's own: x along a horizontal line, y along
 *     a vertical one, 0 at the line box's start.
 *  2. A piece is always a segment on its own, however long, so that every
 *     line has a path from its first cut to its last through whole pieces.
 *     A cut through ink crosses at least one pixel (ink > 0), since
 *     pieces are made of ink without a blank column; the cuts between
 *     pieces cross none.
 */
#include "read.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

/* Segments span at most this many character sizes (a wide character is
 * about 1.1 sizes: the size is the ink's extent across the line). */
const double MAX_SEGMENT = 1.35;

/* At most this many pieces make one segment.  The length limit is what
 * counts; this one only bounds the work on a line of dust.  川 has three
 * pieces, but small type whose thin strokes broke in binarisation has
 * many more: a kai character at 16 px comes in up to twelve. */
const int MAX_PIECES = 16;

/* Pieces longer than this many sizes may hold touching characters and are
 * cut at the valleys of their ink profile. */
const double TOUCHING = 0.9;

/* Components whose spans overlap by at most this many sizes are apart:
 * characters set solid whose ink fills the em reach into each other's
 * span (扩 in the black face, set in a column at 32 px, by 4 pixels).
 * A character's own parts so cut apart are still offered together. */
const double SLIGHT_OVERLAP = 0.15;

/* A valley crosses at most this share of the size in ink, lies at least
 * VALLEY_MARGIN sizes inside the piece and VALLEY_APART from another. */
const double VALLEY_INK = 0.35;
const double VALLEY_MARGIN = 0.15;
const double VALLEY_APART = 0.2;

/* settle_cuts reads the segments between blanks SETTLE_SHORTEST to
 * SETTLE_LONGEST sizes long, and takes one read as a Chinese character
 * with at least SURE probability, overlapping no other, for that
 * character.  On bench/read's 14 --quick pages, against the search on
 * every segment: at 0.9 and from 0.6 sizes, 8,666 such segments were read
 * whole by both and 289 not (a part of 模 read as 莫, two Latin letters
 * as a symbol); at 0.99, from 0.8 sizes, between true blanks and for
 * Chinese characters alone 9,671 and 68, of which most are the search's
 * own errors on broken strokes. */
const double SETTLE_SHORTEST = 0.8, SETTLE_LONGEST = MAX_SEGMENT;
const double SURE = 0.99;

/* A piece cut at the valleys of its ink profile that settle_cuts reads,
 * whole, as a Chinese character with at least WHOLE probability (but less
 * than SURE) loses those cuts; its ends stay open.  The segments cut at
 * valleys were 5,200 of the 25,600 the quick pages read, and the search
 * took 63 of them (26 on a page of broken strokes, 33 of touching Latin
 * letters).  Segments classified per character on bench/read's 14 --quick
 * pages: 1.87 without, 1.60 at 0.9, 1.69 at 0.95; errors at 0.9 two more
 * (two touching Latin letters "yp" read as 距 at 0.9 to 0.95), at 0.95
 * one fewer. */
const double WHOLE = 0.95;
const double AFTER_MARK = 0.4;

/* A mark-sized piece (AFTER_MARK sizes either way) between longer ones,
 * with at least ALONE_BEFORE sizes more blank before it than the line's
 * usual blank between pieces, and under half as much after it, sits at
 * the far end of a cell of its own: a comma or full stop in a column set
 * solid, close above the character after it.  No segment joins it with
 * that character (in columns only, marks_alone).  A dot at the head of a
 * character (the one of 式 or 文) follows the character before it at the
 * usual blank, or a full stop at the near end of its cell; the dots of a
 * colon follow each other. */
const double ALONE_BEFORE = 0.4;

/* A ring no longer than LOW_RING sizes either way, its top at least
 * LOW_RING_TOP of the hanzi band down a horizontal line, between blanks
 * after a longer piece, is a full stop at the near end of its cell, close
 * after the character before it.  No segment joins it with that
 * character: the classifier reads 表 with its full stop as 表 (0.9999),
 * and the language model then would rather lose the stop (p021 of
 * bench/read, 32-px 1-bit black face: 4 stops lost).  Dots of characters
 * (心, 必, 么) are solid; with them the rule cost 17 more errors than it
 * saved on bench/read's 84 pages, with rings alone it saves 10 (p021 4 ->
 * 1, p052 5 -> 1) and costs none. */
const double LOW_RING = 0.35, LOW_RING_TOP = 0.6;

/* The grid of cells (cell_grid, cuts_on_grid).  Chinese type is set on a
 * grid: every character, solid-set or letter-spaced, takes one cell of
 * the same pitch, so the borders between cells fall in blanks.  Pitches
 * of GRID_LOW to GRID_HIGH sizes are tried, GRID_STEP pixels apart, on
 * the GRID_LINES longest lines of a block that hold GRID_PITCH_CELLS
 * cells of the longest pitch.  A grid fits when at least GRID_FIT of its
 * borders fall within GRID_BLANK sizes of a blank, on lines of GRID_CELLS
 * cells or more; a cut within GRID_ON sizes of a border is on the grid.
 * On bench/read's 84 pages the segments classified a character go from
 * 8.6 to 3.6 on a 28-px page of broken Ming strokes and from 5.2 to 2.9
 * on 16-px ones, and the pages read 3,418 -> 3,310 characters wrong, none
 * more than one worse.  Measured with each line's own phase (the block's
 * pitch): GRID_FIT 0.9 and GRID_ON 0.1 3,541; 0.97 and 0.1 3,436; 0.97
 * and 0.2 3,367. */
const double GRID_LOW = 0.9, GRID_HIGH = 1.7, GRID_STEP = 0.1;
const double GRID_FIT = 0.97, GRID_BLANK = 0.03, GRID_ON = 0.2;
const int GRID_CELLS = 4, GRID_PITCH_CELLS = 6, GRID_LINES = 8;

/* A Chinese character (the classifier also knows marks and symbols that
 * two Latin letters or a digit in brackets can look like). */
bool ideograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000;
}

/* Whether the piece after cut k of a line may be a mark: no longer than
 * AFTER_MARK sizes either way. */
bool mark_after(const Line &line, const Cuts &cuts, int k)
{
    for (const Segment &s : cuts.segments) {
        if (s.from != k)
            continue;
        /* The whole piece: the first segment from k that ends at a blank. */
        if (cuts.cuts[(size_t)s.to].ink)
            continue;
        double size = std::max(1, line.size);
        return std::max(s.box.w, s.box.h) <= AFTER_MARK * size;
    }
    return false;
}

/* Whether cuts from to to hold one piece: the cuts between them all
 * cross ink. */
bool one_piece(const Cuts &cuts, int from, int to)
{
    for (int k = from + 1; k < to; k++)
        if (!cuts.cuts[(size_t)k].ink)
            return false;
    return true;
}

/* Whether cuts from to to hold one whole piece: blanks at both ends and
 * ink at every cut between. */
bool whole_piece(const Cuts &cuts, int from, int to)
{
    return cuts.cuts[(size_t)from].ink == 0 && cuts.cuts[(size_t)to].ink == 0 &&
           one_piece(cuts, from, to);
}

/* The extent across the line, [*lo, *hi), of the parts that lie inside
 * the span [a, b) along it; *lo > *hi when none does. */
void ink_across(const Line &line, int a, int b, int *lo, int *hi)
{
    bool along_y = line.direction == Direction::vertical;
    *lo = INT_MAX;
    *hi = INT_MIN;
    for (const Rect &p : line.parts) {
        int pa = along_y ? p.y : p.x, pb = along_y ? p.y + p.h : p.x + p.w;
        if (pa < a || pb > b)
            continue;
        *lo = std::min(*lo, along_y ? p.x : p.y);
        *hi = std::max(*hi, along_y ? p.x + p.w : p.y + p.h);
    }
}

/* Per piece of a column (spans along it, in order), whether it is a mark
 * alone at the far end of its cell (ALONE_BEFORE).  In a horizontal line
 * marks sit at the near end of their cells, and a narrow Latin letter
 * after a word's blank looks the same. */
std::vector<char> marks_alone(const Line &line, const std::vector<std::pair<int, int>> &pieces)
{
    std::vector<char> alone(pieces.size(), 0);
    bool along_y = line.direction == Direction::vertical;
    if (pieces.size() < 3 || !along_y)
        return alone;
    double size = std::max(1, line.size);
    std::vector<int> blanks;
    for (size_t k = 1; k < pieces.size(); k++)
        blanks.push_back(std::max(0, pieces[k].first - pieces[k - 1].second));
    std::vector<int> sorted = blanks;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    int usual = sorted[sorted.size() / 2];
    for (size_t k = 1; k + 1 < pieces.size(); k++) {
        int before = blanks[k - 1], after = blanks[k];
        if (before < usual + ALONE_BEFORE * size || 2 * after >= before ||
            pieces[k].second - pieces[k].first > AFTER_MARK * size ||
            pieces[k - 1].second - pieces[k - 1].first <= AFTER_MARK * size ||
            pieces[k + 1].second - pieces[k + 1].first <= AFTER_MARK * size)
            continue;
        int lo, hi;
        ink_across(line, pieces[k].first, pieces[k].second, &lo, &hi);
        alone[k] = hi - lo <= AFTER_MARK * size;
    }
    return alone;
}

/* Whether the ink inside box (of a 1-bpp image) has a hole. */
bool has_hole(PIX *image, const Rect &box)
{
    BOX *b = boxCreate(box.x, box.y, box.w, box.h);
    PIX *ink = pixClipRectangle(image, b, nullptr);
    boxDestroy(&b);
    PIX *holes = ink ? pixHolesByFilling(ink, 4) : nullptr;
    l_int32 empty = 1;
    if (holes)
        pixZero(holes, &empty);
    pixDestroy(&holes);
    pixDestroy(&ink);
    return !empty;
}

/* Per piece of a horizontal line (spans along it, in order), whether it
 * is a full stop at the near end of its cell (LOW_RING): a ring low in
 * the line, with blanks before and after it, after a longer piece. */
std::vector<char> rings_low(const Line &line, const std::vector<std::pair<int, int>> &pieces)
{
    std::vector<char> low(pieces.size(), 0);
    if (line.direction != Direction::horizontal)
        return low;
    double size = std::max(1, line.size);
    /* The band the hanzi fill, from the line's top: Latin descenders
     * lengthen a line downwards only. */
    double band = std::min((double)line.box.h, size);
    for (size_t k = 1; k < pieces.size(); k++) {
        auto [a, b] = pieces[k];
        bool blank_after = k + 1 == pieces.size() || pieces[k + 1].first >= b;
        if (a < pieces[k - 1].second || !blank_after || b - a > LOW_RING * size ||
            pieces[k - 1].second - pieces[k - 1].first <= AFTER_MARK * size)
            continue;
        int lo, hi;
        ink_across(line, a, b, &lo, &hi);
        low[k] = lo >= LOW_RING_TOP * band && hi - lo <= LOW_RING * size &&
                 has_hole(line.image.get(), {a, lo, b - a, hi - lo});
    }
    return low;
}

/* Valleys of the profile inside [a, b): local minima low enough, the
 * lowest first kept, none closer than `apart` to another; then, while a
 * stretch between cuts is still too long for one character, the lowest
 * point inside it. */
std::vector<int> valleys(const std::vector<int> &profile, int a, int b, int size)
{
    int margin = std::max(1, (int)lround(VALLEY_MARGIN * size));
    int apart = std::max(1, (int)lround(VALLEY_APART * size));
    int low = std::max(1, (int)lround(VALLEY_INK * size));
    int longest = std::max(2, (int)lround(MAX_SEGMENT * size));
    std::vector<std::pair<int, int>> minima;    /* (ink, position) */
    for (int x = a + margin; x < b - margin; x++) {
        if (profile[x] > low || profile[x] > profile[x - 1])
            continue;
        /* The middle of a flat bottom. */
        int e = x;
        while (e + 1 < b - margin && profile[e + 1] == profile[x])
            e++;
        if (e + 1 < b && profile[e + 1] >= profile[x])
            minima.push_back({profile[x], (x + e) / 2});
        x = e;
    }
    std::sort(minima.begin(), minima.end());
    std::vector<int> kept;
    for (auto m : minima) {
        bool near = false;
        for (int k : kept)
            near = near || std::abs(k - m.second) < apart;
        if (!near)
            kept.push_back(m.second);
    }

    for (;;) {
        std::vector<int> bounds = kept;
        bounds.push_back(a);
        bounds.push_back(b);
        std::sort(bounds.begin(), bounds.end());
        int added = -1;
        for (size_t k = 1; k < bounds.size() && added < 0; k++) {
            if (bounds[k] - bounds[k - 1] <= longest)
                continue;
            for (int x = bounds[k - 1] + apart; x < bounds[k] - apart; x++)
                if (added < 0 || profile[x] < profile[added])
                    added = x;
        }
        if (added < 0)
            break;
        kept.push_back(added);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

}  // namespace

Cuts find_cuts(const Line &line)
{
    Cuts result;
    if (!line.image || line.parts.empty())
        return result;
    bool along_y = line.direction == Direction::vertical;
    int size = std::max(1, line.size);

    /* 1. Pieces along the line. */
    std::vector<std::pair<int, int>> spans;
    for (const Rect &p : line.parts)
        spans.push_back(along_y ? std::make_pair(p.y, p.y + p.h) : std::make_pair(p.x, p.x + p.w));
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> pieces;
    int slight = std::max(1, (int)lround(SLIGHT_OVERLAP * size));
    for (auto s : spans) {
        /* Overlapping more than slightly, or mostly inside: the same piece. */
        int overlap = pieces.empty() ? 0 : std::min(pieces.back().second, s.second) - s.first;
        if (!pieces.empty() && (overlap > slight || 2 * overlap >= s.second - s.first))
            pieces.back().second = std::max(pieces.back().second, s.second);
        else
            pieces.push_back(s);
    }

    /* 2. Cuts: before, between and after the pieces, and at the valleys of
     * long ones; the cut after a mark alone in its cell and the cut
     * before a full stop close after its character are closed (no segment
     * crosses them). */
    std::vector<char> alone = marks_alone(line, pieces), low = rings_low(line, pieces);
    std::vector<int> profile = ink_counts(line.image.get(), along_y);
    std::vector<char> closed(1, 0), after_alone(1, 0);
    result.cuts.push_back({pieces[0].first, pieces[0].first, 0});
    for (size_t k = 0; k < pieces.size(); k++) {
        auto [a, b] = pieces[k];
        if (low[k])
            closed.back() = 1;
        if (b - a > TOUCHING * size)
            for (int v : valleys(profile, a, b, size)) {
                result.cuts.push_back({v, v, profile[v]});
                closed.push_back(0);
                after_alone.push_back(0);
            }
        int next = k + 1 < pieces.size() ? pieces[k + 1].first : b;
        result.cuts.push_back({b, next, 0});
        closed.push_back(alone[k]);
        after_alone.push_back(alone[k]);
    }

    /* 3. Segments of up to MAX_PIECES atoms and MAX_SEGMENT sizes, with the
     * box of their ink. */
    int n = (int)result.cuts.size();
    int longest = (int)lround(MAX_SEGMENT * size);
    int w = pixGetWidth(line.image.get()), h = pixGetHeight(line.image.get());
    for (int i = 0; i + 1 < n; i++) {
        for (int j = i + 1; j < n; j++) {
            int a = result.cuts[i].begin, b = result.cuts[j].end;
            /* A whole piece is always a segment, however long. */
            bool piece = whole_piece(result, i, j);
            if (j - 1 > i && closed[(size_t)j - 1])
                break;
            bool fits = j - i <= MAX_PIECES && b - a <= longest;
            if (!fits && !piece) {
                if (result.cuts[j].ink == 0)
                    break;    /* past a piece's end: nothing further fits */
                continue;
            }
            Segment s;
            s.from = i;
            s.to = j;
            s.alone = j == i + 1 && after_alone[(size_t)j];
            /* A mark alone in its cell whose next character reaches into
             * its span: across the line only its own parts count, not the
             * rows of that character's ink that share the span. */
            if (s.alone) {
                int lo, hi;
                ink_across(line, a, b, &lo, &hi);
                if (lo < hi) {
                    s.box = along_y ? Rect{lo, a, hi - lo, b - a} : Rect{a, lo, b - a, hi - lo};
                    result.segments.push_back(s);
                    continue;
                }
            }
            BOX *range = along_y ? boxCreate(0, a, w, b - a) : boxCreate(a, 0, b - a, h);
            BOX *ink = nullptr;
            pixClipBoxToForeground(line.image.get(), range, nullptr, &ink);
            boxDestroy(&range);
            if (!ink)
                continue;
            boxGetGeometry(ink, &s.box.x, &s.box.y, &s.box.w, &s.box.h);
            boxDestroy(&ink);
            result.segments.push_back(s);
        }
    }
    return result;
}

/*
 * settle_cuts(line, cuts, classify)
 *
 * line, cuts: a line and its cuts (find_cuts); classify: the classifier
 * the search will call (it is called here on some of the segments, so a
 * caller that reads the line afterwards gives both the same cache).
 * Returns the cuts with the places where the classifier leaves no doubt
 * settled: the character-sized segments between true blanks (cuts that
 * cross no ink and whose components do not overlap) are read, and one
 * read as a Chinese character with at least SURE probability that
 * overlaps no other so read is that character.  Its inner cuts go, with
 * every segment that uses them or reaches across its ends; a piece read
 * whole as a likely character loses the cuts at its valleys (note 5); the
 * rest of the line keeps every cut and segment.
 *
 * Notes
 *  1. The search would read such a segment whole anyway (the figures are
 *     at SURE).  What it saves is the classifier's and the search's time
 *     on the parts of characters and on the segments cut at the valleys
 *     of pieces that hold one character, two thirds of a line's segments.
 *  2. A character whose halves stand apart is settled only when the
 *     classifier is sure of the whole; when it is not, or when half of it
 *     with a neighbour is also read as a sure character, nothing there is
 *     settled and the search decides with the pitch.  Pieces that hold
 *     touching characters are longer than SETTLE_LONGEST and stay open.
 *  3. Latin letters, digits and marks are never settled: two letters or
 *     a bracketed digit can look like a symbol the classifier knows.
 *  4. In a column the classifier judges marks by their shape alone, and
 *     takes a full stop for a letter o; the search reads 。 there with
 *     the foot of the character before it, whose reading survives the
 *     loss.  So a character before a mark-sized piece in a column is
 *     left to the search (on bench/read's quick pages settling it lost 9
 *     full stops in 7 pages).  Such a character keeps the last valley
 *     cut of its piece, before the foot, when note 5 takes the others.
 *  5. A piece of character size cut at the valleys of its ink profile
 *     that is read whole as a Chinese character with WHOLE probability or
 *     more (less than SURE, or its neighbours' spans overlap it a little)
 *     is not two touching characters: its valley cuts go, with the
 *     segments that use them.  Its ends stay open, so the search may
 *     still join it with a neighbour.
 */
Cuts settle_cuts(const Line &line, const Cuts &cuts, const Classify &classify)
{
    int n = (int)cuts.cuts.size();
    if (n < 2 || !classify)
        return cuts;
    bool along_y = line.direction == Direction::vertical;
    double size = std::max(1, line.size);

    /* 1. Character-sized segments between true blanks read as sure
     * Chinese characters, and pieces cut at valleys read as likely ones
     * (note 5). */
    struct Asked {
        const Segment *s;
        bool foot, blanks, piece;
    };
    std::vector<Asked> asked;
    std::vector<PixImage> images;
    std::vector<Shot> shots;
    for (const Segment &s : cuts.segments) {
        int along = along_y ? s.box.h : s.box.w;
        const Cut &first = cuts.cuts[(size_t)s.from], &last = cuts.cuts[(size_t)s.to];
        if (first.ink || last.ink || along < SETTLE_SHORTEST * size ||
            along > SETTLE_LONGEST * size)
            continue;
        bool foot = along_y && mark_after(line, cuts, s.to);   /* (note 4) */
        bool blanks = first.begin >= first.end && last.begin >= last.end && !foot;
        bool piece = s.to > s.from + 1 && one_piece(cuts, s.from, s.to);
        if (!blanks && !piece)
            continue;
        PixImage image = segment_image(line, s);
        if (!image)
            continue;
        asked.push_back({&s, foot, blanks, piece});
        shots.push_back({image.get(), s.box});
        images.push_back(std::move(image));
    }
    std::vector<std::vector<Candidate>> read;
    if (!shots.empty())
        read = classify(shots, line);
    read.resize(shots.size());
    std::vector<std::pair<int, int>> sure, whole;
    for (size_t k = 0; k < asked.size(); k++) {
        const Segment &s = *asked[k].s;
        const bool foot = asked[k].foot, blanks = asked[k].blanks, piece = asked[k].piece;
        const std::vector<Candidate> &top = read[k];
        double best = 0;
        char32_t code = 0;
        for (const Candidate &c : top)
            if (c.probability > best) {
                best = c.probability;
                code = c.code;
            }
        if (blanks && best >= SURE && ideograph(code))
            sure.push_back({s.from, s.to});
        else if (piece && best >= WHOLE && ideograph(code))
            whole.push_back({s.from, foot ? s.to - 1 : s.to});
    }

    /* 2. Those that overlap no other are characters: their inner cuts go,
     * their ends are not reached across. */
    std::vector<char> inner((size_t)n, 0), end((size_t)n, 0);
    for (size_t a = 0; a < sure.size(); a++) {
        bool alone = true;
        for (size_t b = 0; b < sure.size() && alone; b++)
            alone = a == b || sure[a].second <= sure[b].first || sure[b].second <= sure[a].first;
        if (!alone)
            continue;
        for (int k = sure[a].first + 1; k < sure[a].second; k++)
            inner[(size_t)k] = 1;
        end[(size_t)sure[a].first] = end[(size_t)sure[a].second] = 1;
    }
    for (auto [from, to] : whole)
        for (int k = from + 1; k < to; k++)
            inner[(size_t)k] = 1;

    /* 3. The cuts and segments left, renumbered. */
    Cuts out;
    std::vector<int> index((size_t)n, -1), ends_before((size_t)n + 1, 0);
    for (int k = 0; k < n; k++) {
        if (!inner[(size_t)k]) {
            index[(size_t)k] = (int)out.cuts.size();
            out.cuts.push_back(cuts.cuts[(size_t)k]);
        }
        ends_before[(size_t)k + 1] = ends_before[(size_t)k] + end[(size_t)k];
    }
    for (const Segment &s : cuts.segments) {
        if (inner[(size_t)s.from] || inner[(size_t)s.to] ||
            ends_before[(size_t)s.to] - ends_before[(size_t)s.from + 1] > 0)
            continue;
        Segment kept = s;
        kept.from = index[(size_t)s.from];
        kept.to = index[(size_t)s.to];
        out.segments.push_back(kept);
    }
    return out;
}

namespace {

/* A line's blank columns (rows, along a column) as the grid sees them:
 * the columns within `reach` pixels of a blank between pieces, as runs
 * [a, b) from the block's origin, and the line's own extent. */
struct Blanks {
    std::vector<std::pair<int, int>> runs;
    int from = 0, to = 0;    /* the first cut and the last, from the origin */
};

Blanks line_blanks(const Line &line, const Cuts &cuts, int origin, double reach)
{
    Blanks out;
    const std::vector<Cut> &cs = cuts.cuts;
    const int shift = (line.direction == Direction::vertical ? line.box.y : line.box.x) - origin;
    out.from = cs.front().begin + shift;
    out.to = cs.back().end + shift;
    for (size_t c = 1; c + 1 < cs.size(); c++) {
        if (cs[c].ink)
            continue;
        int a = std::max(out.from, (int)floor(cs[c].end - reach) + shift);
        int b = std::min(out.to, (int)ceil(cs[c].begin + reach) + shift + 1);
        if (a >= b)
            continue;
        if (!out.runs.empty() && out.runs.back().second >= a)
            out.runs.back().second = std::max(out.runs.back().second, b);
        else
            out.runs.push_back({a, b});
    }
    return out;
}

/* Whether a border at x (from the origin) falls in a blank of the line. */
bool in_blank(const Blanks &line, double x)
{
    for (auto [a, b] : line.runs)
        if (x >= a && x < b)
            return true;
    return false;
}

/* How a grid of `pitch` at a phase fits lines together: the borders that
 * fall on the lines (those long enough for GRID_CELLS cells) and how many
 * of them fall in blanks. */
struct Fit {
    int phase = 0;
    long hits = 0, borders = 0;
    double share() const { return borders ? (double)hits / (double)borders : 0; }
};

/* The best whole-pixel phase of a grid of `pitch` on the lines, and its
 * fit; of phases that fit alike, the one whose borders fall in the widest
 * blanks (between characters rather than inside broken ones).  The cost
 * is the runs and the phases, not the lines' length: a run [a, b) holds
 * border k of the phases a - k pitch to b - k pitch, counted in tables of
 * differences. */
Fit best_fit(const std::vector<Blanks> &lines, double pitch)
{
    const int phases = (int)ceil(pitch);
    thread_local std::vector<long> change, widths, borders;
    change.assign((size_t)phases + 1, 0);
    widths.assign((size_t)phases + 1, 0);
    borders.assign((size_t)phases, 0);
    bool any = false;
    for (const Blanks &line : lines) {
        if (line.to - line.from < GRID_CELLS * pitch)
            continue;
        any = true;
        for (auto [a, b] : line.runs)
            for (int k = std::max(0, (int)floor((a - pitch) / pitch)); k * pitch < b; k++) {
                int from = std::max(0, (int)ceil(a - k * pitch));
                int to = std::min(phases, (int)ceil(b - k * pitch));
                if (from < to) {
                    change[(size_t)from]++;
                    change[(size_t)to]--;
                    widths[(size_t)from] += b - a;
                    widths[(size_t)to] -= b - a;
                }
            }
        /* Borders k with from <= phase + k pitch < to. */
        for (int phase = 0; phase < phases; phase++)
            borders[(size_t)phase] += (long)ceil((line.to - phase) / pitch) - (long)ceil((line.from - phase) / pitch);
    }
    Fit best;
    if (!any)
        return best;
    long hits = 0, width = 0, widest = -1;
    for (int phase = 0; phase < phases; phase++) {
        hits += change[(size_t)phase];
        width += widths[(size_t)phase];
        Fit f{phase, hits, borders[(size_t)phase]};
        if (f.share() > best.share() || (f.share() == best.share() && f.hits > 0 && width > widest)) {
            best = f;
            widest = width;
        }
    }
    return best;
}

}  // namespace

/*
 * cell_grid(lines, cuts)
 *
 * lines: a block's lines; cuts: theirs (find_cuts), in order.  Returns
 * the grid of cells its lines are set on (pitch 0 when they are not):
 * of the pitches GRID_LOW to GRID_HIGH sizes (GRID_STEP pixels apart)
 * and every whole-pixel phase, the grid whose borders fall in blanks
 * most often on the GRID_LINES longest lines together, when at least
 * GRID_FIT of them do.  Lines too short for GRID_PITCH_CELLS cells of the
 * longest pitch are not asked.
 *
 * Notes
 *  1. The lines of a block share their cells' borders (type set on a
 *     grid starts every line at the block's edge), so their borders are
 *     one set.  A line alone tells little where its characters are
 *     broken: most of it is blank, and among hundreds of grids some
 *     falls in its blanks by chance; the same grid in all of them does
 *     not.
 *  2. Twice the pitch fits as well as the true one, but lies beyond
 *     GRID_HIGH; the grid fits a range of pitches as long as its borders
 *     drift no further than the blanks are wide, and the pitch is the
 *     middle of the range about as good as the best.
 */
CellGrid cell_grid(const std::vector<Line> &lines, const std::vector<Cuts> &cuts)
{
    CellGrid grid;
    auto length = [&](size_t k) { return cuts[k].cuts.back().end - cuts[k].cuts.front().begin; };
    std::vector<size_t> order;
    std::vector<int> sizes;
    for (size_t k = 0; k < lines.size() && k < cuts.size(); k++)
        if (cuts[k].cuts.size() >= 3) {
            order.push_back(k);
            sizes.push_back(std::max(1, lines[k].size));
        }
    if (order.empty())
        return grid;
    std::nth_element(sizes.begin(), sizes.begin() + (long)(sizes.size() / 2), sizes.end());
    const int size = sizes[sizes.size() / 2];
    bool along_y = lines[order[0]].direction == Direction::vertical;
    grid.origin = INT_MAX;
    for (size_t k : order)
        grid.origin = std::min(grid.origin, along_y ? lines[k].box.y : lines[k].box.x);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length(a) > length(b); });
    std::vector<Blanks> blanks;
    for (size_t k : order) {
        if ((int)blanks.size() == GRID_LINES || length(k) < GRID_PITCH_CELLS * GRID_HIGH * size)
            break;
        blanks.push_back(line_blanks(lines[k], cuts[k], grid.origin, GRID_BLANK * size));
    }
    std::vector<Fit> fits;
    std::vector<double> pitches;
    for (int step = 0; GRID_LOW * size + step * GRID_STEP <= GRID_HIGH * size; step++) {
        double pitch = GRID_LOW * size + step * GRID_STEP;
        Fit f = best_fit(blanks, pitch);
        if (f.borders == 0)
            break;
        fits.push_back(f);
        pitches.push_back(pitch);
    }
    size_t best = 0;
    for (size_t k = 0; k < fits.size(); k++)
        if (fits[k].share() > fits[best].share())
            best = k;
    if (fits.empty() || fits[best].share() < GRID_FIT)
        return grid;
    const double top = fits[best].share();
    size_t first = best, last = best;
    while (first > 0 && fits[first - 1].share() >= top - 0.01)
        first--;
    while (last + 1 < fits.size() && fits[last + 1].share() >= top - 0.01)
        last++;
    grid.pitch = pitches[(first + last) / 2];
    grid.phase = fits[(first + last) / 2].phase;
    grid.size = size;
    return grid;
}

/*
 * cuts_on_grid(line, cuts, grid)
 *
 * line, cuts: a line of the block and its cuts; grid: the block's
 * (cell_grid).  Returns the cuts with the segments the grid rules out
 * left out: where at least GRID_FIT of the line's borders fall in its
 * blanks, a segment of several pieces must start and end within GRID_ON
 * sizes of a border, unless it is one piece (note 2).  Otherwise (or
 * with no grid) the cuts come back as they are.
 *
 * Notes
 *  1. A character whose strokes broke apart comes in many pieces, and
 *     every run of them a character long was a segment: the classifier
 *     read parts of characters and parts of two, which it often takes
 *     for simple characters (丨, 一, 儿) as readily as the whole.  The
 *     grid leaves the runs that make one cell and the pieces alone
 *     (marks, letters and whatever else has to be read alone).
 *  2. A cut counts as off the grid only inside a cell whose two borders
 *     both fall in blanks.  Where a border falls on ink (the cells moved
 *     after half-width letters, or the type is not on the grid there)
 *     the cuts stay.  The reader reads a line whose gridded reading holds
 *     Latin words again with all its segments: letters broken in two
 *     need segments between the cells' borders.
 */
Cuts cuts_on_grid(const Line &line, const Cuts &cuts, const CellGrid &grid)
{
    if (grid.pitch <= 0 || cuts.cuts.size() < 3)
        return cuts;
    const double size = grid.size;
    Blanks blanks = line_blanks(line, cuts, grid.origin, GRID_BLANK * size);
    if (blanks.to - blanks.from < GRID_CELLS * grid.pitch)
        return cuts;
    long hits = 0, borders = 0;
    for (double k = ceil((blanks.from - grid.phase) / grid.pitch);
         grid.phase + k * grid.pitch < blanks.to; k++, borders++)
        hits += in_blank(blanks, grid.phase + k * grid.pitch);
    if (borders == 0 || hits < GRID_FIT * borders)
        return cuts;
    const std::vector<Cut> &cs = cuts.cuts;
    const int shift = blanks.from - cs.front().begin;
    auto blank_border = [&](double k) {
        double x = grid.phase + k * grid.pitch;
        return x < blanks.from || x >= blanks.to || in_blank(blanks, x);
    };
    std::vector<char> on(cs.size(), 1);
    for (size_t c = 1; c + 1 < cs.size(); c++) {
        /* The first border at or after the cut's reach, and whether it
         * lies within the reach. */
        double lo = cs[c].end + shift - GRID_ON * size - grid.phase;
        double hi = cs[c].begin + shift + GRID_ON * size - grid.phase;
        double k = ceil(lo / grid.pitch);
        if (k * grid.pitch > hi)
            on[c] = !(blank_border(k - 1) && blank_border(k));
    }
    Cuts out;
    out.cuts = cuts.cuts;
    for (const Segment &s : cuts.segments) {
        bool piece = s.to == s.from + 1 || whole_piece(cuts, s.from, s.to);
        if (piece || (on[(size_t)s.from] && on[(size_t)s.to]))
            out.segments.push_back(s);
    }
    return out;
}

PixImage segment_image(const Line &line, const Segment &segment)
{
    if (!line.image || segment.box.w <= 0 || segment.box.h <= 0)
        return nullptr;
    BOX *box = boxCreate(segment.box.x, segment.box.y, segment.box.w, segment.box.h);
    PIX *image = pixClipRectangle(line.image.get(), box, nullptr);
    boxDestroy(&box);
    return PixImage(image);
}
