/*
 * model_fuzzer - libFuzzer target over the reader's model loaders: each
 * input is handed, as a file, to classify_load (the classifier's model)
 * and to char_model_load (the character language model).  Each must
 * refuse what it cannot trust; what it accepts is then used as the reader
 * uses it (a glyph classified, a few characters scored in context), so a
 * file that passes the checks yet points outside itself is found too.
 *
 * The input reaches the loaders by path through a memory file
 * (/proc/self/fd/N), so nothing touches the disk; the language model's
 * loader maps it, as it maps a real file.
 */
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "read.h"

namespace {

/* A 12 x 10 glyph: a frame with a bar through it. */
unsigned char glyph_ink[12 * 10];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 10; c++)
            glyph_ink[r * 10 + c] = r == 0 || r == 11 || c == 0 || c == 9 || r == 5 ? 255 : 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int fd = -1;
    static std::string path;
    if (fd < 0) {
        fd = memfd_create("lumaocr-fuzz-model", 0);
        if (fd < 0)
            __builtin_trap();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
        __builtin_trap();

    std::string error;
    ClassifyModel classifier;
    if (classify_load(path.c_str(), &classifier, &error)) {
        GlyphInk glyph{12, 10, glyph_ink};
        classify_glyph(classifier, glyph, GlyphLine(), 5);
        classify_glyph(classifier, glyph, GlyphLine{-2, 14}, 5);
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap();   /* one line saying why */
    }

    CharModel lm;
    error.clear();
    if (char_model_load(path, lm, error)) {
        std::u32string text = U"的一是a7。国";
        CharState state = char_model_start(true);
        for (char32_t c : text) {
            char_model_score(lm, state, c);
            state = char_model_next(lm, state, c);
        }
        char_model_free(lm);
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
