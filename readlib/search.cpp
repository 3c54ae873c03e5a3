/*
 * search.cpp - read_line and page_text: the best path through a line's
 * segments, and the page's text from its lines.
 *
 * Takes a line, its cuts and segments (cuts.cpp), a classifier and
 * optionally a character language model (lm.cpp), and hands on the line's
 * characters with their boxes and confidences.  Segmentation by
 * recognition:
 *   1. every segment is classified once (top-N classes); a ring too small
 *      for a letter is read as the full stop, a comma as the full-width
 *      one (as_marks)
 *   2. a beam search over the cuts, from the first to the last, scores a
 *      path by the classes' log-probabilities, a cost per character, the
 *      regularity of the pitch of wide characters, marks out of their
 *      place, and the language model's log-probability of each character
 *      after the ones before it on the path
 *   3. a first pass guesses the pitch from the pieces, a second reads with
 *      the pitch of what the first read
 *   4. each character's confidence after context, and the model's state
 *      at the line's end, where the next line of the paragraph starts
 *   5. spaces go between half-width words where their gap is a word gap,
 *      and a comma inside a half-width run is the ASCII one
 *
 * Notes
 *  1. The pitch term is what keeps a character whose halves stand apart
 *     (指, 的, 那) whole: each half may be a fine character (白, 勺), but
 *     their centres break the line's regular pitch.  It applies only
 *     between wide characters closer than PITCH_REACH pitches; a Latin word
 *     or a mark between two wide characters breaks the chain.
 *  2. A path carries what the next step's terms look back at: the centre
 *     of its last wide character and the model's state (its last order - 1
 *     tokens, CharState).  Paths that end at one cut with both the same
 *     score alike from there on, so the beam keeps only the best of them;
 *     the search is exact but for the beam's width.  Latin letters and
 *     digits are the model's letter and digit classes; spaces, which the
 *     search never places, the model does not see.  The empty path at the
 *     first cut holds the state the line before ended in: text runs on
 *     across lines, and Chinese breaks a word anywhere, without a hyphen.
 *  3. The confidence of a character is the probability of its class on
 *     its segment after context: every class the classifier offered there
 *     is put in its place on the path, the rest of the path unchanged, and
 *     scored with all the terms (its probability, place, pitch, and the
 *     model over it and the characters after it that look back at it); the
 *     chosen class's share of exp(score), where the classes the classifier
 *     did not list keep the share they had before context.  Without a model
 *     it is the classifier's probability among the classes that fit the
 *     place as well.  bench/read_stages --real checks it against how often
 *     the character is right.
 *  4. That share is too sure: it leaves out the other ways of cutting the
 *     line, and a character of a wrong cut can be read with confidence.
 *     With the model, context_confidence maps it to how often such a
 *     character is right, by a logistic map fitted on bench/read_stages
 *     --real (rendered pages of held-out text; bench/read's pages are
 *     not used).
 */
#include "read.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace {

/* Classes of a segment the search considers: at most TOP_N, and none less
 * than FAINT times as probable as the best.  On a page of broken strokes
 * most segments are parts of characters, each with five classes the
 * classifier barely tells apart from nothing; the search extends every
 * path of the beam by each.  bench/read's 84 pages read byte for byte the
 * same at 1e-4 and take about 4 % less CPU (alternating runs over 16 of
 * them); at 1e-3 they read 5 characters worse for no more speed. */
const int TOP_N = 5;
const double FAINT = 1e-4;

/* The beam search puts in order this many beams' worth of the best paths
 * that reach a cut (and the rest only when those, paths of one key left
 * out, do not fill the beam). */
const int SORTED_AHEAD = 2;

/* Probabilities below this count as this (log 1e-6 = -13.8). */
const double FLOOR = 1e-6;

/* The confidence after context as the search works it out is too sure:
 * context_confidence maps it to how often such characters are right,
 * logistically (ln(p / (1 - p)) times CONFIDENCE_SLOPE plus
 * CONFIDENCE_SHIFT), from p within CONFIDENCE_ENDS of 0 and 1.  Fitted by
 * bench/read_stages --real (weight 0.5, 26,399 characters, 44 pages of
 * held-out text): before it, characters read with 0.80-0.90, 0.90-0.95,
 * 0.95-0.99 were right 0.721, 0.756, 0.876 of the time for a mean
 * confidence of 0.855, 0.928, 0.974 (note 4). */
