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
#include <string>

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

/* The state after reading c (unchanged by white space). */
CharState char_model_next(const CharModel &model, const CharState &state, char32_t c);

/* ln P(next | the last characters of before): the form of the search's
 * hook, for a caller that keeps the text rather than a state. */
double char_model_text_score(const CharModel &model, const std::u32string &before,
                             char32_t next);

/* ln P(token | history) of the backoff model, history oldest first (only
 * its last order - 1 tokens count).  The builder computes the backoff
 * weights through it. */
double char_model_token_score(const CharModel &model, const uint16_t *history, int length,
                              int token);

#endif
