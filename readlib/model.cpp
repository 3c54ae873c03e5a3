/*
 * model.cpp - the classifier's model file.
 *
 *   classify_load    map a model file and point a model into it, checking
 *                    the file before trusting it
 *   classify_save    write one (the trainer does)
 *   classify_model   a model of arrays made in memory
 *   classify_ready   the arrays made from a model's others, not kept in the file
 *   map_file         a whole file mapped read-only (both model loaders)
 *   model_path       where a program finds a model file
 *
 * The file, all numbers little-endian, 4-byte integers unless said:
 *   "LUMACLSF"      8 bytes, the magic word
 *   version         MODEL_VERSION
 *   features, dims, coarse, eigen, prototypes, first_list, shortlist
 *   coarse_scale, temperature, temperature_line     (floats)
 *   then the arrays of ClassifyModel in the order read.h declares them,
 *   each of the size given there: center, projection (floats), labels
 *   (integers), means (floats), coarse_means and axes (1-byte integers),
 *   weights, residual, bias, place_mean, place_weight, place_bias (floats).
 * Each array starts on a multiple of ARRAY_ALIGN bytes from the start of
 * the file, the bytes before it (after the header or the array before)
 * zero; the file ends with the last array.
 *
 * Notes
 *  1. The model is read in place: the file is mapped and the model's
 *     views point into the mapping, so loading costs the checks below
 *     and no copy; the pages are read from the file as the classifier
 *     first touches them (a page of a reader's short run touches few of
 *     them).  A mapping starts on a page, so the alignment in the file is
 *     the arrays' alignment in memory: every element on its own size, and
 *     every array on a cache line for the rows the classifier fetches.
 *  2. The file's size must be exactly what the header says and the
 *     padding zero (a file laid out otherwise has its arrays elsewhere);
 *     every size is bounded before any offset is computed, so a
 *     truncated, padded or foreign file is refused with one line, never
 *     read past its end.  Labels beyond Unicode and coarse integers beyond
 *     their bound are refused too (both are small).  The floats are not
 *     looked at one by one, which would read the whole file: a non-finite
 *     one makes no distance or score other than the worst
 *     (classify.cpp's finite_or_worst), never a fault.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read.h"

namespace {

const char MAGIC[8] = {'L', 'U', 'M', 'A', 'C', 'L', 'S', 'F'};
const uint32_t MODEL_VERSION = 4;
const int HEADER_INTS = 8, HEADER_FLOATS = 3;
const size_t HEADER_BYTES = 8 + 4 * (HEADER_INTS + HEADER_FLOATS);
const size_t ARRAY_ALIGN = 64;

/* Bounds on the header's sizes: far beyond any model the trainer makes,
 * small enough that no product of them overflows. */
const uint32_t MAX_DIMS = 4096, MAX_PROTOTYPES = 1 << 20;

/* The arrays in file order: visit(count, array of each model) for the
 * models given (of the same sizes s), one array at a time. */
template <typename Visit, typename... Models> void each_array(const ClassifySizes &s, Visit visit, Models &...m)
{
    size_t p = (size_t)s.prototypes, d = (size_t)s.dims;
    visit((size_t)s.features, m.center...);
    visit(d * s.features, m.projection...);
    visit(p, m.labels...);
    visit(p * d, m.means...);
    visit(p * s.coarse, m.coarse_means...);
    visit(p * s.eigen * d, m.axes...);
    visit(p * s.eigen, m.weights...);
    visit(p, m.residual...);
    visit(p, m.bias...);
    visit(p * PLACE_SIZE, m.place_mean...);
    visit(p * PLACE_SIZE, m.place_weight...);
    visit(p, m.place_bias...);
}

size_t aligned(size_t offset) { return (offset + ARRAY_ALIGN - 1) / ARRAY_ALIGN * ARRAY_ALIGN; }

template <typename Array> size_t element_size(const Array &) { return sizeof(typename Array::value_type); }

bool fail(std::string *error, const char *path, const std::string &why)
{
    *error = std::string(path) + ": " + why;
    return false;
}

}  // namespace

