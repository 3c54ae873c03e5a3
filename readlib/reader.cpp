/*
 * reader.cpp - read_page: one decoded page image -> its text, line by
 * line, with the boxes and confidences of its characters and the way back
 * to the input's pixels.  The stages chained:
 *
 *   read_page           page -> layout -> cuts -> classify -> search -> text
 *   reader_classify     the classifier as the search calls it
 *   page_to_input       a point of the read page in the input's pixels
 *   page_box_to_input   a box of the read page in the input's pixels
 *
 * Steps of read_page:
 *   1. the page stage (page_prepare): grey, levelled, measured, deskewed,
 *      scaled so the text is READ_TEXT_LOW to READ_TEXT_HIGH pixels,
 *      binarised and cleaned, exactly as lumaocr-prep prepares a page (but
 *      that a large grey page of text READ_HALVE_FROM or larger is halved
 *      first);
 *   2. the quarter turn that makes the page upright: the binary page is
 *      laid out in each of the four turns, and the turn whose sample of
 *      whole-character segments the classifier reads with the highest
 *      mean confidence wins (the page as it came needs to be beaten by
 *      TURN_MARGIN, and is not tried in the other turns when it reads at
 *      TURN_SURE or more; when the caller gave the direction, a quarter
 *      turn whose blanks show lines the other way only wins if all do: on
 *      a faded 20-px page of kai type mixed with Latin, turned by three
 *      quarters, the classifier read its sample best; such a turn is not
 *      even laid out when the page as it came shows the given way; and
 *      another turn must lead the page as it came by TURN_GIVEN_LEAD);
 *   3. the layout of the upright page, the cuts of each line (those off
 *      the grid of cells of its block left out where the type is set on
 *      one: cell_grid, cuts_on_grid) with the
 *      places the classifier is sure of settled (settle_cuts), the best
 *      path through them (read_line; both call the classifier through
 *      reader_classify, and read a segment once; the language model's
 *      context carried on from line to line within a paragraph), and the
 *      page's text (page_text).  Every segment of a turn's layout is
 *      read once: what the turn's sample and the lines that tell close
 *      turns apart read is not read again by the lines of the turn chosen.
 *
 * Notes
 *  1. The turn is applied to the binary page after the deskew and the
 *     scale (a quarter turn is exact on a binary page; preparing the page
 *     four times would cost four times as much).  So the way back from
 *     the read page undoes the turn, the scale, the deskew and the
 *     embedding that made room for the deskew, in that order.
 *  2. Horizontal lines tell the classifier where the line's em box lies
 *     (the band of the line's typical character size, centred on the
 *     line), so that marks are judged by their place too; the model's
 *     places were learnt on horizontal lines, so the glyphs of vertical
 *     lines are judged by their shape alone.
 */
#include "read.h"

#include <malloc.h>
#include <math.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

/* Text smaller than this (pixels, the page's typical character height)
 * is scaled up before it is binarised, text larger scaled down to the
 * upper limit: the classifier normalises every glyph to a 64 pixel plane,
 * and larger glyphs only cost time. */
const int READ_TEXT_LOW = 28;
const int READ_TEXT_HIGH = 64;

/* A large grey page whose text measures this or more (pixels) is halved
 * before it is levelled (PageTarget::halve_from): the classifier reads
 * 25-px glyphs as well, and the page stage costs a quarter.  On
 * bench/read's eight grey and JPEG pages of 64-px type (text measured 51
 * to 60 px): 41 -> 35 characters wrong (p081 25 -> 14; p032 0 -> 4 and
 * p023 5 -> 9 the most lost), CPU seconds per 1000 characters 0.16 - 0.30
 * -> 0.11 - 0.19.  Halving from 56 px left out the three pages whose text
 * measured under it. */
const int READ_HALVE_FROM = 50;

/* A page whose text measures less than this (pixels, as it came) has none:
 * it is dots.  A page of 3-px dots alone was scaled by 2.5 and read as
 * 490 squares (■) at a mean confidence of 0.86; the smallest text of
 * bench/read, 16-px type broken or skewed at 1 bit, measures 11 to 14
 * px, and 12-px type about 9. */
const int READ_TEXT_SMALLEST = 5;

/* Text smaller than 11 pixels is scaled up by no more than this (dust
 * taken for text must not blow a page up), and no page is scaled to more
 * pixels than READ_PIXELS_HIGH (a 600 dpi A3 page has 70 million). */