const double CONFIDENCE_SLOPE = 0.470;
const double CONFIDENCE_SHIFT = 0.143;
const double CONFIDENCE_ENDS = 1e-9;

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

/* A ring no longer than this share of the line's size is a full stop,
 * never a letter: the classifier's trained places put 。 at 0.28 +- 0.09
 * of the em high, o and its Greek and Cyrillic twins at 0.55 +- 0.11, and
 * 0 and O at 0.8.  On bench/read's first 14 pages the classifier called
 * most such stops o, ο or о. */
const double RING_LONGEST = 0.4;

/* A ring of small type comes apart or fills in: 。 of a 20-px kai face
 * is two arcs, which the classifier names υ, e or ν more often than o.
 * So on a ring-sized segment no more than RING_ROUND times as long one
 * way as the other, with no ink above or below it, every letter and
 * digit is the full stop too.  On bench/read's 20-px kai pages (p034,
 * p078) 63 full stops were read as letters. */
const double RING_ROUND = 1.6;

/* A point on such a segment longer than POINT_LONGEST sizes is too large
 * for the Latin full stop (at 64 px a ming face's is 0.2 of the size)
 * and is the filled-in ring of 。 (a 20-px ming face in JPEG, p083: 12
 * read as ．). */
const double POINT_LONGEST = 0.25;

/* A dot: no side longer than DOT_LONGEST sizes.  Small type leaves of a
 * comma, a full stop or a pause mark a blot of a few pixels, and the
 * faces that centre their marks put it in the middle of the line; the
 * classifier names it ‘, ′, ． or '.  Unless it sits in the top DOT_HIGH
 * of a horizontal line (a quote), has ink above or below it (a colon, a
 * semicolon, a part of a character), or the classifier names one of the
 * three itself, a bar (what is left of 一) or a point in the lower part
 * of the line from DOT_LOW down (the full stops of Latin, "...": its
 * own), a dot in a horizontal line is offered as each of them
 * (DOT_MARKS of its probability: a tenth the pause mark, the rest the
 * comma and the stop, leaning by up to DOT_LEAN towards the comma as the
 * classifier saw a tick, towards the stop as it saw a dot), and the
 * language model chooses.  On bench/read's 20-px kai pages p034 and p078
 * such blots were 41 commas read as quotes, and on p078 more marks read
 * as points (the faces that centre their marks put them above DOT_LOW;
 * with points left alone everywhere, 12 more errors).  In a column the
 * dots of a colon or a semicolon follow each other along the line, so
 * there a dot is left as the classifier reads it. */
const double DOT_LONGEST = 0.22;
const double DOT_HIGH = 0.35;
const double DOT_LOW = 0.6;
const double DOT_MARKS = 0.5;
const double DOT_LEAN = 0.4;

/* A flat bar: at least BAR_SHORTEST of the line's size wide (a Latin
 * hyphen is a third of an em) and at most BAR_THICKEST as high as wide.
 * On bench/read's first 14 pages 一 was read as a hyphen, a rule or a
 * dash 17 times.  In a column, where dashes and hyphens stand along the
 * line, anything wider than high is a flat bar: a 1-bit ming face at 28
 * px leaves of the hairline of 一 a speck of 4 x 2 pixels, which the
 * classifier names - or ˉ (13 times on p039 of bench/read). */
const double BAR_SHORTEST = 0.6;
const double BAR_THICKEST = 0.3;

/* Of 一 a 1-bit ming face at 16 px keeps a stub of 3 x 2 pixels, which
 * the classifier names - or －: 11 times on p038 of bench/read, 30 on all
 * its pages.  A shorter piece of a horizontal line that it names a bar
 * first, with nothing above or below it, is also 一 with SHORT_BAR of the
 * probability of the bars offered (less than a hyphen the classifier is
 * sure of, so shapes alone keep the hyphen), and the language model
 * chooses.  In a column the stub is a flat dot (4 x 3 pixels of a 28-px
 * face, p039), which it names ．, . or ′: a dot no longer than
 * DOT_LONGEST and wider than high named a point or a tick first is
 * likewise 一 with SHORT_BAR of the points', ticks' and bars'
 * probability (p039 23 -> 19 errors, p075 109 -> 95). */
const double SHORT_BAR = 0.5;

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