/*
 * map_file(path, mapping, why)
 *
 * path: the file; mapping: its bytes and size on success; why: the
 * reason on failure.  The descriptor is closed at once: the mapping
 * holds the file.
 */
bool map_file(const char *path, FileMapping *mapping, std::string *why)
{
    *mapping = FileMapping();
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        *why = std::string("cannot open (") + strerror(errno) + ")";
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = "not a regular file";
        return false;
    }
    size_t size = (size_t)st.st_size;
    void *map = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (map == MAP_FAILED) {
        *why = "cannot map";
        return false;
    }
    mapping->bytes = (const unsigned char *)map;
    mapping->size = size;
    return true;
}

void unmap_file(FileMapping *mapping)
{
    if (mapping->bytes != nullptr)
        munmap(const_cast<unsigned char *>(mapping->bytes), mapping->size);
    *mapping = FileMapping();
}

/*
 * classify_load(path, model, error)
 *
 * path: the model file; model: filled on success, left empty on failure;
 * error: a one-line reason naming the file on failure.
 *
 * Notes
 *  1. The header is checked first (magic word, version, sizes within
 *     bounds and consistent), then the file's size and padding against
 *     the sizes, then the labels and coarse integers (the file's note 2).
 */
bool classify_load(const char *path, ClassifyModel *model, std::string *error)
{
    *model = ClassifyModel();
    FileMapping file;
    std::string why;
    if (!map_file(path, &file, &why))
        return fail(error, path, "cannot read the model: " + why);
    std::shared_ptr<const void> storage(file.bytes, [file](const void *) mutable { unmap_file(&file); });
    const unsigned char *bytes = file.bytes;

    /* The header (note 1). */
    uint32_t head[HEADER_INTS];
    float scales[HEADER_FLOATS];
    if (file.size < 8 || memcmp(bytes, MAGIC, 8) != 0)
        return fail(error, path, "not a classifier model (no LUMACLSF magic word)");
    if (file.size < HEADER_BYTES)
        return fail(error, path, "classifier model cut short in its header");
    memcpy(head, bytes + 8, sizeof head);
    memcpy(scales, bytes + 8 + sizeof head, sizeof scales);
    if (head[0] != MODEL_VERSION)
        return fail(error, path, "classifier model of version " + std::to_string(head[0]) +
                                     ", this program reads version " + std::to_string(MODEL_VERSION));
    ClassifyModel m;
    uint32_t features = head[1], dims = head[2], coarse = head[3], eigen = head[4],
             prototypes = head[5], first_list = head[6], shortlist = head[7];
    if (features != FEATURE_SIZE || dims == 0 || dims > MAX_DIMS || coarse == 0 || coarse > dims ||
        coarse > COARSE_AXES || eigen > dims || prototypes == 0 || prototypes > MAX_PROTOTYPES || first_list == 0 ||
        first_list > prototypes || shortlist == 0 || shortlist > first_list ||
        !isfinite(scales[0]) || !(scales[0] > 0) || !(scales[1] > 0) || !(scales[2] > 0) ||
        !isfinite(scales[1]) || !isfinite(scales[2]))
        return fail(error, path, "classifier model with an impossible header");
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

    /* The file's size and padding against the header's sizes. */
    size_t end = HEADER_BYTES;
    bool padded = true;
    each_array(m, [&](size_t count, auto &array) {
        size_t at = aligned(end);
        for (size_t i = end; i < at && i < file.size; i++)
            padded = padded && bytes[i] == 0;
        end = at + count * element_size(array);
    }, m);
    if (file.size != end)
        return fail(error, path, "classifier model of " + std::to_string(file.size) + " bytes, its header says " +
                                     std::to_string(end) + " (cut short or damaged)");
    if (!padded)
        return fail(error, path, "classifier model with its arrays out of place (padding not zero)");

    /* The views, and the values that must be in range. */
    end = HEADER_BYTES;
    each_array(m, [&](size_t count, auto &array) {
        using T = typename std::decay_t<decltype(array)>::value_type;
        size_t at = aligned(end);
        array = std::span<const T>((const T *)(bytes + at), count);
        end = at + count * sizeof(T);
    }, m);
    bool sane = true;
    for (uint32_t label : m.labels)
        sane = sane && label > 0 && label <= 0x10FFFF;
    for (int8_t v : m.coarse_means)
        sane = sane && v >= -COARSE_LIMIT && v <= COARSE_LIMIT;
    if (!sane)
        return fail(error, path, "classifier model holds a value out of range");
    m.storage = std::move(storage);
    classify_ready(&m);
    *model = std::move(m);
    return true;
}

