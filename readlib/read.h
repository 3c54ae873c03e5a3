/*
 * read.h - the map of the second recogniser's library, stage by stage.
 *
 * Data flows one way: page -> layout -> cuts -> classify -> search ->
 * output.  Each stage takes plain data from the one before and returns
 * plain data; a model is loaded once and passed in.  No global state.
 */
#ifndef LUMAOCR_READ_H
#define LUMAOCR_READ_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

/* ---- language model: a character in its context (lm.cpp) ---- */

/* The longest n-gram a model file may hold. */
const int CHAR_MODEL_MAX_ORDER = 4;

/* Reserved tokens of a character model; the characters of its vocabulary
 * follow from CHAR_FIRST on, in the order of their code points. */
enum CharToken {
    CHAR_UNKNOWN = 0,          /* a character outside the vocabulary */
    CHAR_BEGIN = 1,            /* the start of a sentence (never predicted) */
    CHAR_END = 2,              /* the end of a sentence */
    CHAR_LATIN = 3,            /* any Latin letter, either case, either width */
    CHAR_DIGIT = 4,            /* any digit, either width */
    CHAR_FIRST = 5
};

/* One order of the backoff model, as stored: entries sorted by their
 * context's entry, then by their last token.  Order 1 has one entry per
 * token (no word array); the highest order has no backoff or child.
 * Logarithms are fixed point: ln P = -prob / CHAR_PROB_STEP, ln backoff
 * weight = backoff / CHAR_BACKOFF_STEP. */
const double CHAR_PROB_STEP = 2048;
const double CHAR_BACKOFF_STEP = 1024;
struct CharModelLevel {
    uint32_t count = 0;             /* entries */
    const uint16_t *word = nullptr; /* last token of each entry */
    const uint16_t *prob = nullptr; /* -ln P(word | context), fixed point */
    const int16_t *backoff = nullptr;  /* ln backoff weight as a context, fixed point */
    const uint32_t *child = nullptr;   /* count + 1: entry i's continuations are
                                          child[i] .. child[i+1]-1 of the next order */
};

/* A character n-gram model, loaded once and passed in; its arrays point
 * into the file's read-only mapping. */
struct CharModel {
    int order = 0;                  /* looks back order - 1 characters */
    int tokens = 0;                 /* CHAR_FIRST + characters */
    const uint32_t *codes = nullptr;/* code point of token CHAR_FIRST + i, ascending */
    const float *member = nullptr;  /* 128 values: ln P(c | its class) of an ASCII
                                       letter or digit c, 0 for the others */
    CharModelLevel level[CHAR_MODEL_MAX_ORDER];
    const void *mapping = nullptr;  /* the file, owned */
    size_t mapping_size = 0;
};

/* What a path has read, as far as the model looks back: the last
 * order - 1 tokens, oldest first.  Small and copied freely. */
struct CharState {
    uint16_t token[CHAR_MODEL_MAX_ORDER - 1] = {};
    int length = 0;
};

/* Loads a model file (lm.bin, made by lumaocr-lm-build); false with one
 * line in `error` when the file is missing, truncated or not a model. */
bool char_model_load(const std::string &path, CharModel &model, std::string &error);

/* Releases what char_model_load took; the model is empty afterwards. */
void char_model_free(CharModel &model);

/* The character the model sees for c: full-width letters and digits are
 * the ASCII ones, U+2014 and U+00B7 the dash and the dot GB 2312 decodes
 * to (U+2015, U+30FB), the ideographic space a space. */
char32_t char_model_fold(char32_t c);

/* The token of character c among `count` vocabulary code points `codes`
 * (ascending): a class for letters and digits, CHAR_UNKNOWN for a
 * character outside the vocabulary, -1 for white space (which the model
 * does not see). */
int char_model_token(const uint32_t *codes, int count, char32_t c);

/* An empty history (the start of a line, which need not start a
 * sentence), or with `sentence` the start of a sentence. */
CharState char_model_start(bool sentence = false);

/* ln P(c | state): the token's backoff probability, plus for a letter or
 * digit ln P(c | its class).  White space scores 0. */
double char_model_score(const CharModel &model, const CharState &state, char32_t c);

/* The state after reading c (unchanged by white space), and after a
 * token (not -1) that the caller looked up once. */
CharState char_model_next(const CharModel &model, const CharState &state, char32_t c);
CharState char_model_next_token(const CharModel &model, const CharState &state, int token);

/* ln P(token | history) of the backoff model, history oldest first (only
 * its last order - 1 tokens count).  The builder computes the backoff
 * weights through it. */
double char_model_token_score(const CharModel &model, const uint16_t *history, int length,
                              int token);
/* ---- layout: binary page -> text blocks -> lines (layout.cpp) ---- */