/* Rings: the full stop and the round letters, digits and signs the
 * classifier mistakes it for. */
bool is_ring(char32_t c)
{
    return c == U'。' || c == U'o' || c == U'O' || c == U'0' || c == U'ｏ' || c == U'Ｏ' ||
           c == U'０' || c == U'ο' || c == U'Ο' || c == U'о' || c == U'О' || c == U'°' ||
           c == U'º' || c == U'∘';
}

/* Letters and digits, either width, and the Greek and Cyrillic ones. */
bool is_letter(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xFF10 && c <= 0xFF19) ||
           (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
           (c >= 0x391 && c <= 0x3C9) || (c >= 0x410 && c <= 0x44F);
}

/* Whether nothing of the line but the segment's own ink shares its span
 * along the line: no dot above or below it (a colon, a semicolon, the
 * dots of a character whose parts stand apart). */
bool alone_across(const Rect &box, const Line &line)
{
    bool along_y = line.direction == Direction::vertical;
    int a = along_y ? box.y : box.x, b = a + (along_y ? box.h : box.w);
    for (const Rect &p : line.parts) {
        bool inside = p.x >= box.x && p.y >= box.y && p.x + p.w <= box.x + box.w &&
                      p.y + p.h <= box.y + box.h;
        int pa = along_y ? p.y : p.x, pb = pa + (along_y ? p.h : p.w);
        if (!inside && pa < b && a < pb)
            return false;
    }
    return true;
}

/* Ticks: what the classifier names a blot with a tail. */
bool is_tick(char32_t c)
{
    return c == U'‘' || c == U'’' || c == U'\'' || c == U'′' || c == U'＇' || c == U'`' ||
           c == U',' || c == U'，';
}

/* Points: what the classifier names a round blot. */
bool is_point(char32_t c) { return c == U'．' || c == U'.' || c == U'・' || c == U'·'; }

/* The marks a dot of small type may be. */
bool is_dot_mark(char32_t c) { return c == U'，' || c == U'。' || c == U'、'; }

/* Bars: 一 and the dashes, hyphens and rules the classifier mistakes it
 * for. */
bool is_bar(char32_t c)
{
    return c == U'一' || c == U'-' || c == U'－' || c == U'—' || c == U'―' || c == U'━' ||
           c == U'─' || c == U'‐' || c == U'–' || c == U'_' || c == U'＿' || c == U'￣' ||
           c == U'¯' || c == U'ˉ';
}

/* Adds class c to out: to its probability where out has it already. */
void add_class(std::vector<Candidate> &out, const Candidate &c)
{
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const Candidate &o) { return o.code == c.code; });
    if (same != out.end())
        same->probability += c.probability;
    else
        out.push_back(c);
}

void best_first(std::vector<Candidate> &classes)
{
    std::stable_sort(classes.begin(), classes.end(), [](const Candidate &a, const Candidate &b) {
        return a.probability > b.probability;
    });
}

/* The classes of a segment as marks: a ring too short for a letter or a
 * digit is the full stop (and so is any letter on a round one), and a
 * comma is the full-width one (what a comma beside hanzi is; step 5 gives
 * Latin its own back), and the dot radical 丶 the pause mark.  In a
 * horizontal line a ring above the middle is a degree sign or the like
 * and stays as it is.  A dot is also each of the marks it may be what is
 * left of, and so is a letter on a piece `alone` at the far end of its
 * cell in a column (find_cuts).  A flat bar as long as a character is 一
 * with the probability of every bar offered, while a dash keeps its own
 * (context tells them); so is a shorter stub that the classifier names a
 * bar, alone across a horizontal line, or a flat dot in a column that it
 * names a point or a tick, at a share of it (SHORT_BAR); in a column a
 * flat bar is 一 alone.  Classes that become one add up, best first. */
