/*
 * search.cpp - read_line and page_text: the best path through a line's
 * segments, and the page's text from its lines.
 *
 * Takes a line, its cuts and segments (cuts.cpp), a classifier and
 * optionally a language model, and hands on the line's characters with
 * their boxes and confidences.  Segmentation by recognition:
 *   1. every segment is classified once (top-N classes)
 *   2. a beam search over the cuts, from the first to the last, scores a
 *      path by the classes' log-probabilities, a cost per character, the
 *      regularity of the pitch of wide characters, marks out of their
 *      place, and the language model's term
 *   3. a first pass guesses the pitch from the pieces, a second reads with
 *      the pitch of what the first read
 *   4. spaces go between half-width words where their gap is a word gap
 *
 * Notes
 *  1. The pitch term is what keeps a character whose halves stand apart
 *     (指, 的, 那) whole: each half may be a fine character (白, 勺), but
 *     their centres break the line's regular pitch.  It applies only
 *     between wide characters closer than PITCH_REACH pitches; a Latin word
 *     or a mark between two wide characters breaks the chain.
 *  2. Paths that end at the same cut with the same last character and the
 *     same last wide centre score alike from there on, without a language
 *     model; the beam keeps only the best of them.  With a language model
 *     the same rule holds for a model that looks back one character.
 */
#include "read.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

/* Classes of a segment the search considers. */
const int TOP_N = 5;

/* Probabilities below this count as this (log 1e-6 = -13.8). */
const double FLOOR = 1e-6;

/* Wide characters further apart than this many pitches are not held to
 * the pitch (a word or a space between them). */
const double PITCH_REACH = 1.6;

/* A half-width word gap: over WORD_GAP sizes and clearly wider than the
 * narrowest gap between the run's letters. */
const double WORD_GAP = 0.2;

/* A wide class needs at least this many sizes of ink in its longer side;
 * a half-width one at most HALF_LONGEST along the line. */
const double WIDE_SHORTEST = 0.35;
const double HALF_LONGEST = 1.0;

bool is_wide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A) || c >= 0x20000;
}

bool is_half(char32_t c) { return c > 0x20 && c < 0x7F; }

/* Marks that sit low in a horizontal line, and marks that sit high. */
bool sits_low(char32_t c)
{
    return c == U'，' || c == U'。' || c == U'、' || c == U'．' || c == U',' || c == U'.' ||
           c == U'_';
}

bool sits_high(char32_t c)
{
    return c == U'‘' || c == U'’' || c == U'“' || c == U'”' || c == U'\'' || c == U'"' ||
           c == U'`' || c == U'^';
}

/* A full-width letter or digit on a half-width segment is the ASCII one. */
char32_t fold(char32_t c, const Rect &box, const Line &line)
{
    int along = line.direction == Direction::vertical ? box.h : box.w;
    bool alnum = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
                 (c >= 0xFF41 && c <= 0xFF5A);
    if (alnum && along < 0.7 * line.size)
        return c - 0xFEE0;
    return c;
}

double centre_along(const Rect &b, const Line &line)
{
    return line.direction == Direction::vertical ? b.y + b.h / 2.0 : b.x + b.w / 2.0;
}

/* The cost of class c on a segment for its shape and place, in units of
 * the place weight: a wide class on a speck; in a horizontal line a
 * half-width one on a long segment, a low mark high or a high mark low. */
double misplaced(char32_t c, const Rect &box, const Line &line)
{
    double size = std::max(1, line.size);
    double along = line.direction == Direction::vertical ? box.h : box.w;
    double cost = 0;
    if (is_wide(c) && std::max(box.w, box.h) < WIDE_SHORTEST * size)
        cost += 1;
    if (line.direction == Direction::horizontal) {
        /* (Upright in a column, a letter is as long as it is tall.) */
        if (is_half(c) && along > HALF_LONGEST * size)
            cost += 1;
        double middle = box.y + box.h / 2.0, half = line.box.h / 2.0;
        if ((sits_low(c) && middle < half) || (sits_high(c) && middle > half))
            cost += 1;
    }
    return cost;
}

