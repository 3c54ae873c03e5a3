/*
 * speed_bench - Google Benchmark timings of the recognition run's stages
 * and of its hot routines, the fast forms beside their plain forms.
 *
 *   LUMAOCR_BENCH_PAGE=page.tif LUMAOCR_BENCH_FONT=song LUMAOCR_BENCH_STYLE=1 \
 *       bench/lumaocr_bench [--benchmark_filter=...]
 *
 * The page defaults to none (the page and classification benchmarks are
 * then skipped), the font to song and the style to 1; the fonts are those
 * of the build tree.  bench/speed runs it on its benchmark page.
 *
 * Stages, as main runs them:
 *   Stage/ReferenceLibrary  read and unpack 4695 glyphs, ink counts,
 *                           distance maps, comparison layout, GB codes
 *   Stage/PageAnalysis      read the page, ink and paper, turn, two passes
 *                           of line finding, cell edge clearing, cells
 *   Stage/Classification    turn back, ink counts, distance maps, layout,
 *                           a code for every cell
 * Routines, each fast form and its plain form (tests/reference.h) on the
 * same inputs:
 *   pixsq on the 4695 reference glyphs; strip_clean and scl_arr on the
 *   page's cells as segmentation hands them over, and scl_arr on the box
 *   with the largest grid (103 x 103); the classification of the page's
 *   first 64 full cells.
 *
 * The stages are those main calls (run/run.h).
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classify.h"
#include "reference.h"
#include "run.h"
#include "scan.h"

namespace {

std::string font_dir()
{
    return std::string(LUMAOCR_BUILD_DIR) + "/";
}

const char *setting(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value && *value ? value : fallback;
}

/* The reference library of a font of the build tree, as main loads it. */
void load_font(const char *font, References *refs)
{
    const char *library = typeface_library(font);
    if (!library)
        fail("speed_bench: no typeface named %s\n", font);
    ReferenceFiles files;
    open_references(font_dir(), library, &files);
    load_references(&files, refs);
}

/* ---- Shared inputs, made once ------------------------------------------ */

const References &references()
{
    static References refs;
    static bool loaded = false;
    if (!loaded) {
        load_font(setting("LUMAOCR_BENCH_FONT", "song"), &refs);
        loaded = true;
    }
    return refs;
}

const char *page_path()
{
    return getenv("LUMAOCR_BENCH_PAGE");
}

int page_style()
{
    return atoi(setting("LUMAOCR_BENCH_STYLE", "1"));
}

/* The page's cells as segmentation hands them to the cropper: each in a
 * 105 x 105 buffer at the top-left, with at least 6 ink pixels. */
const std::vector<unsigned char **> &cell_buffers()
{
    static std::vector<unsigned char **> buffers;
    static bool made = false;
    if (made)
        return buffers;
    made = true;
    const char *input = page_path();
    if (!input)
        return buffers;
    Page p;
    analyse_page(input, page_style(), &p);
    unsigned char **work = p.style == 2 ? p.turned : p.bitmap;
    for (int i = 0; i < p.line_count; i++)
        for (int j = 0; j < p.cell_count[i]; j++) {
            int top = p.line_start[i], bottom = p.line_start[i + 1];
            const int *bounds = p.cell_start + i * TABLE_SIZE;
            int left = bounds[j], right = bounds[j + 1];
            if (bottom - top > CELL_MAX || right - left > CELL_MAX)
                continue;
            unsigned char **buffer =
                (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
            int ink = 0;
            for (int r = top; r < bottom; r++)
                for (int x = left; x < right; x++) {
                    buffer[r - top][x - left] = work[r][x];
                    ink += work[r][x] == 1;
                }
            if (ink >= CELL_MIN_INK)
                buffers.push_back(buffer);
            else
                free2(buffer, CELL_MAX, CELL_MAX);
        }
    release_page(&p);
    return buffers;
}

/* The same cells cropped: the buffer and the box's width and height. */
struct Box {
    unsigned char **buffer;
    int width, height;
};

const std::vector<Box> &cropped_cells()
{
    static std::vector<Box> boxes;
    static bool made = false;
    if (made)
        return boxes;
    made = true;
    for (unsigned char **cell : cell_buffers()) {
        unsigned char **buffer = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
        for (int r = 0; r < CELL_MAX; r++)
            for (int c = 0; c < CELL_MAX; c++)
                buffer[r][c] = cell[r][c];
        Box box = {buffer, 0, 0};
        strip_clean(buffer, CELL_MAX, CELL_MAX, &box.width, &box.height);
        boxes.push_back(box);
    }
    return boxes;
}

bool skip_without_page(benchmark::State &state)
{
    if (page_path())
        return false;
    state.SkipWithError("no page: set LUMAOCR_BENCH_PAGE");
    return true;
}

/* ---- Stage benchmarks -------------------------------------------------- */

void Stage_ReferenceLibrary(benchmark::State &state)
{
    const char *font = setting("LUMAOCR_BENCH_FONT", "song");
    for (auto _ : state) {
        References refs;
        load_font(font, &refs);
        release_references(&refs);
    }
}
BENCHMARK(Stage_ReferenceLibrary)->Unit(benchmark::kMillisecond);

void Stage_PageAnalysis(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    for (auto _ : state) {
        Page p;
        analyse_page(page_path(), page_style(), &p);
        release_page(&p);
    }
}
BENCHMARK(Stage_PageAnalysis)->Unit(benchmark::kMillisecond);

void Stage_Classification(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    const References &refs = references();
    for (auto _ : state) {
        state.PauseTiming();
        Page p;
        analyse_page(page_path(), page_style(), &p);
        state.ResumeTiming();
        Reading reading;
        classify_cells(&p, refs, &reading);
        state.PauseTiming();
        release_reading(&reading);
        release_page(&p);
        state.ResumeTiming();
    }
}
BENCHMARK(Stage_Classification)->Unit(benchmark::kMillisecond);

/* ---- Routine benchmarks ------------------------------------------------ */

template <int (*map)(unsigned char ***, int, int, int, short ***)>
void Routine_pixsq(benchmark::State &state)
{
    const References &refs = references();
    short ***maps = (short ***)malloc3("short int", REFERENCES, 24, 24);
    for (auto _ : state)
        map(refs.glyphs, 24, 24, REFERENCES, maps);
    free3(maps, REFERENCES, 24, 24);
    state.SetItemsProcessed(state.iterations() * REFERENCES);
}
BENCHMARK(Routine_pixsq<pixsq>)->Name("Routine/pixsq/fast")->Unit(benchmark::kMillisecond);
BENCHMARK(Routine_pixsq<reference::pixsq>)
    ->Name("Routine/pixsq/plain")
    ->Unit(benchmark::kMillisecond);

template <int (*crop)(unsigned char **, int, int, int *, int *)>
void Routine_strip_clean(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    const std::vector<unsigned char **> &cells = cell_buffers();
    unsigned char **buffer = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
    for (auto _ : state)
        for (unsigned char **cell : cells) {
            state.PauseTiming();
            for (int r = 0; r < CELL_MAX; r++)
                memcpy(buffer[r], cell[r], CELL_MAX);
            state.ResumeTiming();
            int width, height;
            crop(buffer, CELL_MAX, CELL_MAX, &width, &height);
        }
    free2(buffer, CELL_MAX, CELL_MAX);
    state.SetItemsProcessed(state.iterations() * (int64_t)cells.size());
}
BENCHMARK(Routine_strip_clean<strip_clean>)
    ->Name("Routine/strip_clean/fast")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Routine_strip_clean<reference::strip_clean>)
    ->Name("Routine/strip_clean/plain")
    ->Unit(benchmark::kMillisecond);