std::vector<Candidate> as_marks(const std::vector<Candidate> &top, const Rect &box,
                                const Line &line, bool alone)
{
    double size = std::max(1, line.size);
    int longer = std::max(box.w, box.h), shorter = std::max(1, std::min(box.w, box.h));
    bool small = longer <= RING_LONGEST * size;
    bool across = line.direction == Direction::horizontal;
    double middle = box.y + box.h / 2.0;
    /* The middle of the band the hanzi fill, from the line's top: Latin
     * descenders lengthen a line downwards only. */
    double half = std::min((double)line.box.h, size) / 2.0;
    if (across && middle < half)
        small = false;
    bool round = small && longer <= RING_ROUND * shorter && alone_across(box, line);
    bool dot = across && longer <= DOT_LONGEST * size && middle >= DOT_HIGH * line.box.h &&
               !top.empty() && !is_dot_mark(top[0].code) && !is_bar(top[0].code) &&
               !(is_point(top[0].code) && middle >= DOT_LOW * line.box.h) &&
               alone_across(box, line);
    /* A mark alone at the far end of its cell in a column (find_cuts) is
     * no letter: one the classifier names so is offered as the marks. */
    dot = dot || (!across && alone && !round && !top.empty() && is_letter(top[0].code) &&
                  !is_ring(top[0].code));
    bool bar = across ? box.w >= BAR_SHORTEST * size && box.h <= BAR_THICKEST * box.w
                      : box.h < box.w;
    /* A stub: across a line, shorter than a bar and named one; in a
     * column, a flat dot named a point or a tick. */
    auto fleck = [](char32_t c) { return is_point(c) || is_tick(c); };
    bool stub = !top.empty() &&
                (across ? !bar && box.h <= box.w && is_bar(top[0].code) && alone_across(box, line)
                        : bar && longer <= DOT_LONGEST * size && fleck(top[0].code));
    double bars = 0, own = 0;
    for (const Candidate &c : top) {
        bool named = is_bar(c.code) || (stub && !across && fleck(c.code));
        bars += (bar || stub) && named ? c.probability : 0;
        own += c.code == U'一' ? c.probability : 0;
    }
    if (stub)
        bars = std::max(own, SHORT_BAR * bars);
    std::vector<Candidate> out;
    if (bars > 0)
        out.push_back({U'一', bars});
    for (Candidate c : top) {
        if (bars > 0 && (c.code == U'一' || (!across && is_bar(c.code))))
            continue;
        if ((small && is_ring(c.code)) || (round && is_letter(c.code)) ||
            (round && longer > POINT_LONGEST * size && is_point(c.code)))
            c.code = U'。';
        else if (c.code == U',')
            c.code = U'，';
        else if (c.code == U'丶')   /* the radical, which running text never uses */
            c.code = U'、';
        add_class(out, c);
    }
    if (dot) {
        double all = 0, comma = 0, stop = 0;
        for (Candidate &c : out) {
            all += c.probability;
            if (is_tick(c.code))
                comma += c.probability;
            else if (is_point(c.code))
                stop += c.probability;
            c.probability *= 1 - DOT_MARKS;
        }
        double lean = 0.5 + DOT_LEAN * (comma + stop > 0 ? comma / (comma + stop) - 0.5 : 0);
        const Candidate marks[] = {{U'，', 0.9 * lean}, {U'。', 0.9 * (1 - lean)}, {U'、', 0.1}};
        for (const Candidate &m : marks)
            add_class(out, {m.code, DOT_MARKS * m.probability * all});
    }
    best_first(out);
    return out;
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

/* The classes of a segment with full-width letters and digits folded as
 * fold does, and the classes that fold into one added up, best first: a
 * narrow o that the classifier calls ｏ 0.23 and o 0.17 is an o of 0.4
 * (with the halves apart, "ol" of a serif face was read as d). */
std::vector<Candidate> folded(const std::vector<Candidate> &top, const Rect &box, const Line &line)
{
    std::vector<Candidate> out;
    for (Candidate c : top) {
        c.code = fold(c.code, box, line);
        add_class(out, c);
    }
    best_first(out);
    return out;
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

/* A class on a segment, with the terms of the path score that do not
 * depend on the path before it. */
struct Option {
    char32_t code;         /* folded: ASCII on a half-width segment */
    double probability;    /* the classifier's */
    double score;          /* classifier, character and place terms */
    bool wide;
    double centre;         /* of the segment, along the line */
    int token;             /* the model's, -1 for none */
};

struct Choice {
    int segment;       /* index into cuts.segments */
    int option;        /* index into its options */
};

/* A path through the cuts as far as one of them: its score and what the
 * terms of the next step look back at. */
struct Path {
    double score = 0;
    double last_wide = -1e9;   /* centre of the last wide character */
    CharState state;           /* what the language model looks back at */
    int back = -1;             /* index of the path it extends, in its cut's beam */
    int from_cut = -1;
    Choice choice{-1, -1};
};

/* Two paths at one cut with the same of these score alike from there on:
 * the beam keeps the better. */
bool same_key(const Path &a, const Path &b)
{
    return lround(a.last_wide) == lround(b.last_wide) && a.state.length == b.state.length &&
           std::equal(a.state.token, a.state.token + a.state.length, b.state.token);
}

/* The terms of the path score that look back, for one pitch. */
struct Scorer {
    const CharModel *model;
    const SearchWeights &weights;
    double pitch;
    const std::vector<std::vector<Option>> &options;
    const Cuts &cuts;
    CharState start;   /* what the model looks back at before the line */
    /* ln P(token | state), each looked up once a line: the beam, the
     * second pass and the confidences ask for the same ones again and
     * again.  One table a history length: a key of 64 bits holds the
     * token and three tokens of history. */
    mutable std::unordered_map<uint64_t, double> memo[CHAR_MODEL_MAX_ORDER] = {};
    static_assert(CHAR_MODEL_MAX_ORDER <= 4, "a memo key holds three tokens of history");

    /* The path `before` extended by option k of segment s. */
    Path step(const Path &before, int s, int k) const
    {
        const Option &o = options[(size_t)s][(size_t)k];
        Path next;
        next.from_cut = cuts.segments[(size_t)s].from;
        next.choice = {s, k};
        next.state = before.state;
        double score = before.score + o.score;
        if (o.wide) {
            double d = o.centre - before.last_wide;
            if (d < PITCH_REACH * pitch) {
                double e = (d - pitch) / pitch;
                score -= weights.pitch * e * e;
            }
            next.last_wide = o.centre;
        }
        if (model && o.token >= 0) {
            score += weights.language * model_score(before.state, o.token, o.code);
            next.state = char_model_next_token(*model, before.state, o.token);
        }
        next.score = score;
        return next;
    }

    /* char_model_score of c, whose token the caller has. */
    double model_score(const CharState &state, int token, char32_t c) const
    {
        /* Letters and digits share their class's token: their own
         * probability is added outside the lookup. */
        double member = token == CHAR_LATIN || token == CHAR_DIGIT
                            ? model->member[char_model_fold(c)] : 0.0;
        uint64_t key = (uint64_t)token;
        for (int i = 0; i < state.length; i++)
            key = key << 16 | state.token[i];
        std::unordered_map<uint64_t, double> &table = memo[state.length];
        auto at = table.find(key);
        if (at != table.end())
            return at->second + member;
        double score = char_model_token_score(*model, state.token, state.length, token);
        table.emplace(key, score);
        return score + member;
    }
};

/* Step 2: the best path for a given pitch, as the paths it went through
 * (the empty path at the first cut first). */
std::vector<Path> best_path(const Scorer &scorer)
{
    const Cuts &cuts = scorer.cuts;
    int n = (int)cuts.cuts.size();
    std::vector<std::vector<int>> ending(n);
    for (size_t s = 0; s < cuts.segments.size(); s++)
        ending[cuts.segments[s].to].push_back((int)s);

    std::vector<std::vector<Path>> beams(n);
    beams[0].push_back(Path());
    beams[0][0].state = scorer.start;
    std::vector<Path> all;
    std::vector<int> order;
    for (int j = 1; j < n; j++) {
        all.clear();
        for (int s : ending[j]) {
            const std::vector<Path> &from = beams[cuts.segments[s].from];
            for (size_t b = 0; b < from.size(); b++)
                for (size_t k = 0; k < scorer.options[s].size(); k++) {
                    all.push_back(scorer.step(from[b], s, (int)k));
                    all.back().back = (int)b;
                }
        }
        /* The best first, ties in the order they were made (the indices
         * are sorted, not the paths); of paths with one key only the
         * first stays.  Most of the paths fall out of the beam: only the
         * best SORTED_AHEAD beams' worth are put in order, and the rest
         * only when those do not fill it.  The order is total, so the
         * paths kept are those of a whole sort. */
        order.resize(all.size());
        for (size_t k = 0; k < order.size(); k++)
            order[k] = (int)k;
        auto better = [&all](int a, int b) {
            return all[(size_t)a].score > all[(size_t)b].score ||
                   (all[(size_t)a].score == all[(size_t)b].score && a < b);
        };
        std::vector<Path> &beam = beams[j];
        int width = std::max(1, scorer.weights.beam);
        size_t ahead = std::min(order.size(), (size_t)(SORTED_AHEAD * width));
        std::nth_element(order.begin(), order.begin() + (long)ahead, order.end(), better);
        std::sort(order.begin(), order.begin() + (long)ahead, better);
        for (size_t k = 0; k < order.size() && (int)beam.size() < width; k++) {
            if (k == ahead)
                std::sort(order.begin() + (long)ahead, order.end(), better);
            const Path &p = all[(size_t)order[k]];
            bool seen = false;
            for (const Path &q : beam)
                seen = seen || same_key(p, q);
            if (!seen)
                beam.push_back(p);
        }
    }

    std::vector<Path> path;
    if (beams[n - 1].empty())
        return path;
    int cut = n - 1, at = 0;
    while (cut > 0) {
        const Path &p = beams[cut][at];
        path.push_back(p);
        at = p.back;
        cut = p.from_cut;
    }
    path.push_back(beams[0][0]);
    std::reverse(path.begin(), path.end());
    return path;
}

/* The confidence of each character of a path after context: the share of
 * its class among the classes of its segment, each scored on the path with
 * the rest of the path unchanged (note 3). */
std::vector<double> confidences(const Scorer &scorer, const std::vector<Path> &path)
{
    std::vector<double> out;
    for (size_t k = 1; k < path.size(); k++) {
        const Choice &chosen = path[k].choice;
        const std::vector<Option> &options = scorer.options[(size_t)chosen.segment];
        const Option &mine = options[(size_t)chosen.option];
        double share = 0, all = 0, listed = 0;
        for (size_t o = 0; o < options.size(); o++) {
            listed += options[o].probability;
            /* Re-score the path with this class here until it is in the
             * same state as the chosen one again: from there on they
             * score alike. */
            Path p = scorer.step(path[k - 1], chosen.segment, (int)o);
            size_t j = k;
            while (j + 1 < path.size() && !(p.last_wide == path[j].last_wide &&
                                            p.state.length == path[j].state.length &&
                                            std::equal(p.state.token, p.state.token + p.state.length,
                                                       path[j].state.token))) {
                j++;
                p = scorer.step(p, path[j].choice.segment, path[j].choice.option);
            }
            double w = std::exp(std::min(p.score - path[j].score, 50.0));
            all += w;
            if (options[o].code == mine.code)
                share += w;
        }
        /* The classes the classifier did not list: as likely after context
         * as before it. */
        double rest = std::max(0.0, 1.0 - listed);
        if (rest > 0 && mine.probability > 0)
            all += std::pow(rest / mine.probability, scorer.weights.classifier);
        double p = all > 0 ? share / all : 0.0;
        out.push_back(scorer.model ? context_confidence(p) : p);
    }
    return out;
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

}  // namespace

double context_confidence(double p)
{
    p = std::clamp(p, CONFIDENCE_ENDS, 1 - CONFIDENCE_ENDS);
    double x = CONFIDENCE_SLOPE * std::log(p / (1 - p)) + CONFIDENCE_SHIFT;
    return 1 / (1 + std::exp(-x));
}

Classify each_alone(ClassifyOne one)
{
    return [one](const std::vector<Shot> &shots, const Line &line) {
        std::vector<std::vector<Candidate>> out;
        for (const Shot &shot : shots)
            out.push_back(one(shot.image, shot.box, line));
        return out;
    };
}

LineText read_line(const Line &line, const Cuts &cuts, const Classify &classify,
                   const CharModel *model, const SearchWeights &weights, const CharState &context)
{
    LineText result;
    result.context = context;
    if (cuts.cuts.size() < 2 || cuts.segments.empty() || !classify)
        return result;
    double size = std::max(1, line.size);
    bool along_y = line.direction == Direction::vertical;

    /* 1. Every segment classified once (all of the line's in one call),
     * its classes with the terms that do not look back. */
    if (model && (weights.language == 0 || model->order < 2))
        model = nullptr;
    std::vector<PixImage> images;
    std::vector<Shot> shots;
    std::vector<size_t> shown;
    for (size_t s = 0; s < cuts.segments.size(); s++) {
        PixImage image = segment_image(line, cuts.segments[s]);
        if (!image)
            continue;
        shots.push_back({image.get(), cuts.segments[s].box});
        shown.push_back(s);
        images.push_back(std::move(image));
    }
    std::vector<std::vector<Candidate>> read;
    if (!shots.empty())
        read = classify(shots, line);
    read.resize(shots.size());
    std::vector<std::vector<Option>> options(cuts.segments.size());
    for (size_t k = 0; k < shown.size(); k++) {
        const size_t s = shown[k];
        const Segment &seg = cuts.segments[s];
        std::vector<Candidate> top = as_marks(read[k], seg.box, line, seg.alone);
        top = folded(top, seg.box, line);
        size_t kept = top.empty() ? 0 : 1;
        while (kept < top.size() && (int)kept < TOP_N &&
               top[kept].probability >= FAINT * top[0].probability)
            kept++;
        top.resize(kept);
        for (const Candidate &cand : top) {
            Option o;
            o.code = cand.code;
            o.probability = cand.probability;
            o.score = weights.classifier * std::log(std::max(cand.probability, FLOOR)) -
                      (model ? weights.character_in_context : weights.character) -
                      weights.place * misplaced(o.code, seg.box, line);
            o.wide = is_wide(o.code);
            o.centre = centre_along(seg.box, line);
            o.token = model ? char_model_token(model->codes, model->tokens - CHAR_FIRST, o.code) : -1;
            options[s].push_back(o);
        }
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
    Scorer scorer = {model, weights, median_pitch(centres, size, 1.1 * size), options, cuts,
                     model ? context : CharState()};
    std::vector<Path> steps = best_path(scorer);
    centres.clear();
    for (size_t k = 1; k < steps.size(); k++) {
        const Option &o = options[(size_t)steps[k].choice.segment][(size_t)steps[k].choice.option];
        if (o.wide)
            centres.push_back(o.centre);
    }
    double second = median_pitch(centres, size, scorer.pitch);
    if (second != scorer.pitch) {
        scorer.pitch = second;
        steps = best_path(scorer);
    }
    std::vector<Choice> path;
    for (size_t k = 1; k < steps.size(); k++)
        path.push_back(steps[k].choice);

    /* 4. The confidences after context, and where the next line starts. */
    std::vector<double> confidence = confidences(scorer, steps);
    if (model && !steps.empty())
        result.context = steps.back().state;

    /* 5. The text, with spaces at the word gaps of half-width runs. */
    auto start = [&](const Rect &b) { return along_y ? b.y : b.x; };
    auto end = [&](const Rect &b) { return along_y ? b.y + b.h : b.x + b.w; };
    auto chosen = [&](size_t k) {
        return options[(size_t)path[k].segment][(size_t)path[k].option].code;
    };
    /* A comma inside a half-width run (after a letter or a digit and
     * before one) is the Latin one. */
    auto code = [&](size_t k) {
        char32_t c = chosen(k);
        bool latin = k > 0 && k + 1 < path.size() && is_half(chosen(k - 1)) &&
                     is_half(chosen(k + 1));
        return c == U'，' && latin ? U',' : c;
    };
    for (size_t k = 0; k < path.size(); k++) {
        const Rect &box = cuts.segments[path[k].segment].box;
        if (k > 0 && is_half(code(k)) && is_half(code(k - 1))) {
            /* The narrowest gap of the half-width run around this place. */
            size_t a = k, b = k;
            while (a > 0 && is_half(code(a - 1)))
                a--;
            while (b + 1 < path.size() && is_half(code(b + 1)))
                b++;
            int narrowest = 1 << 30;
            for (size_t i = a + 1; i <= b; i++)
                narrowest = std::min(narrowest, start(cuts.segments[path[i].segment].box) -
                                                    end(cuts.segments[path[i - 1].segment].box));
            int gap = start(box) - end(cuts.segments[path[k - 1].segment].box);
            if (gap > WORD_GAP * size && gap > 1.5 * narrowest + 0.1 * size)
                result.text += U' ';
        }
        result.text += code(k);
        result.boxes.push_back(box);
        result.confidence.push_back(confidence[k]);
        /* The segment's other classes, as the path would have read them,
         * with the classifier's probabilities. */
        std::vector<Candidate> others;
        for (const Option &o : options[(size_t)path[k].segment]) {
            bool seen = o.code == chosen(k);
            for (const Candidate &other : others)
                seen = seen || other.code == o.code;
            if (!seen && (int)others.size() < LINE_OTHERS)
                others.push_back({o.code, o.probability});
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
