/* The shortlist, the two-pass score and the GB line ends of the entry
 * program. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "classify.h"
#include "lumaocr.h"
#include "run.h"
#include "reference.h"
#include "scan.h"
#include "support.h"

namespace {

struct Shortlist {
    std::vector<float> scores;
    std::vector<int> candidates;
    explicit Shortlist(std::vector<float> s) : scores(s), candidates(s.size())
    {
        for (size_t i = 0; i < s.size(); i++)
            candidates[i] = (int)i;
    }
};

/* A glyph set of n 24 x 24 glyphs with their maps and ink counts. */
struct GlyphSet {
    int n;
    unsigned char ***glyphs;
    short ***maps;
    std::vector<int> inks;

    explicit GlyphSet(int count) : n(count), inks(count)
    {
        glyphs = (unsigned char ***)malloc3("unsigned char", n, 24, 24);
        maps = (short ***)malloc3("short int", n, 24, 24);
    }
    ~GlyphSet()
    {
        free3(glyphs, n, 24, 24);
        free3(maps, n, 24, 24);
    }
    void box(int g, int top, int left, int height, int width)
    {
        for (int r = top; r < top + height; r++)
            for (int c = left; c < left + width; c++)
                glyphs[g][r][c] = 1;
    }
    void finish()
    {
        for (int g = 0; g < n; g++)
            inks[g] = ink_of(glyphs[g], 24, 24);
        pixsq(glyphs, 24, 24, n, maps);
    }
};


/* Classify the cells of `batch` (glyph numbers of cells, search widths in
 * widths) against refs as the program does: the codes (and the shortlist
 * the last cell leaves when its passes were replayed). */
std::vector<int> classify(const GlyphSet &cells, const std::vector<int> &batch,
                          const std::vector<int> &widths, const GlyphSet &refs, float *scores,
                          int *candidates, Classifier *classify_cells = classify_batch)
{
    GlyphLayout cell_layout = lay_out(cells.glyphs, cells.maps, cells.inks.data(), cells.n);
    GlyphLayout ref_layout = lay_out(refs.glyphs, refs.maps, refs.inks.data(), refs.n);
    std::vector<int> sums((size_t)BATCH * REFERENCES);
    std::vector<float> first_scores(REFERENCES);
    std::vector<int> codes(batch.size());
    classify_cells(cell_layout, batch.data(), widths.data(), (int)batch.size(), ref_layout,
                   sums.data(), first_scores.data(), scores, candidates, codes.data());
    release_layout(&cell_layout);
    release_layout(&ref_layout);
    return codes;
}

/* One cell, glyph k of `cells` (0 unless given), against the first `width`
 * glyphs of refs. */
int best_reference(const GlyphSet &cells, int width, const GlyphSet &refs, float *scores,
                   int *candidates)
{
    return classify(cells, {0}, {width}, refs, scores, candidates)[0];
}

int best_reference(const GlyphSet &cells, int width, const GlyphSet &refs, int k, float *scores,
                   int *candidates)
{
    return classify(cells, {k}, {width}, refs, scores, candidates)[0];
}

/* Random glyphs of the kinds that matter to the comparison: solid and
 * hollow boxes, a few scattered pixels (about the ink count of 5 that
 * makes a candidate, and far from each other, so that map values exceed
 * 255), noise of any density, and blank glyphs. */
void random_glyph(unsigned char **glyph, std::mt19937 &random)
{
    int kind = (int)(random() % 8);
    if (kind <= 2) {
        for (int boxes = 1 + kind; boxes > 0; boxes--) {
            int top = (int)(random() % 24), left = (int)(random() % 24);
            int height = 1 + (int)(random() % (24 - top)), width = 1 + (int)(random() % (24 - left));
            for (int r = top; r < top + height; r++)
                for (int c = left; c < left + width; c++)
                    glyph[r][c] = kind == 2 && r > top && c > left ? 0 : 1;
        }
    } else if (kind <= 4) {
        for (int pixels = 1 + (int)(random() % 9); pixels > 0; pixels--)
            glyph[random() % 24][random() % 24] = 1;
    } else if (kind <= 6) {
        int density = (int)(random() % 100);
        for (int r = 0; r < 24; r++)
            for (int c = 0; c < 24; c++)
                glyph[r][c] = (int)(random() % 100) < density;
    }
}

}  // namespace

