/*
 * model.cpp - the classifier's model file.
 *
 *   classify_load   read a model file, checking it before trusting it
 *   classify_save   write one (the trainer does)
 *   classify_ready  the arrays made from a model's others, not kept in the file
 *   model_path      where a program finds a model file
 *
 * The file, all numbers little-endian, 4-byte integers unless said:
 *   "LUMACLSF"      8 bytes, the magic word
 *   version         MODEL_VERSION
 *   features, dims, coarse, eigen, prototypes, first_list, shortlist
 *   coarse_scale, temperature, temperature_line     (floats)
 *   then the arrays of ClassifyModel in the order read.h declares them,
 *   each of the size given there: center, projection (floats), labels
 *   (integers), means (floats), coarse_means (1-byte integers), axes
 *   (2-byte integers),
 *   weights, residual, bias, place_mean, place_weight, place_bias (floats).
 * The file's size must be exactly what the header says; every size is
 * bounded before anything is allocated, so a truncated, padded or foreign
 * file is refused with one line, never read past its end.
 */
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <type_traits>

#include "read.h"

namespace {

const char MAGIC[8] = {'L', 'U', 'M', 'A', 'C', 'L', 'S', 'F'};
const uint32_t MODEL_VERSION = 2;
const int HEADER_INTS = 8, HEADER_FLOATS = 3;

/* Bounds on the header's sizes: far beyond any model the trainer makes,
 * small enough that no product of them overflows. */
const uint32_t MAX_DIMS = 4096, MAX_PROTOTYPES = 1 << 20;

/* The arrays in file order, with their element size. */
template <typename Model, typename Visit> void each_array(Model &m, Visit visit)
{
    size_t p = (size_t)m.prototypes, d = (size_t)m.dims;
    visit(m.center, (size_t)m.features);
    visit(m.projection, d * m.features);
    visit(m.labels, p);
    visit(m.means, p * d);
    visit(m.coarse_means, p * m.coarse);
    visit(m.axes, p * m.eigen * d);
    visit(m.weights, p * m.eigen);
    visit(m.residual, p);
    visit(m.bias, p);
    visit(m.place_mean, p * PLACE_SIZE);
    visit(m.place_weight, p * PLACE_SIZE);
    visit(m.place_bias, p);
}

bool fail(std::string *error, const char *path, const std::string &why)
{
    *error = std::string(path) + ": " + why;
    return false;
}

}  // namespace

/*
 * classify_load(path, model, error)
 *
 * path: the model file; model: filled on success, left empty on failure;
 * error: a one-line reason naming the file on failure.
 *
 * Notes
 *  1. The header is checked first (magic word, version, sizes within
 *     bounds and consistent), then the file's size against the sizes, then
 *     the arrays are read; a label beyond Unicode or a non-finite number
 *     in the arrays is refused as well, so the classifier never meets one.
 */
bool classify_load(const char *path, ClassifyModel *model, std::string *error)
{
    *model = ClassifyModel();
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return fail(error, path, std::string("cannot open the model: ") + strerror(errno));

    /* The header (note 1). */
    char magic[8];
    uint32_t head[HEADER_INTS];
    float scales[HEADER_FLOATS];
    bool whole = fread(magic, 1, 8, f) == 8 && memcmp(magic, MAGIC, 8) == 0;
    if (!whole) {
        fclose(f);
        return fail(error, path, "not a classifier model (no LUMACLSF magic word)");
    }
    if (fread(head, 4, HEADER_INTS, f) != HEADER_INTS || fread(scales, 4, HEADER_FLOATS, f) != HEADER_FLOATS) {
        fclose(f);
        return fail(error, path, "classifier model cut short in its header");
    }
    if (head[0] != MODEL_VERSION) {
        fclose(f);
        return fail(error, path, "classifier model of version " + std::to_string(head[0]) +
                                     ", this program reads version " + std::to_string(MODEL_VERSION));
    }
    ClassifyModel m;
    uint32_t features = head[1], dims = head[2], coarse = head[3], eigen = head[4],
             prototypes = head[5], first_list = head[6], shortlist = head[7];
    if (features != FEATURE_SIZE || dims == 0 || dims > MAX_DIMS || coarse == 0 || coarse > dims ||
        coarse > COARSE_AXES || eigen > dims || prototypes == 0 || prototypes > MAX_PROTOTYPES || first_list == 0 ||
        first_list > prototypes || shortlist == 0 || shortlist > first_list ||
        !isfinite(scales[0]) || !(scales[0] > 0) || !(scales[1] > 0) || !(scales[2] > 0) ||
        !isfinite(scales[1]) || !isfinite(scales[2])) {
        fclose(f);
        return fail(error, path, "classifier model with an impossible header");
    }
    m.features = (int)features;
    m.dims = (int)dims;
    m.coarse = (int)coarse;
    m.eigen = (int)eigen;
    m.prototypes = (int)prototypes;
    m.first_list = (int)first_list;
    m.shortlist = (int)shortlist;
    m.coarse_scale = scales[0];
    m.temperature = scales[1];
    m.temperature_line = scales[2];

    /* The file's size against the header's sizes. */
    size_t expected = 8 + 4 * (HEADER_INTS + HEADER_FLOATS);
    each_array(m, [&](auto &array, size_t count) { expected += count * sizeof array[0]; });
    long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return fail(error, path, "cannot seek in the model");
    }
    long size = ftell(f);
    if (size < 0 || (size_t)size != expected) {
        fclose(f);
        return fail(error, path, "classifier model of " + std::to_string(size) + " bytes, its header says " +
                                     std::to_string(expected) + " (cut short or damaged)");
    }
    fseek(f, here, SEEK_SET);

    /* The arrays. */
    bool read = true;
    each_array(m, [&](auto &array, size_t count) {
        array.resize(count);
        if (read && fread(array.data(), sizeof array[0], count, f) != count)
            read = false;
    });
    fclose(f);
    if (!read)
        return fail(error, path, "classifier model cut short while reading");
    bool sane = true;
    each_array(m, [&](auto &array, size_t) {
        for (auto v : array)
            if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>)
                sane = sane && isfinite(v);
    });
    for (uint32_t label : m.labels)
        sane = sane && label > 0 && label <= 0x10FFFF;
    for (int8_t v : m.coarse_means)
        sane = sane && v >= -COARSE_LIMIT && v <= COARSE_LIMIT;
    if (!sane)
        return fail(error, path, "classifier model holds a value out of range");
    classify_ready(&m);
    *model = std::move(m);
    return true;
}