struct Choice {
    int segment;       /* index into cuts.segments */
    char32_t code;
    double probability;
};

struct Path {
    double score = 0;
    double last_wide = -1e9;   /* centre of the last wide character */
    int back = -1;             /* index of the path it extends, in its cut's beam */
    int from_cut = -1;
    Choice choice{-1, 0, 0};
    std::u32string text;       /* read so far, without spaces */
};

/* Step 2: the best path for a given pitch. */
std::vector<Choice> best_path(const Line &line, const Cuts &cuts,
                              const std::vector<std::vector<Candidate>> &classes,
                              const LanguageModel &language, const SearchWeights &weights,
                              double pitch)
{
    int n = (int)cuts.cuts.size();
    std::vector<std::vector<int>> ending(n);
    for (size_t s = 0; s < cuts.segments.size(); s++)
        ending[cuts.segments[s].to].push_back((int)s);

    std::vector<std::vector<Path>> beams(n);
    beams[0].push_back(Path());
    for (int j = 1; j < n; j++) {
        std::map<std::pair<long, char32_t>, Path> best;
        for (int s : ending[j]) {
            const Segment &seg = cuts.segments[s];
            for (size_t b = 0; b < beams[seg.from].size(); b++) {
                const Path &before = beams[seg.from][b];
                for (const Candidate &cand : classes[s]) {
                    char32_t c = fold(cand.code, seg.box, line);
                    Path p;
                    p.back = (int)b;
                    p.from_cut = seg.from;
                    p.choice = {s, c, cand.probability};
                    p.last_wide = before.last_wide;
                    double score = before.score +
                                   weights.classifier * std::log(std::max(cand.probability, FLOOR)) -
                                   weights.character -
                                   weights.place * misplaced(c, seg.box, line);
                    if (is_wide(c)) {
                        double centre = centre_along(seg.box, line);
                        double d = centre - before.last_wide;
                        if (d < PITCH_REACH * pitch) {
                            double e = (d - pitch) / pitch;
                            score -= weights.pitch * e * e;
                        }
                        p.last_wide = centre;
                    } else {
                        p.last_wide = -1e9;
                    }
                    if (language && weights.language != 0)
                        score += weights.language * language(before.text, c);
                    p.score = score;
                    if (language)
                        p.text = before.text + c;
                    std::pair<long, char32_t> key = {lround(p.last_wide), c};
                    auto at = best.find(key);
                    if (at == best.end() || at->second.score < p.score)
                        best[key] = std::move(p);
                }
            }
        }
        std::vector<Path> &beam = beams[j];
        for (auto &kv : best)
            beam.push_back(std::move(kv.second));
        std::sort(beam.begin(), beam.end(),
                  [](const Path &a, const Path &b) { return a.score > b.score; });
        if ((int)beam.size() > weights.beam)
            beam.resize((size_t)std::max(1, weights.beam));
    }

    std::vector<Choice> path;
    if (beams[n - 1].empty())
        return path;
    int cut = n - 1, at = 0;
    while (cut > 0) {
        const Path &p = beams[cut][at];
        path.push_back(p.choice);
        at = p.back;
        cut = p.from_cut;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

/* The median of the distances between neighbouring centres of wide
 * characters, or `guess` when there are none. */
double median_pitch(const std::vector<double> &centres, double size, double guess)
{
    std::vector<double> d;
    for (size_t k = 1; k < centres.size(); k++) {
        double g = centres[k] - centres[k - 1];
        if (g > 0.6 * size && g < 2.5 * size)
            d.push_back(g);
    }
    if (d.empty())
        return guess;
    std::nth_element(d.begin(), d.begin() + (long)(d.size() / 2), d.end());
    return d[d.size() / 2];
}

void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

}  // namespace

LineText read_line(const Line &line, const Cuts &cuts, const Classify &classify,
                   const LanguageModel &language, const SearchWeights &weights)
{
    LineText result;
    if (cuts.cuts.size() < 2 || cuts.segments.empty() || !classify)
        return result;
    double size = std::max(1, line.size);
    bool along_y = line.direction == Direction::vertical;

    /* 1. Every segment classified once. */
    std::vector<std::vector<Candidate>> classes(cuts.segments.size());
    for (size_t s = 0; s < cuts.segments.size(); s++) {
        PixImage image = segment_image(line, cuts.segments[s]);
        if (!image)
            continue;
        std::vector<Candidate> top = classify(image.get(), cuts.segments[s].box, line);
        std::stable_sort(top.begin(), top.end(), [](const Candidate &a, const Candidate &b) {
            return a.probability > b.probability;
        });
        if ((int)top.size() > TOP_N)
            top.resize(TOP_N);
        classes[s] = top;
    }

    /* 3. The pitch: first from the whole pieces (between blanks) that are
     * as long as a character, then from what the first pass read. */
    std::vector<double> centres;
    for (const Segment &seg : cuts.segments) {
        int along = along_y ? seg.box.h : seg.box.w;
        bool piece = cuts.cuts[seg.from].ink == 0 && cuts.cuts[seg.to].ink == 0;
        for (int k = seg.from + 1; k < seg.to; k++)
            piece = piece && cuts.cuts[k].ink > 0;
        if (piece && along > 0.7 * size && along < 1.3 * size)
            centres.push_back(centre_along(seg.box, line));
    }
    double pitch = median_pitch(centres, size, 1.1 * size);
    std::vector<Choice> path = best_path(line, cuts, classes, language, weights, pitch);
    centres.clear();
    for (const Choice &c : path)
        if (is_wide(c.code))
            centres.push_back(centre_along(cuts.segments[c.segment].box, line));
    double second = median_pitch(centres, size, pitch);
    if (second != pitch)
        path = best_path(line, cuts, classes, language, weights, second);

    /* 4. The text, with spaces at the word gaps of half-width runs. */
    auto start = [&](const Rect &b) { return along_y ? b.y : b.x; };
    auto end = [&](const Rect &b) { return along_y ? b.y + b.h : b.x + b.w; };
    for (size_t k = 0; k < path.size(); k++) {
        const Rect &box = cuts.segments[path[k].segment].box;
        if (k > 0 && is_half(path[k].code) && is_half(path[k - 1].code)) {
            /* The narrowest gap of the half-width run around this place. */
            size_t a = k, b = k;
            while (a > 0 && is_half(path[a - 1].code))
                a--;
            while (b + 1 < path.size() && is_half(path[b + 1].code))
                b++;
            int narrowest = 1 << 30;
            for (size_t i = a + 1; i <= b; i++)
                narrowest = std::min(narrowest, start(cuts.segments[path[i].segment].box) -
                                                    end(cuts.segments[path[i - 1].segment].box));
            int gap = start(box) - end(cuts.segments[path[k - 1].segment].box);
            if (gap > WORD_GAP * size && gap > 1.5 * narrowest + 0.1 * size)
                result.text += U' ';
        }
        result.text += path[k].code;
        result.boxes.push_back(box);
        result.confidence.push_back(path[k].probability);
        /* The segment's other classes, as the path would have read them. */
        std::vector<Candidate> others;
        for (const Candidate &cand : classes[path[k].segment]) {
            Candidate other = {fold(cand.code, box, line), cand.probability};
            bool seen = other.code == path[k].code;
            for (const Candidate &o : others)
                seen = seen || o.code == other.code;
            if (!seen && (int)others.size() < LINE_OTHERS)
                others.push_back(other);
        }
        result.others.push_back(others);
    }
    return result;
}

std::string page_text(const Layout &layout, const std::vector<std::u32string> &lines)
{
    std::string out;
    size_t k = 0;
    for (const Block &block : layout.blocks)
        for (const Line &line : block.lines) {
            if (k >= lines.size())
                return out;
            if (line.paragraph && k > 0)
                out += '\n';
            out += utf8(lines[k++]);
            out += '\n';
        }
    return out;
}

std::string utf8(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}
