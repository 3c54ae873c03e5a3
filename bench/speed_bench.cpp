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
 * The stage code mirrors main in lumaocr.cpp, which is compiled in here
 * (its main renamed) for its helpers.
 */
#define main lumaocr_main
#include "../lumaocr.cpp"
#undef main

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "reference.h"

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

/* ---- Stage: reference library ------------------------------------------ */

struct References {
    unsigned char ***glyphs = nullptr;
    short ***maps = nullptr;
    int inks[REFERENCES];
    GlyphLayout layout;
    unsigned char *codes = nullptr;
};

void load_references(const std::string &dir, const char *font, References *refs)
{
    std::string symbol_path = dir + "fonts/luma24.symb";
    std::string library_path = dir + typeface_library(font);
    FILE *symbol_font = fopen(symbol_path.c_str(), "rb");
    FILE *typeface = fopen(library_path.c_str(), "rb");
    if (!symbol_font || !typeface)
        fail("speed_bench: no fonts in %sfonts\n", dir.c_str());
    unsigned char record[RECORD_BYTES];
    refs->glyphs = (unsigned char ***)malloc3("unsigned char", REFERENCES, 24, 24);
    refs->maps = (short ***)malloc3("short int", REFERENCES, 24, 24);
    for (int k = 0; k < SYMBOLS; k++) {
        read_exactly(record, RECORD_BYTES, symbol_font, symbol_path);
        bit2arr3(record, k, 24, 24, refs->glyphs);
    }
    fseek(typeface, (long)LEADING_RECORDS * RECORD_BYTES, SEEK_SET);
    for (int k = SYMBOLS; k < REFERENCES; k++) {
        read_exactly(record, RECORD_BYTES, typeface, library_path);
        bit2arr3(record, k, 24, 24, refs->glyphs);
    }
    fclose(symbol_font);
    fclose(typeface);
    for (int k = 0; k < REFERENCES; k++)
        refs->inks[k] = ink_count(refs->glyphs[k]);
    pixsq(refs->glyphs, 24, 24, REFERENCES, refs->maps);
    refs->layout = lay_out(refs->glyphs, refs->maps, refs->inks, REFERENCES);

    std::string gb1_path = dir + "fonts/luma24.gb1", gb2_path = dir + "fonts/luma24.gb2";
    FILE *gb1 = fopen(gb1_path.c_str(), "rb");
    FILE *gb2 = fopen(gb2_path.c_str(), "rb");
    if (!gb1 || !gb2)
        fail("speed_bench: no GB tables in %sfonts\n", dir.c_str());
    refs->codes = (unsigned char *)allocate(2 * REFERENCES);
    read_exactly(refs->codes, 2 * SYMBOLS, gb1, gb1_path);
    read_exactly(refs->codes + 2 * SYMBOLS, 2 * (REFERENCES - SYMBOLS), gb2, gb2_path);
    fclose(gb1);
    fclose(gb2);
}

void release_references(References *refs)
{
    free3(refs->glyphs, REFERENCES, 24, 24);
    free3(refs->maps, REFERENCES, 24, 24);
    release_layout(&refs->layout);
    free(refs->codes);
}

/* ---- Stage: page analysis ---------------------------------------------- */

struct Page {
    int rows = 0, cols = 0, style = 1, slots = 0;
    unsigned char *pixels = nullptr;
    unsigned char **page = nullptr, **turned = nullptr;
    unsigned char ***cells = nullptr;
    unsigned char *kinds = nullptr;
};

void analyse_page(const char *input, int style, Page *p)
{
    int bits = 1;
    p->style = style;
    tiffinfo(input, &p->rows, &p->cols, &bits);
    p->pixels = (unsigned char *)allocate((size_t)p->rows * (size_t)p->cols * (size_t)bits);
    readtif(input, p->pixels);
    p->page = (unsigned char **)malloc2("unsigned char", p->rows, p->cols);
    if (bits == 8)
        byte2arr2(p->pixels, p->rows, p->cols, p->page);
    else
        bit2arr2(p->pixels, p->rows, p->cols, p->page);
    normarr(p->page, p->rows, p->cols);
    unsigned char **work = p->page;
    int work_rows = p->rows, work_cols = p->cols;
    if (style == 2) {
        p->turned = (unsigned char **)malloc2("unsigned char", p->cols, p->rows);
        for (int i = 0; i < p->cols; i++)
            for (int j = 0; j < p->rows; j++)
                p->turned[i][j] = p->page[j][p->cols - 1 - i];
        work = p->turned;
        work_rows = p->cols;
        work_cols = p->rows;
    }
    static int line_start[TABLE_SIZE], cell_count[TABLE_SIZE];
    static int cell_start[TABLE_SIZE * TABLE_SIZE];
    int line_count = 0;
    int line_height = segment(work, work_rows, work_cols, &line_count, line_start, cell_count,
                              cell_start);
    p->slots = 1;
    for (int i = 0; i < line_count; i++)
        if (cell_count[i] > 0)
            p->slots += cell_count[i];
    p->cells = (unsigned char ***)malloc3("unsigned char", p->slots, 24, 24);
    p->kinds = (unsigned char *)allocate((size_t)p->slots);
    parse(work, line_count, line_start, cell_count, cell_start, line_height, p->cells, 24, 24,
          p->kinds);
    if (style == 2)
        for (int k = 0; k < p->slots; k++)
            if (p->kinds[k] == FLAT || p->kinds[k] == TALL)
                p->kinds[k] = p->kinds[k] == FLAT ? TALL : FLAT;
}