const double READ_SCALE_HIGH = 2.5;
const double READ_PIXELS_HIGH = 100e6;

/* A grey page whose text is scaled up is binarised at this level or
 * nearer the paper: scaling spreads the ink of thin strokes into lighter
 * greys, and at the usual level (150) the hairlines of a 20-px ming face
 * and the thin strokes of 16-px kai in JPEG fell apart.  On bench/read's
 * grey and JPEG pages of 16 to 28 px (17 pages; errors at 150 / 160 / 165
 * / 170): 764 / 639 / 618 / 618, p025 175 / 93 / 73 / 70, p083 71 / 34 /
 * 30 / 31, the largest loss 3 (p022 at 165).  Pages that came as 1 bit
 * are left out: at 165 p034 lost 27 characters where p078 gained 15. */
const int READ_UPSCALED_LEVEL = 165;

/* Segments sampled for the turn: at most this many, whole pieces between
 * blanks whose longer side is SAMPLE_LOW to SAMPLE_HIGH character sizes
 * (full-size characters, which read clearly when upright). */
const int TURN_SAMPLE = 48;
const double SAMPLE_LOW = 0.7, SAMPLE_HIGH = 1.3;

/* Another turn must read better than the page as it came by this much
 * mean confidence: most pages come upright, and a wrong turn loses the
 * whole page.  On 18 rendered pages turned by 90, 180 and 270 degrees
 * (six typefaces and sizes, horizontal and vertical, one degraded) the
 * right turn led the page as it came by 0.10 to 0.43. */
const double TURN_MARGIN = 0.03;

/* Turns whose score lies within TURN_CLOSE of the best are told apart by
 * the language model over the TURN_LINES longest lines of each, read.  On
 * 16-px pages of broken strokes the classifier read its sample better
 * upside down (0.79 against 0.74 as it came, p007 of bench/read). */
const double TURN_CLOSE = 0.1;
const int TURN_LINES = 3;

/* When the caller gave the direction, another turn must read its sample
 * better than the page as it came by this much, or it is out of the
 * running (the language model does not tell it apart either): on 16-px
 * 1-bit pages of song type, skewed and told vertical, every turn read at
 * 0.61 to 0.74, and on five of eight such pages one turned by a quarter or
 * a half won (p073 of bench/read turned by a quarter, 0.71 against 0.64,
 * its broken glyphs leaving blanks both ways, and read 2672 characters
 * where the page holds 1056); the right turns of the pages above led by
 * 0.10 or more. */
const double TURN_GIVEN_LEAD = 0.1;
/* Close turns are told apart after fewer lines when each has TURN_EARLY
 * characters read and one leads by TURN_LEAD in mean ln P.  On bench/read's
 * 84 pages 11 had close turns.  After one line each, on 8 the turn that
 * three lines choose led the others by 1.75 to 5.0; on the other 3 the
 * turns were within 0.8 or one had read 1 to 4 characters, so they went
 * on to three lines.  Every page was turned as before. */
const int TURN_EARLY = 10;
const double TURN_LEAD = 1.5;

/* A page that reads as it came with at least this mean confidence is not
 * tried in the other turns.  On bench/read's 14 --quick pages the turns
 * that were wrong read at 0.00 to 0.79 (0.79 a page of broken strokes),
 * the pages as they came at 0.68 to 0.89, half of them at 0.85 or more. */
const double TURN_SURE = 0.85;

/* Candidates the search is offered for each segment. */
const int READ_TOP = 5;

/* The ink of a 1-bpp image as GlyphInk bytes (0 paper, 255 ink). */
std::vector<unsigned char> ink_of(PIX *image, int *rows, int *cols)
{
    *cols = pixGetWidth(image);
    *rows = pixGetHeight(image);
    std::vector<unsigned char> ink((size_t)*rows * *cols, 0);
    l_uint32 *data = pixGetData(image);
    int wpl = pixGetWpl(image), words = (*cols + 31) >> 5;
    for (int r = 0; r < *rows; r++) {
        const l_uint32 *line = data + (size_t)r * wpl;
        unsigned char *out = &ink[(size_t)r * *cols];
        /* Each pixel of ink, from the left, a word at a time. */
        for (int i = 0; i < words; i++)
            for (l_uint32 bits = line[i]; bits;) {
                int b = __builtin_clz(bits), c = (i << 5) + b;
                if (c >= *cols)
                    break;
                out[c] = 255;
                bits &= ~(0x80000000u >> b);
            }
    }
    return ink;
}