TEST(Shortlist, PickFillsFromTheFirstWorstAndKeepsEqualScoresOut)
{
    Shortlist s({50000, 50000, 50000});
    pick_smr(s.scores.data(), 10, s.candidates.data(), 7, 3);
    pick_smr(s.scores.data(), 20, s.candidates.data(), 8, 3);
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 8, 2}));
    EXPECT_EQ(s.scores, (std::vector<float>{10, 20, 50000}));

    pick_smr(s.scores.data(), 50000, s.candidates.data(), 9, 3);  // equal to the worst
    EXPECT_EQ(s.candidates[2], 2);
    pick_smr(s.scores.data(), 5, s.candidates.data(), 9, 3);
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 8, 9}));
    pick_smr(s.scores.data(), 15, s.candidates.data(), 10, 3);  // replaces 20
    EXPECT_EQ(s.candidates, (std::vector<int>{7, 10, 9}));
}

TEST(Shortlist, PickReplacesTheFirstOfSeveralWorst)
{
    Shortlist s({3, 9, 1, 9});
    pick_smr(s.scores.data(), 4, s.candidates.data(), 42, 4);
    EXPECT_EQ(s.candidates, (std::vector<int>{0, 42, 2, 3}));
}

TEST(Shortlist, SortIsAscendingAndTheFirstLowestWins)
{
    Shortlist s({5, 2, 8, 2, 1, 2});
    s.scores[4] = 2;  // four entries share the lowest score
    sort_smr(s.scores.data(), s.candidates.data(), 6);
    EXPECT_EQ(s.scores, (std::vector<float>{2, 2, 2, 2, 5, 8}));
    EXPECT_EQ(s.candidates[0], 1);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(s.scores[i], (std::vector<float>{5, 2, 8, 2, 2, 2})[s.candidates[i]]);
}

TEST(Classification, ExactMatchWinsAndTiesGoToTheLowerIndex)
{
    GlyphSet refs(6);
    refs.box(1, 2, 2, 20, 4);    // a bar
    refs.box(2, 0, 0, 24, 24);   // solid
    refs.box(3, 4, 4, 10, 10);   // square
    refs.box(4, 4, 4, 10, 10);   // the same square again
    refs.box(5, 0, 0, 1, 5);     // 5 ink elements: never a candidate
    refs.finish();
    GlyphSet cell(1);
    cell.box(0, 4, 4, 10, 10);
    cell.finish();

    float scores[100];
    int candidates[100];
    int code = best_reference(cell, 6, refs, scores, candidates);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(scores[0], 0.0f);
    /* The copy ties with it in the shortlist. */
    int tie = 1;
    while (tie < 100 && candidates[tie] != 4)
        tie++;
    ASSERT_LT(tie, 100);
    EXPECT_EQ(scores[tie], 0.0f);

    /* A search width of 3 never reaches the squares. */
    code = best_reference(cell, 3, refs, scores, candidates);
    EXPECT_NE(code, 3);
    EXPECT_NE(code, 4);
}

TEST(Classification, ScoreIsTheFourthPowerOneWayPlusTheSquareTheOther)
{
    GlyphSet refs(1);
    refs.box(0, 0, 0, 24, 24);   // 576 ink: more than the cell
    refs.finish();
    GlyphSet cell(1);
    cell.box(0, 0, 0, 12, 24);   // top half
    cell.finish();

    /* First pass: the reference (more ink) in the cell's map; second pass:
     * the cell in the reference's map, which is 0 everywhere. */
    int sum = 0;
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            sum += cell.maps[0][r][c];
    float t = (float)((double)sum / 576.0);
    float first = (float)((double)t * (double)t);
    float expected = (float)((double)first * (double)first);

    float scores[100];
    int candidates[100];
    int code = best_reference(cell, 1, refs, scores, candidates);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scores[0], expected);
    /* Unreached entries are measured against glyph 0 too. */
    EXPECT_EQ(candidates[99], 0);
}

