/*
 * components.cpp - ink_components: the 8-connected components of a binary
 * image, from its runs of ink.
 *
 * Takes a 1-bpp image and hands on each component's box and ink count,
 * and on request an image of each (its own pixels only, in its box), the
 * same components in the same order as pixConnComp gives them: by their
 * first pixel in raster order.  The page stage and the layout ask for the
 * components of every page several times, and pixConnComp floods each
 * component pixel by pixel; here each row's runs of ink are joined to
 * the runs they touch in the row above (union-find), so the work is one
 * pass over the image's words and one step a run.
 *
 * ink_counts: the ink of each row or each column of a binary image, the
 * profiles the cuts and the lines are measured by, a word at a time.
 */
#include "read.h"

#include <numeric>

namespace {

/* A run of ink: pixels [begin, end) of its row. */
struct Run {
    int begin, end;
};

/* The runs of ink of row `words` (wpl words, MSB first, `width` pixels),
 * appended to runs. */
void runs_of(const l_uint32 *words, int wpl, int width, std::vector<Run> *runs)
{
    int x = 0;
    while (x < width) {
        /* The next ink from x. */
        int i = x >> 5;
        l_uint32 bits = words[i] & (0xFFFFFFFFu >> (x & 31));
        while (bits == 0 && ++i < wpl)
            bits = words[i];
        if (bits == 0)
            return;
        int begin = (i << 5) + __builtin_clz(bits);
        if (begin >= width)
            return;
        /* The next paper from begin. */
        l_uint32 gaps = ~words[i] & (0xFFFFFFFFu >> (begin & 31));
        while (gaps == 0 && ++i < wpl)
            gaps = ~words[i];
        int end = gaps == 0 ? wpl << 5 : (i << 5) + __builtin_clz(gaps);
        end = std::min(end, width);
        runs->push_back({begin, end});
        x = end;
    }
}

int root_of(std::vector<int> &parent, int k)
{
    while (parent[(size_t)k] != k) {
        parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
        k = parent[(size_t)k];
    }
    return k;
}

/* Sets pixels [begin, end) of a row of words. */
void set_span(l_uint32 *words, int begin, int end)
{
    while (begin < end) {
        int i = begin >> 5, lo = begin & 31;
        int hi = std::min(32, lo + (end - begin));
        l_uint32 mask = (0xFFFFFFFFu >> lo) & ~(hi == 32 ? 0u : 0xFFFFFFFFu >> hi);
        words[i] |= mask;
        begin += hi - lo;
    }
}

}  // namespace