/* Mean top confidence of the classifier over a sample of whole-character
 * segments of the layout's lines; 0 when there is none. */
double sample_confidence(const Layout &layout, const Classify &classify)
{
    double sum = 0;
    int n = 0;
    for (const Block &block : layout.blocks)
        for (const Line &line : block.lines) {
            if (n >= TURN_SAMPLE)
                break;
            Cuts cuts = find_cuts(line);
            bool along_y = line.direction == Direction::vertical;
            std::vector<PixImage> images;
            std::vector<Shot> shots;
            for (const Segment &s : cuts.segments) {
                if (n + (int)shots.size() >= TURN_SAMPLE)
                    break;
                if (s.to != s.from + 1 || cuts.cuts[s.from].ink || cuts.cuts[s.to].ink)
                    continue;
                int along = along_y ? s.box.h : s.box.w, across = along_y ? s.box.w : s.box.h;
                int longer = std::max(along, across);
                if (longer < SAMPLE_LOW * line.size || longer > SAMPLE_HIGH * line.size)
                    continue;
                PixImage image = segment_image(line, s);
                if (!image)
                    continue;
                shots.push_back({image.get(), s.box});
                images.push_back(std::move(image));
            }
            if (shots.empty())
                continue;
            for (const std::vector<Candidate> &top : classify(shots, line))
                sum += top.empty() ? 0 : top[0].probability;
            n += (int)shots.size();
        }
    return n ? sum / n : 0;
}

/* Whether a line's text holds a Latin word or a number: two ASCII letters
 * or digits in a row. */
bool has_latin_word(const std::u32string &text)
{
    auto alnum = [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    };
    for (size_t k = 0; k + 1 < text.size(); k++)
        if (alnum(text[k]) && alnum(text[k + 1]))
            return true;
    return false;
}

/* The candidates of the segments a page's layout has had read, by the
 * line (its box, size and direction) and the segment's box: the turn's
 * sample, the lines that tell close turns apart, settle_cuts and the
 * search ask for many of the same segments, and each is read once. */
using SegmentKey = std::array<int, 10>;
struct SegmentHash {
    size_t operator()(const SegmentKey &key) const
    {
        uint64_t h = 1469598103934665603ull;    /* FNV-1a over the numbers */
        for (int v : key)
            h = (h ^ (uint32_t)v) * 1099511628211ull;
        return (size_t)h;
    }
};
using Known = std::unordered_map<SegmentKey, std::vector<Candidate>, SegmentHash>;

Classify read_once(const Classify &classify, Known &known)
{
    return [&classify, &known](const std::vector<Shot> &shots, const Line &line) {
        /* The segments not read before, read together. */
        std::vector<std::vector<Candidate> *> held;
        std::vector<Shot> fresh;
        std::vector<std::vector<Candidate> *> into;
        for (const Shot &shot : shots) {
            const Rect &box = shot.box;
            auto at = known.try_emplace({line.box.x, line.box.y, line.box.w, line.box.h, line.size,
                                         (int)line.direction, box.x, box.y, box.w, box.h});
            held.push_back(&at.first->second);
            if (at.second) {
                fresh.push_back(shot);
                into.push_back(&at.first->second);
            }
        }
        if (!fresh.empty()) {
            std::vector<std::vector<Candidate>> read = classify(fresh, line);
            for (size_t k = 0; k < into.size() && k < read.size(); k++)
                *into[k] = std::move(read[k]);
        }
        std::vector<std::vector<Candidate>> out;
        for (const std::vector<Candidate> *top : held)
            out.push_back(*top);
        return out;
    };
}

/* Of the turns marked close, the one whose TURN_LINES lines with the most
 * pieces the language model finds likeliest as read (the mean ln P of a
 * character), or -1 when none holds a character.  The turns' lines are
 * read a round at a time (each turn's longest, then its next), with the
 * segments each turn's `known` holds; once every turn has TURN_EARLY
 * characters read and one leads all others by TURN_LEAD, it is taken
 * without the rest. */