/* A 1-bpp Leptonica image owned by the holder; pixDestroy when it goes. */
struct PixFree {
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using PixImage = std::unique_ptr<PIX, PixFree>;

/* A rectangle in pixels: left, top, width, height. */
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

enum class Direction { horizontal, vertical };

/* A text line (a column in vertical text), read along its direction:
 * left to right, or top to bottom. */
struct Line {
    Direction direction = Direction::horizontal;
    Rect box;                  /* on the page */
    int size = 0;              /* typical character size across the line, pixels */
    bool paragraph = false;    /* the first line of a paragraph */
    std::vector<Rect> parts;   /* its connected components, relative to box,
                                  in order along the line */
    std::shared_ptr<PIX> image;/* box.w x box.h, 1 bpp, ink 1: only the line's
                                  own components */
};

/* A text block (a column of a page, a heading, a page number). */
struct Block {
    Rect box;                  /* on the page */
    std::vector<Line> lines;   /* in reading order */
};

struct Layout {
    Direction direction = Direction::horizontal;
    Direction blanks = Direction::horizontal;  /* the direction the blanks
                                  inside the blocks show, whatever the hint */
    int size = 0;              /* typical character size of the page's text */
    std::vector<Block> blocks; /* in reading order */
    int left_out = 0;          /* components dropped: specks, rules, pictures */
};

/* What the caller knows about the page's direction. */
enum class DirectionHint { decide, horizontal, vertical };

/* The text blocks and lines of a binary page (1 bpp, ink 1), in reading
 * order: horizontal pages top to bottom, columns left to right; vertical
 * pages columns right to left.  An empty or inkless page gives no blocks;
 * a page that is not 1 bpp gives no blocks either. */
Layout find_layout(PIX *page, DirectionHint hint = DirectionHint::decide);

/* ---- components (components.cpp): the connected ink of a binary image ---- */

/* An 8-connected component of ink: its box and its pixel count. */
struct InkComponent {
    Rect box;
    int ink = 0;
};

/* The 8-connected components of a 1-bpp image (ink 1), in the order and
 * with the boxes pixConnComp gives; with images, *images gets a PIXA of
 * each component's own pixels in its box, as pixConnComp's (the caller
 * destroys it).  Nothing (and no PIXA) for an image that is not 1 bpp or
 * on failure. */
std::vector<InkComponent> ink_components(PIX *bin, PIXA **images = nullptr);

/* The ink of each row (by_row) or each column of a 1-bpp image; empty for
 * an image that is not 1 bpp. */
std::vector<int> ink_counts(PIX *bin, bool by_row);

/* ---- cuts: a line -> candidate cut points and segments (cuts.cpp) ---- */

/* A place where a line may be cut, along the line in line coordinates
 * (x for horizontal lines, y for vertical ones).  Between two components
 * the ink before ends at `end` and the ink after begins at `begin` (the
 * blank between them is begin - end, below 0 where their spans overlap a
 * little); a cut through touching characters has begin == end and `ink`,
 * the ink crossed there in pixels (at least 1). */
struct Cut {
    int end = 0, begin = 0;
    int ink = 0;
};

/* The ink between two cuts, as the classifier sees it. */
struct Segment {
    int from = 0, to = 0;      /* indices of its cuts, from < to */
    Rect box;                  /* ink box relative to the line */
    bool alone = false;        /* a mark-sized piece alone at the far end of
                                  its cell, close before the next character */
};

struct Cuts {
    std::vector<Cut> cuts;     /* along the line; the first before all ink,
                                  the last after it */
    std::vector<Segment> segments;
};

/* Candidate cuts of a line (between components, at valleys of the ink
 * profile inside pieces too wide for one character) and the segments of
 * one to a few pieces between them, at most about 1.3 character widths
 * long; a single piece is always a segment, however long. */
Cuts find_cuts(const Line &line);

/* The grid of cells a block's lines are set on: its borders lie at
 * origin + phase + k pitch along the lines (page pixels). */
struct CellGrid {
    double pitch = 0;    /* 0: the lines are on no grid */
    double phase = 0;
    int origin = 0;      /* where the block's lines start, the least */
    int size = 0;        /* the lines' character size */
};

/* The grid of cells of a block's lines (with their cuts, in order). */
CellGrid cell_grid(const std::vector<Line> &lines, const std::vector<Cuts> &cuts);

/* A line's cuts with the segments of several pieces that start or end
 * inside a cell left out, where the block's grid fits the line; else the
 * cuts as they are. */
Cuts cuts_on_grid(const Line &line, const Cuts &cuts, const CellGrid &grid);

/* The image of a segment, cropped to its box (1 bpp, ink 1); null when
 * the segment has no ink. */
PixImage segment_image(const Line &line, const Segment &segment);

/* ---- classify: one glyph image -> its best characters, with confidences -- */

/* The hot loops of features.cpp and classify.cpp are built twice, plain
 * and for AVX2, the form the processor has picked when the program
 * loads.  They are written lane by lane with contraction off, so both
 * forms give the same bits. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define READ_FAST_FORMS __attribute__((target_clones("avx2", "default")))
#else
#define READ_FAST_FORMS
#endif

/* The feature vector of a glyph (features.cpp): 8 stroke directions on an
 * 8 x 8 grid, then the log aspect ratio of the ink box. */
enum { FEATURE_DIRECTIONS = 8, FEATURE_GRID = 8,
       FEATURE_SIZE = FEATURE_DIRECTIONS * FEATURE_GRID * FEATURE_GRID + 1,
       PLACE_SIZE = 3 };

/* A glyph image, row after row: rows x cols bytes of ink, 0 paper ... 255
 * full ink (a 1-bit image is 0 and 255).  The caller owns the bytes. */
struct GlyphInk {
    int rows = 0, cols = 0;
    const unsigned char *ink = nullptr;
};

/* Where the glyph's line lies, in the glyph image's pixel rows: the top of
 * the line's em box (may be negative or beyond the image) and the em, in
 * pixels.  em <= 0: the line is not known, the glyph is judged by its
 * shape alone. */
struct GlyphLine {
    float top = 0, em = 0;
};

/* Feature vector of a glyph, FEATURE_SIZE floats; false (features
 * untouched) when the image holds no ink. */
bool glyph_features(const GlyphInk &glyph, float *features);
/* The ink box relative to the line: height / em, width / em, and the
 * box's middle below the line's top / em; false when the line is not
 * known or the image holds no ink. */
bool glyph_place(const GlyphInk &glyph, const GlyphLine &line, float place[PLACE_SIZE]);

/* The classifier (model.cpp reads and writes it, classify.cpp runs it).
 * Classes are prototypes, each labelled with the character it reads as
 * (a traditional form is a prototype of its simplified character).  A
 * glyph's features are projected to `dims` discriminant dimensions; the
 * prototypes nearest by their first `coarse` dimensions (integers, scaled
 * by coarse_scale) make a shortlist, the nearest `shortlist` of those by
 * all dimensions (the nearer of them: classify.cpp) are scored by a
 * modified quadratic discriminant with `eigen` principal axes each, plus
 * the place in the line when known (weighted, classify.cpp).
 * Confidences are the scores' softmax at a fitted temperature.
 *
 * Its sizes and scales (ClassifySizes) with its arrays in one of two
 * forms: ClassifyArrays, vectors the trainer (and a test) fills, and
 * ClassifyModel, what the classifier reads: views of the same arrays,
 * pointing into the model file's mapping (classify_load) or into
 * ClassifyArrays handed over (classify_model).  A model copies cheaply;
 * its copies share what the views point into. */
struct ClassifySizes {
    int features = 0;       /* FEATURE_SIZE */
    int dims = 0;           /* discriminant dimensions */
    int coarse = 0;         /* leading dimensions of the first shortlist */
    int eigen = 0;          /* principal axes a prototype */
    int prototypes = 0;
    int first_list = 0;     /* prototypes kept by the coarse distance */
    int shortlist = 0;      /* of those, kept by the full distance, to be scored */
    float coarse_scale = 0; /* coarse integer = round(projected * coarse_scale) */
    float temperature = 1;  /* of the softmax, shape alone */
    float temperature_line = 1;  /* of the softmax, shape and place */
};

struct ClassifyArrays : ClassifySizes {
    std::vector<float> center;      /* features: subtracted before projecting */
    std::vector<float> projection;  /* dims x features, row after row */
    std::vector<uint32_t> labels;   /* prototypes: Unicode code point */
    std::vector<float> means;       /* prototypes x dims */
    std::vector<int8_t> coarse_means;   /* prototypes x coarse */
    std::vector<int8_t> axes;       /* prototypes x eigen x dims: unit vectors, each x its own scale */
    std::vector<float> weights;     /* prototypes x eigen: (1 / lambda - 1 / delta) / scale^2 */
    std::vector<float> residual;    /* prototypes: 1 / delta */
    std::vector<float> bias;        /* prototypes: sum log lambda + (dims - eigen) log delta */
    std::vector<float> place_mean;  /* prototypes x PLACE_SIZE */
    std::vector<float> place_weight;  /* prototypes x PLACE_SIZE: 1 / variance */
    std::vector<float> place_bias;  /* prototypes: sum log variance */
};

struct ClassifyModel : ClassifySizes {
    std::span<const float> center;  /* the arrays of ClassifyArrays, as read */
    std::span<const float> projection;
    std::span<const uint32_t> labels;
    std::span<const float> means;
    std::span<const int8_t> coarse_means;
    std::span<const int8_t> axes;
    std::span<const float> weights;
    std::span<const float> residual;
    std::span<const float> bias;
    std::span<const float> place_mean;
    std::span<const float> place_weight;
    std::span<const float> place_bias;