/*
 * classify_ready(model)
 *
 * The coarse integers as classify.cpp's byte dot products take them, and
 * the norms that turn those dot products back into squared distances.
 */
void classify_ready(ClassifyModel *model)
{
    ClassifyModel &m = *model;
    m.coarse_blocks.clear();
    m.coarse_norms.clear();
    if (m.coarse <= 0 || m.coarse % 4 != 0 || m.coarse_means.size() != (size_t)m.prototypes * m.coarse)
        return;
    int blocks = (m.prototypes + COARSE_BLOCK - 1) / COARSE_BLOCK, groups = m.coarse / 4;
    m.coarse_blocks.assign((size_t)blocks * COARSE_BLOCK * m.coarse, 0);
    m.coarse_norms.assign((size_t)blocks * COARSE_BLOCK, 0);
    for (int p = 0; p < m.prototypes; p++) {
        const int8_t *row = &m.coarse_means[(size_t)p * m.coarse];
        int8_t *block = &m.coarse_blocks[(size_t)(p / COARSE_BLOCK) * COARSE_BLOCK * m.coarse];
        int32_t norm = 0;
        for (int g = 0; g < groups; g++)
            for (int t = 0; t < 4; t++) {
                int8_t v = row[4 * g + t];
                block[((size_t)g * COARSE_BLOCK + p % COARSE_BLOCK) * 4 + t] = v;
                norm += v * v + 256 * v;
            }
        m.coarse_norms[p] = norm;
    }
}

/*
 * classify_save(path, model, error)
 *
 * Writes model to path through a temporary file renamed into place when
 * complete; false with a one-line reason in *error when it cannot.  The
 * model's arrays must have the sizes its counts give (the trainer makes
 * them so).
 */
bool classify_save(const char *path, const ClassifyModel &model, std::string *error)
{
    const ClassifyModel &m = model;
    bool sized = true;
    each_array(m, [&](auto &array, size_t count) { sized = sized && array.size() == count; });
    if (!sized || model.features != FEATURE_SIZE)
        return fail(error, path, "model arrays do not match its sizes");
    std::string temporary = std::string(path) + ".part";
    FILE *f = fopen(temporary.c_str(), "wb");
    if (f == nullptr)
        return fail(error, temporary.c_str(), std::string("cannot write: ") + strerror(errno));
    uint32_t head[HEADER_INTS] = {MODEL_VERSION,
                                  (uint32_t)model.features,
                                  (uint32_t)model.dims,
                                  (uint32_t)model.coarse,
                                  (uint32_t)model.eigen,
                                  (uint32_t)model.prototypes,
                                  (uint32_t)model.first_list,
                                  (uint32_t)model.shortlist};
    float scales[HEADER_FLOATS] = {model.coarse_scale, model.temperature, model.temperature_line};
    bool ok = fwrite(MAGIC, 1, 8, f) == 8 && fwrite(head, 4, HEADER_INTS, f) == HEADER_INTS &&
              fwrite(scales, 4, HEADER_FLOATS, f) == HEADER_FLOATS;
    each_array(m, [&](auto &array, size_t count) {
        ok = ok && fwrite(array.data(), sizeof array[0], count, f) == count;
    });
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        remove(temporary.c_str());
        return fail(error, path, "cannot write the model");
    }
    return true;
}

/*
 * model_path(name)
 *
 * Where the running program finds the model file `name` (classify.model,
 * lm.bin): beside it (the build tree puts the models beside the
 * programs), else ../share/lumaocr/NAME from it (where they are
 * installed).  The second path is returned when neither is readable, so
 * that the caller's message names where it looked last.
 */
std::string model_path(const char *name)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        self[n] = 0;
        dir = self;
        dir = dir.substr(0, dir.rfind('/'));
    }
    std::string beside = dir + "/" + name;
    if (access(beside.c_str(), R_OK) == 0)
        return beside;
    return dir + "/../share/lumaocr/" + name;
}
