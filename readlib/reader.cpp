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
 *      binarised and cleaned, exactly as lumaocr-prep prepares a page;
 *   2. the quarter turn that makes the page upright: the binary page is
 *      laid out in each of the four turns, and the turn whose sample of
 *      whole-character segments the classifier reads with the highest
 *      mean confidence wins (the page as it came needs to be beaten by
 *      TURN_MARGIN, and is not tried in the other turns when it reads at
 *      TURN_SURE or more; when the caller gave the direction, a quarter
 *      turn whose blanks show lines the other way only wins if all do: on
 *      a faded 20-px page of kai type mixed with Latin, turned by three
 *      quarters, the classifier read its sample best);
 *   3. the layout of the upright page, the cuts of each line with the
 *      places the classifier is sure of settled (settle_cuts), the best
 *      path through them (read_line; both call the classifier through
 *      reader_classify, and read a segment once; the language model's
 *      context carried on from line to line within a paragraph), and the
 *      page's text (page_text).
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

#include <math.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <map>

namespace {

/* Text smaller than this (pixels, the page's typical character height)
 * is scaled up before it is binarised, text larger scaled down to the
 * upper limit: the classifier normalises every glyph to a 64 pixel plane,
 * and larger glyphs only cost time. */
const int READ_TEXT_LOW = 28;
const int READ_TEXT_HIGH = 64;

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
    int wpl = pixGetWpl(image);
    for (int r = 0; r < *rows; r++) {
        l_uint32 *line = data + (size_t)r * wpl;
        for (int c = 0; c < *cols; c++)
            if (GET_DATA_BIT(line, c))
                ink[(size_t)r * *cols + c] = 255;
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
            for (const Segment &s : cuts.segments) {
                if (n >= TURN_SAMPLE)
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
                std::vector<Candidate> top = classify(image.get(), s.box, line);
                sum += top.empty() ? 0 : top[0].probability;
                n++;
            }
        }
    return n ? sum / n : 0;
}

/* Mean ln P of a character, by the language model, over the TURN_LINES
 * lines of the layout with the most pieces, read with it; -1e9 when they
 * hold no character. */
double lines_likelihood(const Layout &layout, const Classify &classify, const CharModel &model,
                        const SearchWeights &weights)
{
    std::vector<const Line *> lines;
    for (const Block &block : layout.blocks)
        for (const Line &line : block.lines)
            lines.push_back(&line);
    std::stable_sort(lines.begin(), lines.end(), [](const Line *a, const Line *b) {
        return a->parts.size() > b->parts.size();
    });
    if ((int)lines.size() > TURN_LINES)
        lines.resize(TURN_LINES);
    double sum = 0;
    int n = 0;
    for (const Line *line : lines) {
        LineText read = read_line(*line, find_cuts(*line), classify, &model, weights);
        CharState state = char_model_start();
        for (char32_t c : read.text) {
            if (c == U' ')
                continue;
            sum += char_model_score(model, state, c);
            state = char_model_next(model, state, c);
            n++;
        }
    }
    return n ? sum / n : -1e9;
}

}  // namespace

double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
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
    return [&model](PIX *image, const Rect &box, const Line &line) {
        int rows = 0, cols = 0;
        std::vector<unsigned char> ink = ink_of(image, &rows, &cols);
        GlyphLine place;
        if (line.direction == Direction::horizontal && line.size > 0) {
            place.em = (float)line.size;
            place.top = (float)(line.box.h - line.size) / 2 - (float)box.y;
        }
        return classify_glyph(model, {rows, cols, ink.data()}, place, READ_TOP);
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
     * and the embedding. */
    double s = t.scale > 0 ? t.scale : 1;
    px /= s;
    py /= s;
    int uw = t.upright_width > 0 ? t.upright_width : t.width;
    int uh = t.upright_height > 0 ? t.upright_height : t.height;
    double cx = uw / 2, cy = uh / 2;
    double c = cos(t.radians), n = sin(t.radians);
    double dx = px - cx, dy = py - cy;
    *ix = cx + c * dx + n * dy - (uw - t.width) / 2;
    *iy = cy - n * dx + c * dy - (uh - t.height) / 2;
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
    double clock = thread_seconds();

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
    PIX *bin = page_prepare(grey, target, &out.prepared, &out.error);
    pixDestroy(&grey);
    if (!bin)
        return out;
    PixImage prepared(bin);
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

    double now = thread_seconds();
    out.times.page = now - clock;
    clock = now;

    /* 2. The turn that reads best. */
    Classify plain = reader_classify(model);
    double classifying = 0;
    Classify classify = [&](PIX *image, const Rect &box, const Line &line) {
        double start = thread_seconds();
        std::vector<Candidate> top = plain(image, box, line);
        classifying += thread_seconds() - start;
        out.times.classified++;
        return top;
    };
    Layout layout;
    PixImage upright;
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
        for (int q = 0; q < 4; q++) {
            PixImage turned(q ? pixRotateOrth(bin, q) : pixClone(bin));
            if (!turned)
                continue;
            Layout candidate = find_layout(turned.get(), options.direction);
            if (options.language)
                layouts[q] = candidate;
            out.turn_confidence[q] = sample_confidence(candidate, classify);
            double score = out.turn_confidence[q] + (q == 0 ? TURN_MARGIN : 0);
            if (q % 2 == 1 && given && candidate.blanks != wanted)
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
            double likeliest = -1e9;
            for (int q = 0; q < 4; q++) {
                if (best - scores[q] > TURN_CLOSE)
                    continue;
                double l = lines_likelihood(layouts[q], classify, *options.language,
                                            options.weights);
                if (l > likeliest) {
                    likeliest = l;
                    out.transform.turn = q;
                }
            }
            if (out.transform.turn != first) {
                layout = std::move(layouts[out.transform.turn]);
                if (options.keep_page)
                    upright.reset(out.transform.turn ? pixRotateOrth(bin, out.transform.turn)
                                                     : pixClone(bin));
            }
        }
        now = thread_seconds();
        out.times.turn = now - clock;
    } else {
        layout = find_layout(bin, options.direction);
        if (options.keep_page)
            upright.reset(pixClone(bin));
        now = thread_seconds();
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
    for (size_t b = 0; b < layout.blocks.size(); b++)
        for (const Line &line : layout.blocks[b].lines) {
            ReadLine read;
            read.direction = line.direction;
            read.box = line.box;
            read.block = (int)b;
            read.paragraph = line.paragraph;
            /* settle_cuts and the search ask for the same segments: each
             * is read once. */
            std::map<std::array<int, 4>, std::vector<Candidate>> known;
            Classify once = [&](PIX *image, const Rect &box, const Line &l) {
                auto at = known.try_emplace({box.x, box.y, box.w, box.h});
                if (at.second)
                    at.first->second = classify(image, box, l);
                return at.first->second;
            };
            double before = classifying;
            Cuts cuts = settle_cuts(line, find_cuts(line), once);
            now = thread_seconds();
            out.times.cuts += now - clock - (classifying - before);
            clock = now;
            before = classifying;
            read.text = read_line(line, cuts, once, options.language, options.weights,
                                  line.paragraph ? CharState() : context);
            context = read.text.context;
            now = thread_seconds();
            out.times.search += now - clock - (classifying - before);
            clock = now;
            texts.push_back(read.text.text);
            out.lines.push_back(std::move(read));
        }
    out.text = page_text(layout, texts);
    if (out.lines.empty())
        out.error = PAGE_NO_TEXT;
    out.page = std::move(upright);
    out.times.classify = classifying;
    out.times.search += thread_seconds() - clock;
    return out;
}