std::vector<InkComponent> ink_components(PIX *bin, PIXA **images)
{
    std::vector<InkComponent> found;
    if (images)
        *images = nullptr;
    if (!bin || pixGetDepth(bin) != 1)
        return found;
    int w = pixGetWidth(bin), h = pixGetHeight(bin), wpl = pixGetWpl(bin);
    const l_uint32 *data = pixGetData(bin);

    /* 1. Runs, row by row (row y's are runs[first[y]] to
     * runs[first[y + 1] - 1]), each joined to the runs of the row above
     * that touch it (8-connected: corners count). */
    std::vector<Run> runs;
    std::vector<int> parent, first((size_t)h + 1, 0);
    for (int y = 0; y < h; y++) {
        size_t above = (size_t)first[(size_t)(y > 0 ? y - 1 : 0)], start = runs.size();
        first[(size_t)y] = (int)start;
        runs_of(data + (size_t)y * wpl, wpl, w, &runs);
        parent.resize(runs.size());
        std::iota(parent.begin() + (long)start, parent.end(), (int)start);
        size_t k = y > 0 ? above : start;
        for (size_t r = start; r < runs.size(); r++) {
            /* Runs above that end before this one's left neighbour touch
             * none of this row's runs from here on. */
            while (k < start && runs[k].end < runs[r].begin)
                k++;
            for (size_t j = k; j < start && runs[j].begin <= runs[r].end; j++) {
                int a = root_of(parent, (int)j), b = root_of(parent, (int)r);
                /* The smaller index is the root: a component's root is its
                 * first run. */
                if (a != b)
                    parent[(size_t)std::max(a, b)] = std::min(a, b);
            }
        }
    }
    first[(size_t)h] = (int)runs.size();

    /* 2. Components numbered in the order of their first runs: in one
     * pass, since a run's parent comes before it, each run's entry becomes
     * ~ its component's number (a root a new one, any other run its
     * parent's, already so written).  Then their boxes and ink. */
    int count = 0;
    for (size_t r = 0; r < runs.size(); r++) {
        int p = parent[r];
        parent[r] = p == (int)r ? ~count++ : parent[(size_t)p];
    }
    found.resize((size_t)count);
    std::vector<int> right((size_t)count, 0), bottom((size_t)count, -1);
    for (int y = 0; y < h; y++)
        for (int r = first[(size_t)y]; r < first[(size_t)y + 1]; r++) {
            int c = ~parent[(size_t)r];
            InkComponent &f = found[(size_t)c];
            if (bottom[(size_t)c] < 0)
                f.box = {runs[(size_t)r].begin, y, 0, 0};
            f.box.x = std::min(f.box.x, runs[(size_t)r].begin);
            right[(size_t)c] = std::max(right[(size_t)c], runs[(size_t)r].end);
            bottom[(size_t)c] = y + 1;
            f.ink += runs[(size_t)r].end - runs[(size_t)r].begin;
        }
    for (size_t c = 0; c < found.size(); c++) {
        found[c].box.w = right[c] - found[c].box.x;
        found[c].box.h = bottom[c] - found[c].box.y;
    }
    if (!images)
        return found;

    /* 3. Each component's own pixels in its box. */
    PIXA *pixa = pixaCreate((int)found.size());
    std::vector<PIX *> pix(found.size(), nullptr);
    bool ok = pixa != nullptr;
    for (size_t c = 0; c < found.size() && ok; c++) {
        pix[c] = pixCreate(found[c].box.w, found[c].box.h, 1);
        ok = pix[c] != nullptr;
        if (ok)
            pixCopyResolution(pix[c], bin);
    }
    for (int y = 0; y < h && ok; y++)
        for (int r = first[(size_t)y]; r < first[(size_t)y + 1]; r++) {
            int c = ~parent[(size_t)r];
            const Rect &b = found[(size_t)c].box;
            PIX *p = pix[(size_t)c];
            set_span(pixGetData(p) + (size_t)(y - b.y) * pixGetWpl(p), runs[(size_t)r].begin - b.x,
                     runs[(size_t)r].end - b.x);
        }
    for (size_t c = 0; c < found.size() && ok; c++) {
        const Rect &b = found[c].box;
        BOX *box = boxCreate(b.x, b.y, b.w, b.h);
        ok = box && pixaAddPix(pixa, pix[c], L_INSERT) == 0;
        if (ok)
            pix[c] = nullptr;   /* the PIXA's now */
        ok = ok && pixaAddBox(pixa, box, L_INSERT) == 0;
        if (!ok)
            boxDestroy(&box);
    }
    for (PIX *&p : pix)
        pixDestroy(&p);
    if (!ok) {
        pixaDestroy(&pixa);
        found.clear();
        return found;
    }
    *images = pixa;
    return found;
}

std::vector<int> ink_counts(PIX *bin, bool by_row)
{
    std::vector<int> counts;
    if (!bin || pixGetDepth(bin) != 1)
        return counts;
    int w = pixGetWidth(bin), h = pixGetHeight(bin), wpl = pixGetWpl(bin);
    const l_uint32 *data = pixGetData(bin);
    counts.assign((size_t)(by_row ? h : w), 0);
    int words = (w + 31) >> 5;
    /* The last word's pixels: the bits past the width are padding. */
    l_uint32 last = (w & 31) ? ~(0xFFFFFFFFu >> (w & 31)) : 0xFFFFFFFFu;
    for (int y = 0; y < h; y++) {
        const l_uint32 *row = data + (size_t)y * wpl;
        for (int i = 0; i < words; i++) {
            l_uint32 bits = i + 1 < words ? row[i] : row[i] & last;
            if (by_row) {
                counts[(size_t)y] += __builtin_popcount(bits);
                continue;
            }
            /* Each pixel of ink, from the left. */
            while (bits) {
                int b = __builtin_clz(bits);
                counts[(size_t)((i << 5) + b)]++;
                bits &= ~(0x80000000u >> b);
            }
        }
    }
    return counts;
}