    /* Not in the file: made from the above by classify_ready, for the
     * processor's byte dot products.  The coarse integers in blocks of
     * COARSE_BLOCK prototypes (the last one padded with zeros), each
     * block axis group after axis group (4 axes), in a group each
     * prototype's 4 bytes in turn; and each prototype's sum of squares
     * plus 256 times its sum.  The same of every COARSE_SAMPLE-th
     * prototype, from the first, in sample_blocks and sample_norms.
     * Empty (the plain form runs, with the same results) until
     * classify_ready is called. */
    std::vector<int8_t> coarse_blocks;
    std::vector<int32_t> coarse_norms;
    std::vector<int8_t> sample_blocks;
    std::vector<int32_t> sample_norms;

    /* What the views point into: the file's mapping or the arrays
     * handed over, released with the model's last copy. */
    std::shared_ptr<const void> storage;
};

/* Bounds of the coarse integers: each coordinate within +-COARSE_LIMIT
 * (one byte, so that every prototype's row of them stays in the
 * processor's nearer cache) and at most COARSE_AXES of them, so that a
 * difference fits in 2 bytes and a squared distance in 4 (the loader
 * refuses other models). */
enum { COARSE_LIMIT = 127, COARSE_AXES = 64, COARSE_BLOCK = 16 };
/* The first list's bound is taken from every COARSE_SAMPLE-th prototype
 * (classify.cpp). */
enum { COARSE_SAMPLE = 16 };
/* Of the shortlist, the SCORED_AT_LEAST nearest by all dimensions and the
 * others within NEAR_RATIO times the nearest one's squared distance are
 * scored (classify.cpp). */
enum { SCORED_AT_LEAST = 10 };
constexpr float NEAR_RATIO = 2.0f;

/* Maps a model file read-only and points a model's views into it; false
 * with a one-line reason (no newline) in *error when it cannot be read,
 * is no model, is of another version, is cut short or its arrays are
 * not where they must be.  Writes one; false with a reason when it
 * cannot. */
bool classify_load(const char *path, ClassifyModel *model, std::string *error);
bool classify_save(const char *path, const ClassifyModel &model, std::string *error);
/* The model of arrays made in memory (the trainer's, a test's), which it
 * takes over; its derived arrays made.  The arrays must have the sizes
 * the counts give. */
ClassifyModel classify_model(ClassifyArrays arrays);
/* Makes the model's derived arrays (coarse_blocks, coarse_norms and the
 * sample's) from its others; classify_load and classify_model call it.
 * A model whose coarse axes are not a multiple of 4 gets none. */
void classify_ready(ClassifyModel *model);
/* A whole file mapped read-only (the model loaders read their files in
 * place): its bytes, released by unmap_file; false with the reason in
 * *why ("cannot open (...)", "not a regular file", "cannot map") when it
 * cannot.  An empty file maps to no bytes. */
struct FileMapping {
    const unsigned char *bytes = nullptr;
    size_t size = 0;
};
bool map_file(const char *path, FileMapping *mapping, std::string *why);
void unmap_file(FileMapping *mapping);
/* Where a program finds the model file `name` (classify.model, lm.bin):
 * beside it (the build tree), else ../share/lumaocr/NAME from it
 * (installed). */
std::string model_path(const char *name);

/* A scored prototype: the lower the score, the likelier. */
struct Scored {
    int prototype;
    float score;
};
/* A class the classifier offers for a segment, with its probability. */
struct Candidate {
    char32_t code = 0;
    double probability = 0;
};

/* Project features (FEATURE_SIZE) to model.dims floats, of one glyph or
 * of count glyphs (features and projections one after another). */
void classify_project(const ClassifyModel &model, const float *features, float *projected);
void classify_project(const ClassifyModel &model, const float *features, int count, float *projected);
/* The shortlisted prototypes of projected features, best first, scored by
 * the quadratic discriminant plus, when place is not null, the place; or
 * the same of count glyphs at once, each with its place (or null), into
 * scores[0 ... count). */
std::vector<Scored> classify_scores(const ClassifyModel &model, const float *projected,
                                    const float *place);
void classify_scores(const ClassifyModel &model, const float *projected, const float *const *places,
                     int count, std::vector<Scored> *scores);
/* Scores to candidates: softmax at the temperature, prototypes of one
 * character added together, best first, at most top of them. */
std::vector<Candidate> classify_confidences(const ClassifyModel &model,
                                            const std::vector<Scored> &scores, bool with_place,
                                            int top);
/* The whole run on one glyph: empty when the image holds no ink; and on
 * count glyphs at once (the same lists, sooner: they share the passes
 * over the model's tables), each with its line. */
std::vector<Candidate> classify_glyph(const ClassifyModel &model, const GlyphInk &glyph,
                                      const GlyphLine &line, int top);
std::vector<std::vector<Candidate>> classify_glyphs(const ClassifyModel &model, const GlyphInk *glyphs,
                                                    const GlyphLine *lines, int count, int top);

/* ---- search: the best path through a line's segments (search.cpp) ---- */

/* A segment as the classifier is shown it: its image (cropped to its
 * ink) and its box relative to the line. */
struct Shot {
    PIX *image;
    Rect box;
};
/* The classifier as the search sees it: segments of one line and the
 * line -> each segment's top-N candidates, most probable first, in the
 * segments' order.  An empty list means "no character".  The stages hand
 * over the segments of a line together, so that the classifier can share
 * its passes over the model among them. */
using Classify = std::function<std::vector<std::vector<Candidate>>(const std::vector<Shot> &shots,
                                                                   const Line &line)>;
/* A classifier of one segment at a time (a test's oracle), and the
 * Classify that asks it about each segment in turn. */
using ClassifyOne = std::function<std::vector<Candidate>(PIX *image, const Rect &box, const Line &line)>;
Classify each_alone(ClassifyOne one);

/* (cuts.cpp) The cuts of a line with the places the classifier has no
 * doubt about settled: a character-sized segment between blanks that it
 * reads as a full-width character, surely and alone, keeps no cut inside
 * it and no segment across its ends; a character-sized piece that it
 * reads whole as a likely Chinese character keeps no cut at the valleys
 * of its ink.  The rest is as it was.  The search
 * then reads the line with the classifier's time spent where it is in
 * doubt. */
Cuts settle_cuts(const Line &line, const Cuts &cuts, const Classify &classify);

/* The weights of the path score.  Pitch, character, place and beam are
 * set by hand: with them bench/read_stages reads its rendered pages at
 * 0.12 % errors with an oracle classifier that takes every part of a
 * character for a character (0.8 against 0.9 for the whole), and the
 * drawn 的/指/那 line of the tests stays whole against one fooled 0.99 to
 * 0.6 (a pitch weight of 0 splits it).  The model's weight and the cost of
 * a character with it are measured by bench/read_stages --real (held-out
 * text, the real classifier, 24 and 32 px, clean and degraded; errors
 * without the model 7.69 % clean, 13.65 % degraded): weight 0.3, 0.5, 0.7,
 * 1, 1.5 with the plain cost 0.3 leave 3.29, 3.10, 3.15, 3.20, 3.33 %
 * clean and 9.41, 9.29, 9.27, 9.33, 9.41 % degraded; at 0.5 a cost in
 * context of 1, 0.3, -0.7, -1.7, -2.7 leaves 3.27, 3.10, 2.91, 2.77,
 * 3.03 % clean and 9.36, 9.29, 9.14, 9.02, 8.92 % degraded.  The
 * beam: at 16, 8 and 6 paths bench/read_stages --real leaves the same
 * errors (1.99 % clean, 7.77 % degraded at weight 0.5), at 4 7.79 %
 * degraded; bench/read's 84 pages read alike at 16, 10, 8 and 6 but for 3
 * fewer errors on two of its unreadable pages (16-px skewed type, 1 bit),
 * and at 4 lose 4 characters on p007.  The search with the model takes 4.4
 * ms a line at 8 against 8.5 at 16. */
struct SearchWeights {
    double classifier = 1.0;   /* times the log-probability of the class */
    double language = 0.5;     /* times the language model's ln P(character |
                                  the characters before it on the line) */
    double pitch = 6.0;        /* times the squared relative pitch error
                                  between neighbouring wide characters */
    double character = 0.3;    /* cost of every character placed */
    double character_in_context = -1.7;  /* the same when the model weighs in:
                                  its own term, -language x ln P, already
                                  costs about 2 a character */
    double place = 3.0;        /* cost of a mark out of its place in the line,
                                  or of a class whose size does not fit */
    int beam = 8;              /* paths kept at every cut (note) */
};

/* What was read on a line: the characters with the boxes they came from
 * (relative to the line) and the probability of each after context. */
struct LineText {
    std::u32string text;       /* spaces between Latin words included */
    std::vector<Rect> boxes;   /* one per character of text that is not a space */
    std::vector<double> confidence;  /* one per box: the probability that the
                                  character is right, given the rest of the line
                                  as read (note) */
    std::vector<std::vector<Candidate>> others;  /* one per box: the segment's
                                  next classes after the one read, most
                                  probable first, at most LINE_OTHERS */
    CharState context;         /* what the language model looks back at after
                                  the line: where the next line of its
                                  paragraph starts (as given, without a model) */
};
const int LINE_OTHERS = 2;

/* The best reading of a line: the path through its cuts that maximises
 * classifier log-probabilities plus segmentation terms (pitch regularity
 * of wide characters, marks in their place, a cost per character) plus
 * weights.language times the model's log-probability of each character
 * after those before it (the model may be null: no context).  `context`
 * is what the model looks back at before the line's first character: the
 * previous line's LineText::context where the text runs on from it, empty
 * at the start of a paragraph.  Half-width Latin and digits come out as
 * ASCII, a space wherever the gap between two of them is a word gap.
 * Note: a character's confidence is its class's share of the probability
 * on its segment, each class the classifier offered there scored on the
 * path in its place with everything else unchanged: classifier
 * probability, place in the line, pitch, and the model over it and the
 * characters after it that look back at it.  Classes the classifier did
 * not offer keep the share they had before context.  Without a model it
 * is the classifier's probability, lowered where a class fits the place
 * better.  It does not count other segmentations of the line; with a
 * model, context_confidence makes up for that. */
LineText read_line(const Line &line, const Cuts &cuts, const Classify &classify,
                   const CharModel *model = nullptr, const SearchWeights &weights = {},
                   const CharState &context = CharState());

/* A confidence after context as the search works it out (p, 0 to 1) ->
 * how often a character read with it is right: rising with p, within 0
 * and 1, measured on pages the benchmarks do not score (search.cpp). */
double context_confidence(double p);

/* The text of a page as UTF-8: the lines of the layout in reading order,
 * each ended by a line feed, an empty line before every paragraph but the
 * first.  `lines` holds one text per line of the layout, in its order. */
std::string page_text(const Layout &layout, const std::vector<std::u32string> &lines);

/* UTF-8 of a UTF-32 string. */
std::string utf8(const std::u32string &text);

/* ---- page (page.cpp): any image -> levelled grey page, its measures,
 * ---- a clean binary page.  Images are Leptonica's (PIX). */

/* How ink is told from paper: one level on the levelled page, Sauvola
 * over a window of about a line height, or one level halfway between the
 * darkest and lightest levels of the page as it is. */
enum PageBinarise { PAGE_NORMALISED, PAGE_SAUVOLA, PAGE_GLOBAL };

/* Why a page could not be read or measured. */
enum PageError { PAGE_OK, PAGE_CANNOT_OPEN, PAGE_NOT_AN_IMAGE, PAGE_NO_GREY, PAGE_EMPTY,
                 PAGE_NO_TEXT, PAGE_FAILED, PAGE_TOO_LARGE, PAGE_LOCKED };

/* The largest page page_read expands: a side of this many pixels (two
 * metres at 400 dpi), and this many pixels in all (1.2 GB as colour). */
const int PAGE_MAX_SIDE = 30000;
const double PAGE_MAX_PIXELS = 300e6;

/* A run of rows (or columns) [start, end). */
struct PageRun {
    int start, end;
};

/* What page_clean left out of a binary page. */
struct PageCleaning {
    int speck_limit = 0;   /* components smaller than this both ways are specks */
    int specks = 0;        /* specks removed */
    int borders = 0;       /* dark bands along an edge removed */
    int blobs = 0;         /* large solid or picture-sized blobs removed */
};

/* What the page stage found on a page, in source pixels. */
struct PageMeasures {
    int width = 0, height = 0, depth = 0;   /* the image as read */
    float skew = 0, confidence = 0;         /* degrees; Leptonica's confidence */
    bool turned = false;                    /* the skew was corrected */
    int text_size = 0;      /* typical height of the text's components */
    int line_height = 0;    /* median height of a text line */
    double line_pitch = 0;  /* median distance from one line to the next */
    int lines = 0;
    bool in_pieces = false; /* the text's ink lies in pieces far smaller than
                               its lines: strokes broken beyond joining */
    int joined_size = 0;    /* the text size with the pieces of text in pieces
                               joined across wider gaps (else text_size) */
    int lone = 0;           /* lone pixels of ink painted out of the page */
    PageCleaning cleaning;  /* what was left out of the measurement */
};

/* The pages of an image file (a TIFF's directories, else 1); 0 and
 * *error when it cannot be opened or is no image. */
int page_count(const char *path, PageError *error);

/* Page index (from 0) of an image file, decoded after its header was
 * read and found sane; nullptr and *error (PAGE_CANNOT_OPEN,
 * PAGE_NOT_AN_IMAGE, PAGE_TOO_LARGE) otherwise. */
Pix *page_read(const char *path, int index, PageError *error);

/* An 8-bit grey PNG, not interlaced, from its file's bytes, as Leptonica
 * would decode it; nullptr for any other PNG, any other file, and any
 * damage (the caller then leaves the file to Leptonica). */
Pix *png_read_grey(const unsigned char *data, size_t size);

/* A decoded image (any depth; colour maps, colour and transparency
 * allowed) as 8-bit grey: colour as its luminance, transparency as paper;
 * *m gets its size and depth.  nullptr when Leptonica cannot convert it. */
Pix *page_grey(Pix *pix, PageMeasures *m);

/* The first image of the file at path, read as page_read reads it, as
 * 8-bit grey (colour as its luminance, transparency as paper); *m gets its
 * size and depth.  nullptr and *error (page_read's, or PAGE_NO_GREY) on
 * failure. */
Pix *page_read_grey(const char *path, PageMeasures *m, PageError *error);

/* Why an image file or one of its pages could not be read, as the end of
 * the one line that says so (saved_errno: errno when PAGE_CANNOT_OPEN was
 * set). */
std::string page_error_reason(PageError error, int saved_errno);

/* True for a page of one grey level, give or take stray pixels. */
bool page_is_empty(Pix *grey);

/* The paper brought to one level tile by tile (the page as it is for
 * PAGE_GLOBAL); nullptr on failure. */
Pix *page_level(Pix *grey, PageBinarise method);

/* Measures the levelled page: specks, borders and blobs left out, the
 * skew, the text size and the lines of the upright page.  Lone pixels of
 * ink are also painted out of flat, which is changed in place (not when
 * the text is in pieces: its pieces are as small).  When marks is given
 * and the page needs no turning, it gets the boxes of the clusters of
 * those lone pixels that sit where a full stop sits in a horizontal line
 * (the stops of small 1-bit type are such pixels).  Returns the angle to
 * turn by (radians) in *radians and PAGE_OK, or PAGE_NO_TEXT. */
PageError page_measure(Pix *flat, PageBinarise method, PageMeasures *m, float *radians,
                       std::vector<Rect> *marks = nullptr);

/* The levelled page turned by radians, then scaled by scale with
 * sharpening; nullptr on failure.  A page that is turned is first
 * embedded, centred, in one large enough for its corners; *width and
 * *height (when not null) get the size of the turned page before the
 * scale. */
Pix *page_upright_at_size(Pix *flat, double scale, float radians, int *width = nullptr,
                          int *height = nullptr);

/* The levelled page binarised; *threshold gets the level used (0 for
 * Sauvola, whose window is about line_height).  two_valued: the page came
 * as 1 bit and was scaled, so its grey edges are the scaler's and a level
 * nearer the paper keeps its strokes whole.  nullptr on failure. */
Pix *page_binarise(Pix *flat, PageBinarise method, int line_height, bool two_valued,
                   int *threshold);

/* The side in pixels of the square window that PAGE_SAUVOLA binarises
 * lines of line_height with. */
int page_sauvola_window(int line_height);

/* The binary page without specks (components smaller than its text
 * size allows), pictures, and when `solid`, dark bands along its edges
 * and large solid blobs (page_measure says whether the page has any);
 * then closed by a close x close brick (none below 2), which joins the
 * pieces of strokes broken at the threshold.  *c says what went.
 * nullptr on failure. */
Pix *page_clean(Pix *bin, int text_size, bool solid, int close, PageCleaning *c);

/* Ink counts of the rows of a binary page, of its columns within rows
 * [top, bottom), and the runs of positive counts. */
std::vector<int> page_row_counts(Pix *bin);
std::vector<int> page_column_counts(Pix *bin, int top, int bottom);
std::vector<PageRun> page_inked_runs(const std::vector<int> &counts);

/* The text lines of an upright binary page whose text is about text_size
 * high: runs of rows that text-sized components ink, joined across the
 * blank rows inside a character, then widened over the rows that the
 * rest of their ink reaches.  *height gets the median line height. */
std::vector<PageRun> page_lines(Pix *bin, int text_size, int *height);

/* The share of a binary page's ink runs that are one pixel long, along
 * rows or down columns, whichever share is larger: near 0.65 where the
 * strokes of one direction are hairlines (Ming type of 30 px), 0.25 to
 * 0.5 where every stroke is two pixels or more.  0 on a page without ink. */
double page_hairlines(Pix *bin);

/* The lock of the error stream.  Reading a page file points descriptor 2
 * at /dev/null while it holds this (the codecs complain there about
 * damaged files); a program that reads pages in threads holds it while it
 * writes to standard error, or its lines may go nowhere. */
std::mutex &error_stream_lock();

/* The median of values (0 for none). */
int page_median(std::vector<int> values);

/* How page_prepare brings a page to its final size and form. */
struct PageTarget {
    PageBinarise method = PAGE_NORMALISED;
    int line_height = 0;    /* > 0: scale so that lines come out this high */
    int text_low = 0;       /* else: text smaller than this is scaled up to it, */
    int text_high = 0;      /* text larger than this down to it (0: no limit) */
    double scale_high = 0;  /* > 0: never scaled up more than this */
    double pixels_high = 0; /* > 0: never scaled to more pixels than this */
    int close = 0;          /* brick that closes a 1-bit page that is scaled */
    bool whole_strokes = false;  /* a page that came as 1 bit is binarised,
                                  once scaled, at page_binarise's level for
                                  such pages (lumaocr reads its pages better
                                  so; the reader's boxes do not fit better) */
    int upscaled_level = 0; /* > 0: a grey page whose text is scaled up
                                  (by 1.2 or more) is binarised at no lower a
                                  level than this (the scaler spreads the ink
                                  of thin strokes into greys lighter than the
                                  usual level) */
    bool keep_marks = false; /* the full stops among the lone pixels that
                                  page_measure paints out come back as
                                  rings on the clean page */
    bool pieces_as_they_are = false;  /* a page whose text lies in pieces
                                  (PageMeasures::in_pieces) comes back as it
                                  is, only binarised */
    int native_low = 0, native_high = 0;  /* > 0: a 1-bit page, upright,
                                  whose lines are already this high, whose
                                  strokes are whole and neither hairlines
                                  (page_hairlines) nor bold, and that has
                                  no dark band along an edge, keeps its
                                  size */
    int halve_from = 0;     /* > 0: a large page that came grey or in colour
                                  and whose text is this high or higher is
                                  halved before anything else (levelling a
                                  large page costs more than halving it) */
};

/* What page_prepare measured and did, in the order it did it: the grey
 * page is halved when halved_width > 0 (to halved_width x halved_height),
 * embedded, centred, in one of upright_width x upright_height (larger than
 * that page when it is deskewed, so that no corner is lost), turned by
 * `radians` about that page's centre (Leptonica's pixRotate; positive
 * turns clockwise), then scaled by `scale`. */
struct PagePrepared {
    PageMeasures page;      /* measured on the levelled page, source pixels
                               (or halved pixels, but for the size and depth
                               of the image as read) */
    int halved_width = 0, halved_height = 0;  /* the page halved first */
    float radians = 0;      /* the deskew applied */
    int upright_width = 0, upright_height = 0;  /* the page deskewed, unscaled */
    double scale = 1;       /* the scale applied after it */
    int threshold = 0;      /* global level, when one was used */
    int text_size = 0;      /* text size at the final scale */
    PageCleaning cleaning;  /* what page_clean removed at the final scale */
    int marks = 0;          /* full stops kept from the lone pixels (keep_marks) */
    bool as_it_is = false;  /* the text lay in pieces and the page was only
                               binarised (PageTarget::pieces_as_they_are) */
    double hairlines = -1;  /* page_hairlines of a page that might keep its
                               size (PageTarget::native_low), else -1 */
    double pieces = -1;     /* the share of its ink in pieces far smaller
                               than the text, likewise */
    bool native = false;    /* it kept its size */
};

/* The whole page stage on a grey page: levelled, measured, turned
 * upright, scaled, binarised and cleaned.  The clean binary page (1 bpp,
 * ink 1), or nullptr and *error (PAGE_EMPTY, PAGE_NO_TEXT, PAGE_FAILED). */
Pix *page_prepare(Pix *grey, const PageTarget &target, PagePrepared *prepared, PageError *error);

/* ---- PDF (pdf.cpp): the page stage's PDF input, each page rendered by
 * ---- Poppler into a grey image and read from then on as a scan; Poppler
 * ---- is in a module (pdf_render.cpp) loaded by the first pdf_open */

/* The resolution PDF pages are rendered at unless the caller says
 * otherwise (pixels an inch), and the most pages a PDF may have. */
const int PDF_DPI = 300;
const int PDF_MAX_PAGES = 100000;

/* An open PDF; its pages are rendered one at a time, on any thread. */
struct PdfDocument;
struct PdfClose {
    void operator()(PdfDocument *pdf) const;
};
using PdfFile = std::unique_ptr<PdfDocument, PdfClose>;

/* Whether the file starts as a PDF does ("%PDF-" within its first
 * kilobyte); false when it cannot be opened. */
bool pdf_is(const char *path);

/* A PDF opened, its page count in *pages; null and *error
 * (PAGE_FAILED when the module that renders PDFs cannot be loaded,
 * PAGE_CANNOT_OPEN with errno, PAGE_LOCKED for one that wants a password,
 * PAGE_NOT_AN_IMAGE for a damaged one or one with no page or more than
 * PDF_MAX_PAGES) otherwise. */
PdfFile pdf_open(const char *path, int *pages, PageError *error);

/* Page index (from 0) rendered at dpi as 8-bit grey, once its size at
 * that resolution was found within PAGE_MAX_SIDE and PAGE_MAX_PIXELS;
 * null and *error (PAGE_TOO_LARGE, PAGE_FAILED) otherwise.  Text the PDF
 * holds is drawn and read like the rest of the page. */
Pix *pdf_page_read(PdfDocument *pdf, int index, int dpi, PageError *error);

/* ---- reader (reader.cpp): one decoded page -> its text, with its boxes
 * ---- and the way back to the input's pixels */

/* How the read page was made from the input image, in the order it was
 * done: embedded, centred, in a page of upright_width x upright_height
 * (the input's size unless it was deskewed), turned by `radians` about
 * that page's centre (pixRotate: positive is clockwise), scaled by
 * `scale` to scaled_width x scaled_height, then turned by `turn` quarter
 * turns clockwise.  Points of the read page go back with page_to_input. */
struct PageTransform {
    int width = 0, height = 0;      /* the input image, pixels */
    int halved_width = 0, halved_height = 0;  /* > 0: it was halved first */
    int upright_width = 0, upright_height = 0;  /* embedded for the deskew */
    float radians = 0;              /* the deskew */
    double scale = 1;               /* the scale after it */
    int scaled_width = 0, scaled_height = 0;  /* the page deskewed and scaled */
    int turn = 0;                   /* 0 to 3 quarter turns clockwise, last */
};

/* One line as read. */
struct ReadLine {
    Direction direction = Direction::horizontal;
    Rect box;                  /* on the read page */
    int block = 0;             /* its block, in reading order from 0 */
    bool paragraph = false;    /* the first line of a paragraph */
    LineText text;             /* characters, boxes relative to box,
                                  confidences */
};

/* What the caller asks of read_page. */
struct ReadOptions {
    DirectionHint direction = DirectionHint::decide;
    bool turn = true;          /* find the quarter turn that makes the page
                                  upright; false: it is upright */
    const CharModel *language = nullptr;  /* the character model the search
                                  weighs in; nullptr reads by shape alone */
    SearchWeights weights;
    bool keep_page = false;    /* hand back the read page (PageReading::page) */
    bool times = false;        /* keep PageReading::times (a clock read before
                                  and after every segment classified) */
};

/* The thread's CPU seconds that read_page spent in each stage of a page
 * (with ReadOptions::times; 0 without), and the segments it had the
 * classifier read (bench/read_time prints them). */
struct ReadTimes {
    double page = 0;       /* grey, levelled, measured, deskewed, binarised */
    double turn = 0;       /* the quarter turn, its layouts and samples */
    double layout = 0;     /* of the upright page (0 when the turn made it) */
    double cuts = 0;
    double classify = 0;   /* the segments the search asked for */
    double search = 0;     /* the paths, the confidences, the text */
    int classified = 0;    /* segments classified, the turn's sample included */
};

/* CPU seconds of the calling thread: the clock ReadTimes is kept by. */
double thread_seconds();

/* Sets up the process's heap for reading pages, before the models are
 * loaded: memory freed is kept for the next image, and with one job the
 * heap is one region backed by large pages where the system allows it. */
void reader_heap(int jobs);

/* One page as read. */
struct PageReading {
    PageError error = PAGE_OK; /* PAGE_OK, or why there are no lines:
                                  PAGE_NO_GREY, PAGE_EMPTY, PAGE_NO_TEXT,
                                  PAGE_FAILED */
    PagePrepared prepared;     /* the page stage's measures (size, depth,
                                  skew, text size, what was removed) */
    PageTransform transform;   /* read page -> input pixels */
    double turn_confidence[4] = {};  /* the classifier's mean confidence
                                  in each quarter turn (0 when not tried) */
    Direction direction = Direction::horizontal;  /* of the page's text */
    int size = 0;              /* typical character size on the read page */
    int blocks = 0;            /* text blocks */
    int left_out = 0;          /* components the layout left out: specks,
                                  rules, pictures */
    std::vector<ReadLine> lines;  /* in reading order */
    int hopeless_lines = 0;    /* lines left out: read as garbage (a mean
                                  confidence far below readable text's, or
                                  more characters than their length holds) */
    int hopeless_characters = 0;  /* the characters they were read as */
    std::string text;          /* UTF-8: lines ended by a line feed, an empty
                                  line before every paragraph but the first */
    PixImage page;             /* with options.keep_page: the page the lines
                                  lie on (1 bpp, ink 1, deskewed, scaled and
                                  turned); else null */
    ReadTimes times;
};

/* Reads a decoded page (any depth): the page stage, the quarter turn, the
 * layout, the cuts, the classifier, the search and the text.  The model
 * is only read. */
PageReading read_page(Pix *image, const ClassifyModel &model, const ReadOptions &options = {});

/* The classifier as read_line calls it: the segment's top candidates,
 * with the line's em box when the line is horizontal.  The model must
 * outlive the function. */
Classify reader_classify(const ClassifyModel &model);

/* A point (x, y) of the read page in the input image's pixels (pixel
 * edges: the page's corner (0, 0) is the input's). */
void page_to_input(const PageTransform &t, double x, double y, double *ix, double *iy);

/* The input's box (clipped to the image) that holds a box of the read page. */
Rect page_box_to_input(const PageTransform &t, const Rect &box);

/* ---- output (output.cpp): a reading as the files people keep: GB 2312
 * ---- and HZ text, a table of boxes, a picture; written whole or not at all */

/* GB 2312 of UTF-8 text as lumaocr writes its page.gb: two bytes a
 * character, a line feed as CR LF, a form feed kept; half-width Latin,
 * digits and marks as their full-width forms, a space as the ideographic
 * space.  A character GB 2312 does not have becomes the ideographic space
 * and is counted in *outside. */
std::string gb_text(const std::string &text, int *outside);

/* HZ of GB 2312 bytes, through lumaocr's own conversion (gb2hz). */
std::string hz_text(const std::string &gb);

/* The header row of the table of boxes, line feed included, and the rows
 * of one page (numbered from 1): one a character, in reading order, its
 * box in the input image's pixels. */
extern const char TSV_HEADER[];
std::string tsv_rows(const PageReading &reading, int page);

/* The page as the reader saw it, in colour: blocks, lines and character
 * boxes drawn over the read page, each character box tinted by its
 * confidence (green sure, orange doubtful, red unsure).  Null when the
 * reading kept no page. */
const double SHOW_SURE = 0.9, SHOW_DOUBTFUL = 0.5;
PixImage show_reading(const PageReading &reading);

/* A file written under a temporary name beside it (path + ".XXXXXX") and
 * renamed into place by output_commit; output_abandon removes it.  A run
 * that stops half way leaves the file at path as it was. */
struct OutputFile {
    std::string path, temporary;
    FILE *file = nullptr;
};
bool output_open(OutputFile *out, const std::string &path, std::string *error);
bool output_commit(OutputFile *out, std::string *error);
void output_abandon(OutputFile *out);

/* The bytes written to path through a temporary file; false and a reason
 * in *error when they cannot be. */
bool output_whole(const std::string &path, const std::string &bytes, std::string *error);

#endif
