/*
 * samples.h - the glyphs the classifier is trained and measured on.
 *
 *   TRAIN_FONTS, train_font_count  the typefaces, trained on or held out
 *   class_prototypes   the classes: GB 2312, ASCII, traditional forms
 *   line_of            where a font's characters stand at an em
 *   make_sample        one glyph rendered and degraded as a scan shows it
 *   condition_name     names of the degradations
 *   opencc_one         a character's one-character form by OpenCC
 *
 * The trainer (train.cpp) and bench/classify draw from here, so the
 * benchmark measures glyphs made the way the training glyphs were.
 */
#ifndef LUMAOCR_TRAIN_SAMPLES_H
#define LUMAOCR_TRAIN_SAMPLES_H

#include <stdint.h>

#include <string>
#include <vector>

#include <opencc.h>

#include "glyph.h"
#include "read.h"

/* A face of an installed font: trained on, or held out as a never-seen
 * typeface for the benchmark (TRAIN_FONTS says why each is where it is). */
struct TrainFont {
    const char *name;      /* short name in the benchmark */
    const char *file;
    int index;             /* face of a collection */
    const char *package;   /* Debian package that installs it */
    bool held_out;
};
extern const TrainFont TRAIN_FONTS[];
int train_font_count();

/* A class of the model: the character it reads as (label) and the form
 * rendered for it (the label itself, or a traditional form of it). */
struct Prototype {
    uint32_t label;
    char32_t form;
};
/* GB 2312's characters (rows 1 ... 9 and 16 ... 87, in code order), the
 * printable ASCII characters, then the traditional forms of the hanzi that
 * OpenCC gives and GB 2312 does not hold.  Ends the process with a message
 * when iconv or OpenCC cannot be had. */
std::vector<Prototype> class_prototypes();

/* Degradations of a scan. */
enum Condition {
    CLEAN,      /* binarised at half coverage */
    BLURRED,    /* blurred, then binarised with noise: ragged, broken strokes */
    SPECKLED,   /* specks of ink on the paper, holes in the ink */
    BOLD,       /* binarised at low coverage */
    THIN,       /* binarised at high coverage */
    BLEED,      /* blurred, then binarised at low coverage: strokes run together */
    HAIRLINE,   /* horizontals drawn thinner, then binarised at half coverage:
                   a face of finer hairlines, whose thinnest ones go missing */
    CONDITIONS
};
const char *condition_name(int condition);

/* The line a font's characters stand in at an em: the ink box of a
 * full-size hanzi (国, or 國 in a Big5 face), its top in pixels above the
 * baseline and its height.  False when the face has neither. */
struct LineRef {
    int top = 0, height = 0;
};
bool line_of(const GlyphFont &font, int em, LineRef *line);

/* One glyph as a page shows it: ink 0 / 255, with its line. */
struct Sample {
    int rows = 0, cols = 0;
    std::vector<unsigned char> ink;
    GlyphLine line;
    GlyphInk glyph() const { return {rows, cols, ink.data()}; }
};

/*
 * Renders u at an em of `em` pixels at a sub-pixel position drawn from
 * seed and degrades it as `condition` says, with the random choices drawn
 * from seed as well (same arguments, same sample).  line: line_of the font
 * at that em.  False when the font has no glyph for u or it renders blank.
 */
bool make_sample(const GlyphFont &font, char32_t u, int em, int condition, uint64_t seed,
                 const LineRef &line, Sample *sample);

/* A well-mixed 64-bit hash of a few numbers, for seeds. */
uint64_t seed_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

/* UTF-8 of a code point. */
std::string utf8_of(char32_t u);

/* The one character OpenCC converts u to with the converter's
 * configuration (s2t.json, t2s.json, ...), or u itself when it gives
 * none or more than one. */
char32_t opencc_one(opencc_t converter, char32_t u);

#endif
