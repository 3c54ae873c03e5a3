/*
 * cuts.cpp - find_cuts and segment_image: a line -> the places it may be
 * cut and the candidate characters between them.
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

/* Ink per position along the line. */
std::vector<int> ink_profile(PIX *image, bool along_y)
{
    int w = pixGetWidth(image), h = pixGetHeight(image), wpl = pixGetWpl(image);
    l_uint32 *data = pixGetData(image);
    std::vector<int> profile((size_t)(along_y ? h : w), 0);
    for (int y = 0; y < h; y++) {
        l_uint32 *row = data + (size_t)y * wpl;
        for (int x = 0; x < w; x++)
            if (GET_DATA_BIT(row, x))
                profile[(size_t)(along_y ? y : x)]++;
    }
    return profile;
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
     * long ones. */
    std::vector<int> profile = ink_profile(line.image.get(), along_y);
    result.cuts.push_back({pieces[0].first, pieces[0].first, 0});
    for (size_t k = 0; k < pieces.size(); k++) {
        auto [a, b] = pieces[k];
        if (b - a > TOUCHING * size)
            for (int v : valleys(profile, a, b, size))
                result.cuts.push_back({v, v, profile[v]});
        int next = k + 1 < pieces.size() ? pieces[k + 1].first : b;
        result.cuts.push_back({b, next, 0});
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
            bool piece = result.cuts[i].ink == 0 && result.cuts[j].ink == 0 &&
                         std::all_of(result.cuts.begin() + i + 1, result.cuts.begin() + j,
                                     [](const Cut &c) { return c.ink > 0; });
            bool fits = j - i <= MAX_PIECES && b - a <= longest;
            if (!fits && !piece) {
                if (result.cuts[j].ink == 0)
                    break;    /* past a piece's end: nothing further fits */
                continue;
            }
            BOX *range = along_y ? boxCreate(0, a, w, b - a) : boxCreate(a, 0, b - a, h);
            BOX *ink = nullptr;
            pixClipBoxToForeground(line.image.get(), range, nullptr, &ink);
            boxDestroy(&range);
            if (!ink)
                continue;
            Segment s;
            s.from = i;
            s.to = j;
            boxGetGeometry(ink, &s.box.x, &s.box.y, &s.box.w, &s.box.h);
            boxDestroy(&ink);
            result.segments.push_back(s);
        }
    }
    return result;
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