TEST(Classification, CellsWithFiveInkOrLessGetCodeZero)
{
    GlyphSet refs(3);
    refs.box(1, 0, 0, 6, 6);
    refs.box(2, 0, 0, 3, 3);
    refs.finish();
    for (int ink : {1, 5}) {
        GlyphSet cell(1);
        cell.box(0, 0, 0, 1, ink);
        cell.finish();
        float scores[100];
        int candidates[100];
        EXPECT_EQ(best_reference(cell, 3, refs, scores, candidates), 0)
            << ink << " ink";
    }
}

/* The shortlist entries as (score, candidate) pairs. */
std::vector<std::pair<float, int>> entries_of(const float *scores, const int *candidates)
{
    std::vector<std::pair<float, int>> entries;
    for (int m = 0; m < 100; m++)
        entries.push_back({scores[m], candidates[m]});
    return entries;
}

/* Classify every cell with one compiled form of classify_batch, in batches
 * of several sizes with searches of 17 and of all references, and compare
 * the codes with the element-by-element form. */
void expect_same_as_plain(Classifier *classify_cells, const GlyphSet &cells, const GlyphSet &refs)
{
    std::mt19937 random(4);
    const int sizes[] = {1, 5, 16, 1, 11, 16, 3, 16, 11};
    int next = 0;
    for (int size : sizes) {
        std::vector<int> batch, widths;
        for (int q = 0; q < size && next < cells.n; q++, next++) {
            batch.push_back(next);
            widths.push_back(random() % 3 == 0 ? 17 : refs.n);
        }
        float scores[100], plain_scores[100];
        int candidates[100], plain_candidates[100];
        std::vector<int> codes =
            classify(cells, batch, widths, refs, scores, candidates, classify_cells);
        for (size_t q = 0; q < batch.size(); q++) {
            int k = batch[q];
            int want = reference::best_reference(cells.glyphs[k], cells.maps[k], cells.inks[k],
                                                 widths[q], refs.glyphs, refs.maps,
                                                 refs.inks.data(), plain_scores,
                                                 plain_candidates);
            EXPECT_EQ(codes[q], want) << "cell " << k << ", width " << widths[q];
        }
    }
    EXPECT_EQ(next, cells.n);
}

/* The batched, vectorised classification, in every compiled form the
 * processor can run, against the element-by-element form with pick_smr on
 * the whole shortlist and sort_smr: random reference sets with repeated
 * glyphs (ties), random cells with exact copies of references among them. */