/*
 * classify_model(arrays)
 *
 * arrays: the model's sizes and arrays, taken over.  Returns the model
 * whose views point into them (they live as long as a copy of it does).
 */
ClassifyModel classify_model(ClassifyArrays arrays)
{
    auto owned = std::make_shared<const ClassifyArrays>(std::move(arrays));
    ClassifyModel m;
    static_cast<ClassifySizes &>(m) = *owned;
    each_array(m, [](size_t, auto &view, const auto &vector) { view = vector; }, m, *owned);
    m.storage = owned;
    classify_ready(&m);
    return m;
}

namespace {

/* Rows of n coarse integers (n a multiple of 4), every step-th of count
 * from the first, laid out as classify_ready says into blocks and norms. */
void coarse_layout(const int8_t *rows, int count, int step, int n, std::vector<int8_t> *blocks,
                   std::vector<int32_t> *norms)
{
    int taken = (count + step - 1) / step, groups = n / 4;
    int made = (taken + COARSE_BLOCK - 1) / COARSE_BLOCK;
    blocks->assign((size_t)made * COARSE_BLOCK * n, 0);
    norms->assign((size_t)made * COARSE_BLOCK, 0);
    for (int i = 0; i < taken; i++) {
        const int8_t *row = rows + (size_t)i * step * n;
        int8_t *block = &(*blocks)[(size_t)(i / COARSE_BLOCK) * COARSE_BLOCK * n];
        int32_t norm = 0;
        for (int g = 0; g < groups; g++)
            for (int t = 0; t < 4; t++) {
                int8_t v = row[4 * g + t];
                block[((size_t)g * COARSE_BLOCK + i % COARSE_BLOCK) * 4 + t] = v;
                norm += v * v + 256 * v;
            }
        (*norms)[i] = norm;
    }
}

}  // namespace

/*
 * classify_ready(model)
 *
 * The coarse integers as classify.cpp's byte dot products take them, and
 * the norms that turn those dot products back into squared distances:
 * of every prototype, and apart, of every COARSE_SAMPLE-th (the sample
 * that sets the first list's bound, kept together so that it stays in
 * the cache from glyph to glyph).
 */
void classify_ready(ClassifyModel *model)
{
    ClassifyModel &m = *model;
    m.coarse_blocks.clear();
    m.coarse_norms.clear();
    m.sample_blocks.clear();
    m.sample_norms.clear();
    if (m.coarse <= 0 || m.coarse % 4 != 0 || m.coarse_means.size() != (size_t)m.prototypes * m.coarse)
        return;
    coarse_layout(m.coarse_means.data(), m.prototypes, 1, m.coarse, &m.coarse_blocks, &m.coarse_norms);
    coarse_layout(m.coarse_means.data(), m.prototypes, COARSE_SAMPLE, m.coarse, &m.sample_blocks,
                  &m.sample_norms);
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
    each_array(m, [&](size_t count, const auto &array) { sized = sized && array.size() == count; }, m);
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
    size_t end = HEADER_BYTES;
    const char zeros[ARRAY_ALIGN] = {};
    each_array(m, [&](size_t count, const auto &array) {
        size_t at = aligned(end);
        ok = ok && fwrite(zeros, 1, at - end, f) == at - end;
        ok = ok && fwrite(array.data(), element_size(array), count, f) == count;
        end = at + count * element_size(array);
    }, m);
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
