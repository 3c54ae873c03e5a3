/*
 * read.h - the map of the second recogniser's library, stage by stage.
 *
 * Data flows one way: page -> layout -> cuts -> classify -> search ->
 * output.  Each stage takes plain data from the one before and returns
 * plain data; a model is loaded once and passed in.  No global state.
 */
#ifndef LUMAOCR_READ_H
#define LUMAOCR_READ_H

#include <stdint.h>

#include <string>
#include <vector>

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
 * all dimensions are scored by a modified quadratic discriminant with
 * `eigen` principal axes each, plus the place in the line when known.
 * Confidences are the scores' softmax at a fitted temperature. */
struct ClassifyModel {
    int features = 0;       /* FEATURE_SIZE */
    int dims = 0;           /* discriminant dimensions */
    int coarse = 0;         /* leading dimensions of the first shortlist */
    int eigen = 0;          /* principal axes a prototype */
    int prototypes = 0;
    int first_list = 0;     /* prototypes kept by the coarse distance */
    int shortlist = 0;      /* of those, kept by the full distance and scored */
    float coarse_scale = 0; /* coarse integer = round(projected * coarse_scale) */
    float temperature = 1;  /* of the softmax, shape alone */
    float temperature_line = 1;  /* of the softmax, shape and place */
    std::vector<float> center;      /* features: subtracted before projecting */
    std::vector<float> projection;  /* dims x features, row after row */
    std::vector<uint32_t> labels;   /* prototypes: Unicode code point */
    std::vector<float> means;       /* prototypes x dims */
    std::vector<int16_t> coarse_means;  /* prototypes x coarse */
    std::vector<int16_t> axes;      /* prototypes x eigen x dims, unit vectors x 32767 */
    std::vector<float> weights;     /* prototypes x eigen: 1 / lambda - 1 / delta */
    std::vector<float> residual;    /* prototypes: 1 / delta */
    std::vector<float> bias;        /* prototypes: sum log lambda + (dims - eigen) log delta */
    std::vector<float> place_mean;  /* prototypes x PLACE_SIZE */
    std::vector<float> place_weight;  /* prototypes x PLACE_SIZE: 1 / variance */
    std::vector<float> place_bias;  /* prototypes: sum log variance */
};

/* Reads a model file; false with a one-line reason (no newline) in *error
 * when it cannot be read, is no model, is of another version or is cut
 * short.  Writes one; false with a reason when it cannot. */
bool classify_load(const char *path, ClassifyModel *model, std::string *error);
bool classify_save(const char *path, const ClassifyModel &model, std::string *error);

/* A scored prototype: the lower the score, the likelier. */
struct Scored {
    int prototype;
    float score;
};
/* A character read, with the probability that it is the right one. */
struct Candidate {
    uint32_t code;
    float confidence;
};

/* Project features (FEATURE_SIZE) to model.dims floats. */
void classify_project(const ClassifyModel &model, const float *features, float *projected);
/* The shortlisted prototypes of projected features, best first, scored by
 * the quadratic discriminant plus, when place is not null, the place. */
std::vector<Scored> classify_scores(const ClassifyModel &model, const float *projected,
                                    const float *place);
/* Scores to candidates: softmax at the temperature, prototypes of one
 * character added together, best first, at most top of them. */
std::vector<Candidate> classify_confidences(const ClassifyModel &model,
                                            const std::vector<Scored> &scores, bool with_place,
                                            int top);
/* The whole run on one glyph: empty when the image holds no ink. */
std::vector<Candidate> classify_glyph(const ClassifyModel &model, const GlyphInk &glyph,
                                      const GlyphLine &line, int top);

#endif