int likeliest_turn(const Layout layouts[4], const bool close[4], Known known[4],
                   const Classify &classify, const CharModel &model,
                   const SearchWeights &weights)
{
    std::vector<const Line *> lines[4];
    for (int q = 0; q < 4; q++) {
        if (!close[q])
            continue;
        for (const Block &block : layouts[q].blocks)
            for (const Line &line : block.lines)
                lines[q].push_back(&line);
        std::stable_sort(lines[q].begin(), lines[q].end(), [](const Line *a, const Line *b) {
            return a->parts.size() > b->parts.size();
        });
        if ((int)lines[q].size() > TURN_LINES)
            lines[q].resize(TURN_LINES);
    }
    double sum[4] = {};
    int n[4] = {};
    auto mean = [&](int q) { return n[q] ? sum[q] / n[q] : -1e9; };
    for (int round = 0; round < TURN_LINES; round++) {
        for (int q = 0; q < 4; q++) {
            if (!close[q] || round >= (int)lines[q].size())
                continue;
            /* Read as the page will be read, settled first: the lines of
             * the turn that wins are not read again. */
            const Line &line = *lines[q][(size_t)round];
            Classify once = read_once(classify, known[q]);
            LineText read = read_line(line, settle_cuts(line, find_cuts(line), once), once,
                                      &model, weights);
            CharState state = char_model_start();
            for (char32_t c : read.text) {
                if (c == U' ')
                    continue;
                sum[q] += char_model_score(model, state, c);
                state = char_model_next(model, state, c);
                n[q]++;
            }
        }
        int leader = -1;
        bool early = true;
        for (int q = 0; q < 4; q++) {
            if (!close[q])
                continue;
            early = early && n[q] >= TURN_EARLY;
            if (leader < 0 || mean(q) > mean(leader))
                leader = q;
        }
        for (int q = 0; q < 4; q++)
            early = early && (!close[q] || q == leader || mean(leader) - mean(q) >= TURN_LEAD);
        if (early)
            return leader;
    }
    int likeliest = -1;
    for (int q = 0; q < 4; q++)
        if (close[q] && n[q] && (likeliest < 0 || mean(q) > mean(likeliest)))
            likeliest = q;
    return likeliest;
}

/* A line's reading is garbage when the classifier is far less sure of
 * its characters than of any line that reads right (mean confidence below
 * HOPELESS_CONFIDENCE), or when it holds more characters than its length
 * allows: one every HOPELESS_PITCH of the page's character size (half-width
 * Latin letters included), and HOPELESS_SLACK more.  Such a line is left
 * out: a line of garbage costs a reader more than a gap that is said.  On
 * bench/read's 84 pages the lines of pages read right (CER under 10 %)
 * are at 0.5 or more but for a 4-px dot; at 0.5 four lines go (that dot,
 * three of a 16-px skewed page) and no page reads worse; at 0.6 that
 * skewed page loses lines that were partly right (CER 82.1 -> 83.0 %). */
const double HOPELESS_CONFIDENCE = 0.5;
const double HOPELESS_PITCH = 0.4;
const int HOPELESS_SLACK = 2;

bool hopeless(const Line &line, const LineText &text, int page_size)
{
    size_t n = text.confidence.size();
    if (n == 0)
        return false;
    double sum = 0;
    for (double c : text.confidence)
        sum += c;
    int along = line.direction == Direction::vertical ? line.box.h : line.box.w;
    double room = page_size > 0 ? along / (HOPELESS_PITCH * page_size) : 1e9;
    return sum / (double)n < HOPELESS_CONFIDENCE || (double)n > room + HOPELESS_SLACK;
}

}  // namespace

double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/*
 * reader_heap(jobs)
 *
 * jobs: the pages read at once (threads reading).
 * Call it once, before the models are loaded and before any job starts.
 *
 * Notes:
 *   1. Every stage makes and drops whole-page images.  Memory freed stays
 *      in the heap (no trimming, no separate mapping below 32 MB, the
 *      most glibc allows) so the next image reuses pages already faulted
 *      in instead of faulting in new ones.
 *   2. Most of a page's time outside its stages is first touches of the
 *      heap: about 6,500 faults of 4 kB for a 1280 x 1664 page.  With one
 *      job every thread allocates from the main heap, which is grown by
 *      64 MB at once and marked for transparent large pages: 2 MB a fault
 *      (about 1,600 faults on that page).  With several jobs each keeps
 *      its own heap, as they would contend for one.
 *   3. Where large pages are off or madvise fails, the heap is as it
 *      would be without the mark; nothing read depends on it.
 */