TEST(Classification, SameAsTheElementByElementForm)
{
    std::mt19937 random(3);
    GlyphSet refs(300), cells(80);
    for (int g = 0; g < refs.n; g++) {
        if (g > 20 && g % 10 == 0) {
            int from = (int)(random() % g);
            for (int r = 0; r < 24; r++)
                for (int c = 0; c < 24; c++)
                    refs.glyphs[g][r][c] = refs.glyphs[from][r][c];
        } else {
            random_glyph(refs.glyphs[g], random);
        }
    }
    refs.finish();
    for (int k = 0; k < cells.n; k++) {
        if (k % 4 == 0) {
            int from = (int)(random() % refs.n);
            for (int r = 0; r < 24; r++)
                for (int c = 0; c < 24; c++)
                    cells.glyphs[k][r][c] = refs.glyphs[from][r][c];
        } else {
            random_glyph(cells.glyphs[k], random);
        }
    }
    cells.finish();

    struct Form {
        const char *name;
        Classifier *classify_cells;
        bool runs;
    };
    std::vector<Form> forms = {{"chosen", classify_batch, true},
                               {"plain", classify_batch_plain, true}};
#if defined(__x86_64__)
    forms.push_back({"avx2", classify_batch_avx2, (bool)__builtin_cpu_supports("avx2")});
    forms.push_back({"avx512", classify_batch_vnni,
                     __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw")});
#endif
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        if (form.runs)
            expect_same_as_plain(form.classify_cells, cells, refs);
    }
}

/* Searches wider than the shortlist where the winner depends on the order
 * in which the first pass filled the shortlist: many references tie at the
 * hundredth lowest first-pass score, the lowest final score is shared by
 * copies of one glyph, fewer than a hundred references are candidates.
 * Each against the element-by-element form. */
TEST(Classification, TiesInWideSearchesFollowTheShortlistOrder)
{
    /* 200 references: boxes of every size and place, generated in a fixed
     * order, with the case's changes on top. */
    auto boxes = [](GlyphSet &refs) {
        for (int g = 0; g < refs.n; g++)
            refs.box(g, g % 7, (g / 7) % 9, 4 + g % 11, 3 + (g / 11) % 13);
    };
    struct Case {
        const char *name;
        void (*change)(GlyphSet &refs);
    };
    const Case cases[] = {
        {"150 copies of one glyph", [](GlyphSet &refs) {
             for (int g = 20; g < 170; g++) {
                 for (int r = 0; r < 24; r++)
                     for (int c = 0; c < 24; c++)
                         refs.glyphs[g][r][c] = 0;
                 refs.box(g, 3, 3, 12, 12);
             }
         }},
        /* The second copy takes the place of an entry before the first
         * copy's, and wins. */
        {"the cell's glyph twice", [](GlyphSet &refs) {
             for (int g : {99, 150}) {
                 for (int r = 0; r < 24; r++)
                     for (int c = 0; c < 24; c++)
                         refs.glyphs[g][r][c] = 0;
                 refs.box(g, 5, 6, 10, 9);
             }
         }},
        /* Against cell 3, a bar down column 12: a hundred references with a
         * gap at its top end and one with a gap in its middle all score
         * the same first pass (their pixels off the bar lie the same way),
         * so the hundred fill the shortlist and the last does not enter,
         * though its final score, with the gap closer to ink, is lower. */
        {"a tie at the hundredth score", [](GlyphSet &refs) {
             for (int g = 0; g < refs.n; g++)
                 for (int r = 0; r < 24; r++)
                     for (int c = 0; c < 24; c++)
                         refs.glyphs[g][r][c] = 0;
             for (int g = 0; g <= 100; g++) {
                 int gap = g < 100 ? 0 : 10;
                 refs.box(g, 0, 12, gap, 1);
                 refs.box(g, gap + 2, 12, 22 - gap, 1);
                 refs.box(g, 20, 14, 4, 1);
             }
         }},
        {"60 candidates", [](GlyphSet &refs) {
             for (int g = 0; g < 140; g++)
                 for (int r = 0; r < 24; r++)
                     for (int c = 0; c < 24; c++)
                         refs.glyphs[g][r][c] = r == 0 && c < 5;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlyphSet refs(200);
        boxes(refs);
        c.change(refs);
        refs.finish();
        GlyphSet cells(4);
        cells.box(0, 5, 6, 10, 9);
        cells.box(1, 2, 2, 20, 20);
        cells.box(2, 0, 0, 24, 3);
        cells.box(3, 0, 12, 24, 1);
        cells.finish();
        float scores[100], plain_scores[100];
        int candidates[100], plain_candidates[100];
        /* Searches just over the shortlist's length too, where the sample
         * of every sixteenth score is smallest. */
        for (int width : {200, 101, 117}) {
            std::vector<int> codes =
                classify(cells, {0, 1, 2, 3}, {width, width, width, width}, refs, scores,
                         candidates);
            for (int k = 0; k < cells.n; k++)
                EXPECT_EQ(codes[k], reference::best_reference(cells.glyphs[k], cells.maps[k],
                                                              cells.inks[k], width, refs.glyphs,
                                                              refs.maps, refs.inks.data(),
                                                              plain_scores, plain_candidates))
                    << "cell " << k << ", width " << width;
        }
    }
}

/* A page's cells through choose_codes: flat and tall cells get their fixed
 * codes, and every small or full cell the code that classifying it alone
 * gives, also where cells repeat one glyph (classified once) and where
 * one glyph comes as a small and as a full cell (searched differently). */
TEST(Classification, RepeatedCellsTakeTheCodeOfTheirOwnKind)
{
    std::mt19937 random(5);
    GlyphSet refs(REFERENCES);
    for (int g = 0; g < refs.n; g++)
        random_glyph(refs.glyphs[g], random);
    refs.box(4000, 3, 3, 12, 12);  // beyond the small search
    refs.box(10, 3, 3, 11, 12);    // a near miss within it
    refs.finish();

    const int slots = 60;
    GlyphSet cells(slots);
    std::vector<unsigned char> kinds(slots, 0);
    for (int k = 1; k < slots; k++) {
        kinds[k] = (unsigned char)(k % 7 == 0 ? 1 + k % 2 : k % 3 == 0 ? 3 : 4);
        if (k % 4 == 0)
            cells.box(k, 3, 3, 12, 12);  // the same glyph, small and full
        else if (k % 5 == 0)
            for (int r = 0; r < 24; r++)
                for (int c = 0; c < 24; c++)
                    cells.glyphs[k][r][c] = cells.glyphs[k % 10][r][c];
        else
            random_glyph(cells.glyphs[k], random);
    }
    cells.finish();

    GlyphLayout cell_layout = lay_out(cells.glyphs, cells.maps, cells.inks.data(), cells.n);
    GlyphLayout ref_layout = lay_out(refs.glyphs, refs.maps, refs.inks.data(), refs.n);
    float scores[100];
    int candidates[100];
    std::vector<int> codes(slots, -1);
    choose_codes(kinds.data(), slots, cell_layout, ref_layout, scores, candidates, codes.data());
    release_layout(&cell_layout);
    release_layout(&ref_layout);

    for (int k = 1; k < slots; k++) {
        if (kinds[k] == 1 || kinds[k] == 2) {
            EXPECT_EQ(codes[k], kinds[k] == 1 ? 3503 : 204) << "slot " << k;
            continue;
        }
        int width = kinds[k] == 3 ? 17 : REFERENCES;
        EXPECT_EQ(codes[k], best_reference(cells, width, refs, k, scores, candidates))
            << "slot " << k << ", kind " << (int)kinds[k];
    }
    EXPECT_EQ(codes[8], 4000);  // full
    EXPECT_EQ(codes[12], 10);   // small
}

TEST(GbLineEnds, FollowTheLastCellOfEveryLine)
{
    struct Case {
        std::vector<int> cells;
        std::vector<int> ends;  // CR LF pairs after slots 0, 1, ...
    };
    const Case cases[] = {
        {{3, 2}, {0, 0, 0, 1, 0, 1}},
        {{3, 0, 2}, {0, 0, 0, 2, 0, 1}},      // an empty line in between
        {{0, 0, 1}, {2, 1}},                  // empty lines first end at slot 0
        {{}, {0}},
    };
    for (const Case &c : cases)
        for (size_t k = 0; k < c.ends.size(); k++)
            EXPECT_EQ(line_ends_after((int)k, (int)c.cells.size(), c.cells.data()), c.ends[k])
                << "slot " << k;
}

TEST(GbLineEnds, RunningSumIsNotCutTo16Bits)
{
    std::vector<int> cells(399, 100);  // 39900 cells
    EXPECT_EQ(line_ends_after(39900, 399, cells.data()), 1);
    EXPECT_EQ(line_ends_after(39900 - 65536, 399, cells.data()), 0);
    EXPECT_EQ(line_ends_after(33000, 399, cells.data()), 1);
}