template <int (*scale)(unsigned char **, int, int, unsigned char **, int, int)>
void Routine_scl_arr_cells(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    const std::vector<Box> &boxes = cropped_cells();
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (auto _ : state)
        for (const Box &box : boxes)
            scale(box.buffer, box.width, box.height, glyph, 24, 24);
    free2(glyph, 24, 24);
    state.SetItemsProcessed(state.iterations() * (int64_t)boxes.size());
}
BENCHMARK(Routine_scl_arr_cells<scl_arr>)
    ->Name("Routine/scl_arr/fast/page cells")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Routine_scl_arr_cells<reference::scl_arr>)
    ->Name("Routine/scl_arr/plain/page cells")
    ->Unit(benchmark::kMillisecond);

template <int (*scale)(unsigned char **, int, int, unsigned char **, int, int)>
void Routine_scl_arr_largest(benchmark::State &state)
{
    unsigned char **box = (unsigned char **)malloc2("unsigned char", CELL_MAX, CELL_MAX);
    for (int r = 0; r < 103; r++)
        for (int c = 0; c < 103; c++)
            box[r][c] = (r * 7 + c * 3) % 5 < 2;
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (auto _ : state)
        scale(box, 103, 103, glyph, 24, 24);
    free2(box, CELL_MAX, CELL_MAX);
    free2(glyph, 24, 24);
}
BENCHMARK(Routine_scl_arr_largest<scl_arr>)
    ->Name("Routine/scl_arr/fast/103x103")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Routine_scl_arr_largest<reference::scl_arr>)
    ->Name("Routine/scl_arr/plain/103x103")
    ->Unit(benchmark::kMicrosecond);

/* The classification of the page's first 64 full cells, batched and
 * vectorised against element by element. */
struct FullCells {
    Page page;
    Reading reading;
    std::vector<int> full;
};

const FullCells &full_cells()
{
    static FullCells cells;
    static bool made = false;
    if (made || !page_path())
        return cells;
    made = true;
    analyse_page(page_path(), page_style(), &cells.page);
    classify_cells(&cells.page, references(), &cells.reading);
    for (int k = 0; k < cells.page.slots && cells.full.size() < 64; k++)
        if (cells.page.kinds[k] == CELL_FULL)
            cells.full.push_back(k);
    return cells;
}

void Routine_classify_fast(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    const FullCells &cells = full_cells();
    const References &refs = references();
    std::vector<int> sums((size_t)BATCH * REFERENCES);
    std::vector<float> first_scores(REFERENCES);
    std::vector<int> widths(BATCH, REFERENCES), codes(BATCH);
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    for (auto _ : state)
        for (size_t i = 0; i < cells.full.size(); i += BATCH) {
            int size = (int)std::min(cells.full.size() - i, (size_t)BATCH);
            classify_batch(cells.reading.layout, &cells.full[i], widths.data(), size,
                           refs.layout, sums.data(), first_scores.data(), scores, candidates,
                           codes.data());
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)cells.full.size());
}
BENCHMARK(Routine_classify_fast)->Name("Routine/classify/fast")->Unit(benchmark::kMillisecond);

void Routine_classify_plain(benchmark::State &state)
{
    if (skip_without_page(state))
        return;
    const FullCells &cells = full_cells();
    const References &refs = references();
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    for (auto _ : state)
        for (int k : cells.full)
            reference::best_reference(cells.page.cells[k], cells.reading.maps[k],
                                      cells.reading.inks[k], REFERENCES, refs.glyphs,
                                      refs.maps, refs.inks, scores, candidates);
    state.SetItemsProcessed(state.iterations() * (int64_t)cells.full.size());
}
BENCHMARK(Routine_classify_plain)
    ->Name("Routine/classify/plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