void reader_heap(int jobs)
{
    const size_t LARGE_PAGE = 2u << 20, GROWTH = 64u << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    if (jobs != 1)
        return;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, (int)GROWTH);
    /* A block the heap cannot hold yet grows it by GROWTH (volatile: the
     * compiler would drop a malloc freed unused). */
    uintptr_t start = (uintptr_t)sbrk(0);
    void *volatile grow = malloc(LARGE_PAGE);
    uintptr_t end = (uintptr_t)sbrk(0);
    free(grow);
    uintptr_t first = (start + LARGE_PAGE - 1) & ~(uintptr_t)(LARGE_PAGE - 1);
    uintptr_t last = end & ~(uintptr_t)(LARGE_PAGE - 1);
    if (last > first)
        madvise((void *)first, last - first, MADV_HUGEPAGE);
}

/*
 * reader_classify(model)
 *
 * model: the classifier, which must outlive the function returned.
 * Returns the search's classifier: a segment image (1 bpp, cropped to its
 * ink), its box relative to the line and the line -> the model's top
 * READ_TOP candidates.  See note 2 for the line's place.
 */
Classify reader_classify(const ClassifyModel &model)
{
    return [&model](const std::vector<Shot> &shots, const Line &line) {
        std::vector<std::vector<unsigned char>> inks(shots.size());
        std::vector<GlyphInk> glyphs(shots.size());
        std::vector<GlyphLine> places(shots.size());
        for (size_t k = 0; k < shots.size(); k++) {
            int rows = 0, cols = 0;
            inks[k] = ink_of(shots[k].image, &rows, &cols);
            glyphs[k] = {rows, cols, inks[k].data()};
            if (line.direction == Direction::horizontal && line.size > 0) {
                places[k].em = (float)line.size;
                places[k].top = (float)(line.box.h - line.size) / 2 - (float)shots[k].box.y;
            }
        }
        return classify_glyphs(model, glyphs.data(), places.data(), (int)shots.size(), READ_TOP);
    };
}

void page_to_input(const PageTransform &t, double x, double y, double *ix, double *iy)
{
    /* Undo the quarter turns (clockwise) on the scaled page. */
    double sw = t.scaled_width, sh = t.scaled_height, px = x, py = y;
    switch (t.turn & 3) {
    case 1: px = y; py = sh - x; break;
    case 2: px = sw - x; py = sh - y; break;
    case 3: px = sw - y; py = x; break;
    default: break;
    }
    /* Undo the scale, the deskew about the centre of the embedding page,
     * the embedding, and the halving. */
    double s = t.scale > 0 ? t.scale : 1;
    px /= s;
    py /= s;
    int w = t.halved_width > 0 ? t.halved_width : t.width;
    int h = t.halved_height > 0 ? t.halved_height : t.height;
    int uw = t.upright_width > 0 ? t.upright_width : w;
    int uh = t.upright_height > 0 ? t.upright_height : h;
    double cx = uw / 2, cy = uh / 2;
    double c = cos(t.radians), n = sin(t.radians);
    double dx = px - cx, dy = py - cy;
    *ix = cx + c * dx + n * dy - (uw - w) / 2;
    *iy = cy - n * dx + c * dy - (uh - h) / 2;
    if (t.halved_width > 0 && t.halved_height > 0) {
        *ix *= (double)t.width / t.halved_width;
        *iy *= (double)t.height / t.halved_height;
    }
}