void release_page(Page *p)
{
    free(p->pixels);
    free2(p->page, p->rows, p->cols);
    free2(p->turned, p->cols, p->rows);
    free3(p->cells, p->slots, 24, 24);
    free(p->kinds);
}

/* ---- Stage: classification --------------------------------------------- */

struct Classified {
    short ***maps = nullptr;
    std::vector<int> inks, codes;
    GlyphLayout layout;
};

void classify_page(Page *p, const References &refs, Classified *out)
{
    if (p->style == 2) {
        unsigned char **scratch = (unsigned char **)malloc2("unsigned char", 24, 24);
        for (int k = 0; k < p->slots; k++) {
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    scratch[r][q] = p->cells[k][23 - q][r];
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    p->cells[k][r][q] = scratch[r][q];
        }
        free2(scratch, 24, 24);
    }
    out->inks.resize(p->slots);
    for (int k = 0; k < p->slots; k++)
        out->inks[k] = ink_count(p->cells[k]);
    out->maps = (short ***)malloc3("short int", p->slots, 24, 24);
    pixsq(p->cells, 24, 24, p->slots, out->maps);
    out->layout = lay_out(p->cells, out->maps, out->inks.data(), p->slots);
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    out->codes.assign(p->slots, 0);
    choose_codes(p->kinds, p->slots, out->layout, refs.layout, scores, candidates,
                 out->codes.data());
}

void release_classified(const Page &p, Classified *out)
{
    free3(out->maps, p.slots, 24, 24);
    release_layout(&out->layout);
}

/* ---- Shared inputs, made once ------------------------------------------ */

const References &references()
{
    static References refs;
    static bool loaded = false;
    if (!loaded) {
        load_references(font_dir(), setting("LUMAOCR_BENCH_FONT", "song"), &refs);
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
    unsigned char **work = p.style == 2 ? p.turned : p.page;
    int work_rows = p.style == 2 ? p.cols : p.rows, work_cols = p.style == 2 ? p.rows : p.cols;
    static int line_start[TABLE_SIZE], cell_count[TABLE_SIZE];
    static int cell_start[TABLE_SIZE * TABLE_SIZE];
    int line_count = 0;
    segment(work, work_rows, work_cols, &line_count, line_start, cell_count, cell_start);
    for (int i = 0; i < line_count; i++)
        for (int j = 0; j < cell_count[i]; j++) {
            int top = line_start[i], bottom = line_start[i + 1];
            int left = cell_start[i * TABLE_SIZE + j], right = cell_start[i * TABLE_SIZE + j + 1];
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
            if (ink >= 6)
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
        References *refs = new References;
        load_references(font_dir(), font, refs);
        release_references(refs);
        delete refs;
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
        Classified out;
        classify_page(&p, refs, &out);
        state.PauseTiming();
        release_classified(p, &out);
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
    Classified classified;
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
    classify_page(&cells.page, references(), &cells.classified);
    for (int k = 0; k < cells.page.slots && cells.full.size() < 64; k++)
        if (cells.page.kinds[k] == FULL)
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
            classify_batch(cells.classified.layout, &cells.full[i], widths.data(), size,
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
            reference::best_reference(cells.page.cells[k], cells.classified.maps[k],
                                      cells.classified.inks[k], REFERENCES, refs.glyphs,
                                      refs.maps, refs.inks, scores, candidates);
    state.SetItemsProcessed(state.iterations() * (int64_t)cells.full.size());
}
BENCHMARK(Routine_classify_plain)
    ->Name("Routine/classify/plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