Rect page_box_to_input(const PageTransform &t, const Rect &box)
{
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (int k = 0; k < 4; k++) {
        double x, y;
        page_to_input(t, box.x + (k & 1 ? box.w : 0), box.y + (k & 2 ? box.h : 0), &x, &y);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    Rect r;
    r.x = std::clamp((int)floor(left), 0, std::max(0, t.width));
    r.y = std::clamp((int)floor(top), 0, std::max(0, t.height));
    r.w = std::clamp((int)ceil(right), 0, std::max(0, t.width)) - r.x;
    r.h = std::clamp((int)ceil(bottom), 0, std::max(0, t.height)) - r.y;
    return r;
}

/*
 * read_page(image, model, options)
 *
 * image: a decoded page, any depth Leptonica has (1, 2, 4, 8 bits with or
 * without a colour map, 16, 32 with or without alpha); model: the loaded
 * classifier; options: direction, whether to decide the turn, the
 * language model and the search's weights.  Returns the reading; when
 * the page has no text (or cannot be converted), error says why and
 * there are no lines.
 */
PageReading read_page(Pix *image, const ClassifyModel &model, const ReadOptions &options)
{
    PageReading out;
    /* The thread's CPU clock is a system call: read only when asked. */
    auto seconds = [&options] { return options.times ? thread_seconds() : 0.0; };
    double clock = seconds();

    /* 1. The page stage. */
    PIX *grey = page_grey(image, &out.prepared.page);
    if (!grey) {
        out.error = PAGE_NO_GREY;
        return out;
    }
    out.transform.width = pixGetWidth(grey);
    out.transform.height = pixGetHeight(grey);
    PageTarget target;
    target.text_low = READ_TEXT_LOW;
    target.text_high = READ_TEXT_HIGH;
    target.scale_high = READ_SCALE_HIGH;
    target.pixels_high = READ_PIXELS_HIGH;
    target.upscaled_level = READ_UPSCALED_LEVEL;
    target.keep_marks = true;
    target.halve_from = READ_HALVE_FROM;
    PIX *bin = page_prepare(grey, target, &out.prepared, &out.error);
    pixDestroy(&grey);
    if (!bin)
        return out;
    if (out.prepared.page.text_size < READ_TEXT_SMALLEST) {
        pixDestroy(&bin);
        out.error = PAGE_NO_TEXT;
        return out;
    }
    PixImage prepared(bin);
    out.transform.halved_width = out.prepared.halved_width;
    out.transform.halved_height = out.prepared.halved_height;
    out.transform.radians = out.prepared.radians;
    out.transform.upright_width = out.prepared.upright_width;
    out.transform.upright_height = out.prepared.upright_height;
    /* The scale as applied: page_prepare leaves a page it would scale by
     * less than 2 % as it is, and prepared.scale is the scale it aimed at. */
    out.transform.scale = out.prepared.upright_width > 0
        ? (double)pixGetWidth(bin) / out.prepared.upright_width
        : out.prepared.scale;
    out.transform.scaled_width = pixGetWidth(bin);
    out.transform.scaled_height = pixGetHeight(bin);

    double now = seconds();
    out.times.page = now - clock;
    clock = now;

    /* 2. The turn that reads best. */
    Classify plain = reader_classify(model);
    double classifying = 0;
    Classify classify = [&](const std::vector<Shot> &shots, const Line &line) {
        double start = seconds();
        std::vector<std::vector<Candidate>> read = plain(shots, line);
        classifying += seconds() - start;
        out.times.classified += (int)shots.size();
        return read;
    };
    Layout layout;
    PixImage upright;
    Known known[4];
    if (options.turn) {
        double best = -1;
        Layout layouts[4];
        double scores[4] = {-1e9, -1e9, -1e9, -1e9};
        /* A quarter turn that shows its lines the other way from the
         * direction the caller gave is not the page upright (unless every
         * turn is so). */
        bool given = options.direction != DirectionHint::decide;
        Direction wanted = options.direction == DirectionHint::vertical
                               ? Direction::vertical : Direction::horizontal;
        Direction layout_blanks = Direction::horizontal;
        for (int q = 0; q < 4; q++) {
            /* A page that shows its lines the given way as it came shows
             * them the other way turned by a quarter (on all 84 pages of
             * bench/read): such a turn is not laid out. */
            if (q % 2 == 1 && given && layout_blanks == wanted)
                continue;
            PixImage turned(q ? pixRotateOrth(bin, q) : pixClone(bin));
            if (!turned)
                continue;
            Layout candidate = find_layout(turned.get(), options.direction);
            if (q == 0)
                layout_blanks = candidate.blanks;
            /* (A quarter turn so penalised scores at most 0, below the
             * page as it came: its sample is not read.) */
            bool other_way = q % 2 == 1 && given && candidate.blanks != wanted;
            if (!other_way)
                out.turn_confidence[q] = sample_confidence(candidate, read_once(classify, known[q]));
            if (options.language)
                layouts[q] = candidate;
            double score = out.turn_confidence[q] + (q == 0 ? TURN_MARGIN : 0);
            if (other_way)
                score -= 1;
            if (q > 0 && given
                && out.turn_confidence[q] < out.turn_confidence[0] + TURN_GIVEN_LEAD)
                score -= 1;
            scores[q] = score;
            if (score > best) {
                best = score;
                out.transform.turn = q;
                layout = std::move(candidate);
                if (options.keep_page)
                    upright = std::move(turned);
            }
            if (q == 0 && out.turn_confidence[0] >= TURN_SURE)
                break;
        }
        /* Turns that read their sample about as well as the best are told
         * apart by how likely the language model finds a few of their
         * lines as read. */
        int close = 0;
        for (int q = 0; q < 4; q++)
            close += best - scores[q] <= TURN_CLOSE;
        if (options.language && close > 1) {
            int first = out.transform.turn;
            bool near[4];
            for (int q = 0; q < 4; q++)
                near[q] = best - scores[q] <= TURN_CLOSE;
            int likeliest = likeliest_turn(layouts, near, known, classify, *options.language,
                                           options.weights);
            if (likeliest >= 0)
                out.transform.turn = likeliest;
            if (out.transform.turn != first) {
                layout = std::move(layouts[out.transform.turn]);
                if (options.keep_page)
                    upright.reset(out.transform.turn ? pixRotateOrth(bin, out.transform.turn)
                                                     : pixClone(bin));
            }
        }
        now = seconds();
        out.times.turn = now - clock;
    } else {
        layout = find_layout(bin, options.direction);
        if (options.keep_page)
            upright.reset(pixClone(bin));
        now = seconds();
        out.times.layout = now - clock;
    }
    clock = now;
    classifying = 0;

    /* 3. Lines, cuts, the best path through each, the text. */
    out.direction = layout.direction;
    out.size = layout.size;
    out.blocks = (int)layout.blocks.size();
    out.left_out = layout.left_out;
    std::vector<std::u32string> texts;
    /* The text runs on from line to line of a paragraph, across blocks
     * too where the layout finds it carried on: the model starts each line
     * where the one before it ended. */
    CharState context;
    Layout kept = layout;
    for (Block &block : kept.blocks)
        block.lines.clear();
    Classify once = read_once(classify, known[out.transform.turn]);
    for (size_t b = 0; b < layout.blocks.size(); b++) {
        const std::vector<Line> &lines = layout.blocks[b].lines;
        std::vector<Cuts> found;
        for (const Line &line : lines)
            found.push_back(find_cuts(line));
        const CellGrid grid = cell_grid(lines, found);
        for (size_t k = 0; k < lines.size(); k++) {
            const Line &line = lines[k];
            ReadLine read;
            read.direction = line.direction;
            read.box = line.box;
            read.block = (int)b;
            read.paragraph = line.paragraph;
            double before = classifying;
            Cuts gridded = cuts_on_grid(line, found[k], grid);
            bool narrowed = gridded.segments.size() < found[k].segments.size();
            Cuts cuts = settle_cuts(line, gridded, once);
            now = seconds();
            out.times.cuts += now - clock - (classifying - before);
            clock = now;
            before = classifying;
            const CharState start = line.paragraph ? CharState() : context;
            read.text = read_line(line, cuts, once, options.language, options.weights, start);
            /* Latin words read off the grid: read with every segment
             * (cuts_on_grid, note 2). */
            if (narrowed && has_latin_word(read.text.text))
                read.text = read_line(line, settle_cuts(line, found[k], once), once,
                                      options.language, options.weights, start);
            context = read.text.context;
            now = seconds();
            out.times.search += now - clock - (classifying - before);
            clock = now;
            /* A line read as garbage is left out, and counted. */
            if (hopeless(line, read.text, layout.size)) {
                out.hopeless_lines++;
                out.hopeless_characters += (int)read.text.confidence.size();
                context = CharState();
                continue;
            }
            kept.blocks[b].lines.push_back(line);
            texts.push_back(read.text.text);
            out.lines.push_back(std::move(read));
        }
    }
    out.text = page_text(kept, texts);
    if (out.lines.empty())
        out.error = PAGE_NO_TEXT;
    out.page = std::move(upright);
    out.times.classify = classifying;
    out.times.search += seconds() - clock;
    return out;
}
