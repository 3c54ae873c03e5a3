/*
 * studies.cpp - the measurements that chose the symbol order, the small
 * slots' glyphs and FangSong's fallback (--measure-marks, --measure-small,
 * --measure-fallback), made with segmentation's kind rules and the
 * recogniser's own classification; see fontdata.h.
 */
#include <math.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fontdata.h"

extern char **environ;

/* ---- Measurements ----------------------------------------------------------- */

/* Standard output of a program run without a shell (argv[0] looked up in
 * PATH); fails when it cannot be started or does not succeed. */
static std::string output_of(const std::vector<std::string> &argv)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        fail("lumaocr-fontdata: cannot make a pipe\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back((char *)a.c_str());
    args.push_back(NULL);
    pid_t child;
    if (posix_spawnp(&child, args[0], &actions, NULL, args.data(), environ) != 0)
        fail("lumaocr-fontdata: cannot run %s\n", args[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, (size_t)n);
    close(pipe_ends[0]);
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("lumaocr-fontdata: %s %s failed\n", args[0], argv.back().c_str());
    return out;
}

static std::string read_text(const char *path)
{
    std::string text;
    FILE *in = fopen(path, "rb");
    if (in == NULL)
        fail("lumaocr-fontdata: cannot read %s\n", path);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    fclose(in);
    return text;
}

static const char *const MAN_PAGES = "/usr/share/man/zh_CN";
static const char *const FORTUNES = "/usr/share/games/fortunes/chinese";

/* How often each GB code occurs in the Chinese text of manpages-zh and
 * fortunes-zh.  Only characters with a two-byte GB code count: those are
 * what the program can write; ASCII in the text is markup and program
 * syntax. */
static std::map<int, long> corpus_counts(const std::vector<char32_t> &gb)
{
    std::map<char32_t, int> code_of;
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++)
            if (char32_t u = gb[(row - 1) * 94 + col - 1])
                code_of.emplace(u, gb_code(row, col));

    if (access(MAN_PAGES, R_OK) != 0 || access(FORTUNES, R_OK) != 0)
        fail("lumaocr-fontdata: %s or %s not found (Debian packages manpages-zh, fortunes-zh)\n",
             MAN_PAGES, FORTUNES);
    std::vector<std::string> pages;
    /* Links are other names of a page: each page is read once. */
    for (const auto &entry : std::filesystem::recursive_directory_iterator(MAN_PAGES))
        if (!entry.is_symlink() && entry.is_regular_file() && entry.path().extension() == ".gz")
            pages.push_back(entry.path().string());
    std::sort(pages.begin(), pages.end());

    std::map<int, long> counts;
    auto count_text = [&](const std::string &text) {
        for (char32_t u : decode_utf8(text)) {
            auto it = code_of.find(u);
            if (it != code_of.end())
                counts[it->second]++;
        }
    };
    for (const std::string &page : pages)
        count_text(output_of({"gzip", "-dc", page}));
    /* The collection quotes a Debian manual (and its reference card)
     * in over 500 entries; that text is kept apart to measure the project
     * independently, so an entry that names it is left out whole, as the
     * language model's corpora leave it out. */
    std::string fortunes = read_text(FORTUNES);
    size_t start = 0;
    while (start < fortunes.size()) {
        size_t end = fortunes.find("\n%\n", start);
        end = end == std::string::npos ? fortunes.size() : end + 3;
        std::string entry = fortunes.substr(start, end - start);
        bool kept_apart = false;
        for (const char *mark : {"参考手册", "参考卡片", "Osamu Aoki"})
            kept_apart |= entry.find(mark) != std::string::npos;
        if (!kept_apart)
            count_text(entry);
        start = end;
    }
    return counts;
}

/* The pages the studies picture: letter-spaced lines at the page
 * renderer's line pitch of 1.4 em (lumaocr-render's --leading, the pitch of
 * the accuracy pages), on which segmentation's typical line height M comes
 * out at 20 line pitches over 21 lines. */
static const double LINE_PITCH_EM = 1.4;

/* Segmentation's typical line height M on such a page set at em pixels. */
static int typical_line_height(int em)
{
    int pitch = (int)(LINE_PITCH_EM * em + 0.5);
    return pitch * 20 / 21;
}

void measure_marks()
{
    std::vector<char32_t> gb = gb_table();
    std::map<int, long> counts = corpus_counts(gb);
    long total = 0;
    for (auto &c : counts)
        total += c.second;

    /* Share of renderings (five typefaces, four sizes) giving each kind. */
    const int sizes[] = {24, 28, 32, 36};
    const double weight = 1.0 / (double)(default_typefaces().size() * std::size(sizes));
    std::map<int, std::vector<double>> share;
    Work work;
    Render how;
    for (const Typeface &typeface : default_typefaces())
        for (int size : sizes) {
            int m = typical_line_height(size);
            std::vector<GlyphFont> faces = open_faces(typeface.fonts, size);
            for (auto &c : counts) {
                int code = c.first;
                if ((code >> 8) > 0xA3)
                    continue;
                std::vector<double> &s = share[code];
                s.resize(5);
                for (const GlyphFont &face : faces) {
                    char32_t u = unicode_of(gb, code);
                    int ink = -1, rows, cols;
                    for (char32_t v : equivalents(u))
                        if ((ink = render(face, v, how, work.cell, &rows, &cols)) > 0)
                            break;
                    if (ink <= 0)
                        continue;
                    int width, height;
                    glyph_crop(work.cell, work.copy, rows, cols, &width, &height);
                    s[ink < CELL_MIN_INK ? CELL_BLANK : cell_kind(width, height, m)] += weight;
                    break;
                }
            }
            close_faces(faces);
        }

    struct Row { int code; long count; double small, tall, flat; };
    std::vector<Row> rows;
    for (auto &s : share) {
        long n = counts[s.first];
        rows.push_back(Row{s.first, n, n * s.second[3], n * s.second[2], n * s.second[1]});
    }
    printf("%ld GB characters counted in %s and %s\n", total, MAN_PAGES, FORTUNES);
    printf("symbols of rows 1 to 3 by count: code mark count small tall flat full\n");
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.count > b.count; });
    for (const Row &r : rows) {
        const std::vector<double> &s = share[r.code];
        printf("  %04X %s %7ld  %.2f %.2f %.2f %.2f\n", r.code,
               utf8(unicode_of(gb, r.code)).c_str(), r.count, s[3], s[2], s[1], s[4]);
    }
    auto ranked = [&](double Row::*field, int n, const char *title) {
        std::vector<Row> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const Row &a, const Row &b) { return a.*field > b.*field; });
        printf("%s:", title);
        for (int i = 0, shown = 0; i < (int)sorted.size() && shown < n; i++) {
            if (sorted[i].code == 0xA1A1)
                continue;
            printf(" %04X %s (%.0f)", sorted[i].code, utf8(unicode_of(gb, sorted[i].code)).c_str(),
                   sorted[i].*field);
            shown++;
        }
        printf("\n");
    };
    ranked(&Row::small, SMALL_SLOTS, "small slots 1-16");
    ranked(&Row::tall, 3, "tall slot 204 (then the runners-up)");
}

/* ---- Glyph sets classified as the recogniser classifies ------------------ */

/* 24 x 24 glyphs with their ink counts, distance maps and comparison
 * layout, made once every glyph has been added. */
struct GlyphBank {
    std::vector<std::string> glyphs;    /* 576 bytes of 0 and 1 each */
    int n = 0;
    unsigned char ***set = nullptr;
    short ***maps = nullptr;
    std::vector<int> inks;
    GlyphLayout layout = {};

    void add(unsigned char **glyph)
    {
        std::string g(GLYPH_SIZE * GLYPH_SIZE, '\0');
        for (int r = 0; r < GLYPH_SIZE; r++)
            memcpy(&g[r * GLYPH_SIZE], glyph[r], GLYPH_SIZE);
        glyphs.push_back(g);
    }
    /* The layout of the glyphs in `order` (all, in order, when empty). */
    void lay(const std::vector<int> &order = {})
    {
        release();
        std::vector<int> all = order;
        if (all.empty())
            for (int i = 0; i < (int)glyphs.size(); i++)
                all.push_back(i);
        n = (int)all.size();
        set = (unsigned char ***)malloc3("unsigned char", n, GLYPH_SIZE, GLYPH_SIZE);
        maps = (short ***)malloc3("short int", n, GLYPH_SIZE, GLYPH_SIZE);
        inks.assign(n, 0);
        for (int i = 0; i < n; i++)
            for (int p = 0; p < GLYPH_SIZE * GLYPH_SIZE; p++)
                set[i][p / GLYPH_SIZE][p % GLYPH_SIZE] = (unsigned char)glyphs[all[i]][p];
        for (int i = 0; i < n; i++)
            inks[i] = ink_count(set[i]);
        pixsq(set, GLYPH_SIZE, GLYPH_SIZE, n, maps);
        layout = lay_out(set, maps, inks.data(), n);
    }
    void release()
    {
        if (set == nullptr)
            return;
        free3(set, n, GLYPH_SIZE, GLYPH_SIZE);
        free3(maps, n, GLYPH_SIZE, GLYPH_SIZE);
        release_layout(&layout);
        set = nullptr;
    }
    ~GlyphBank() { release(); }
};

/* The code index the recogniser gives each cell of cells among the first
 * `width` glyphs of refs (classify_batch, BATCH cells at a time). */
static std::vector<int> classify_all(const GlyphBank &cells, const GlyphBank &refs, int width)
{
    std::vector<int> sums((size_t)BATCH * REFERENCES), codes(cells.n);
    std::vector<float> first_scores(REFERENCES);
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    for (int start = 0; start < cells.n; start += BATCH) {
        int size = std::min((int)BATCH, cells.n - start);
        int batch[BATCH], widths[BATCH];
        for (int q = 0; q < size; q++) {
            batch[q] = start + q;
            widths[q] = width;
        }
        classify_batch(cells.layout, batch, widths, size, refs.layout, sums.data(),
                       first_scores.data(), scores, candidates, &codes[start]);
    }
    return codes;
}

/* ---- FangSong's fallback ------------------------------------------------- */

/* The reference glyphs of the given characters from one font, as the
 * builder makes them; a character the font lacks gets a blank glyph. */
static void reference_glyphs(GlyphBank &bank, const FontFile &font,
                             const std::vector<char32_t> &chars, const Render &how, Work &work)
{
    std::vector<GlyphFont> faces = {open_face(font, how.size)};
    for (char32_t u : chars) {
        reference_glyph(faces, equivalents(u), how, work);
        bank.add(work.glyph);
    }
    close_faces(faces);
    bank.lay();
}

void measure_fallback()
{
    std::vector<char32_t> gb = gb_table();
    Render how;
    Work work;
    std::vector<GlyphFont> own = open_faces({fangsong()}, how.size);
    std::vector<char32_t> chars;
    for (int i = 0; i < CHARACTERS; i++) {
        char32_t u = unicode_of(gb, character_code(i));
        if (u != 0 && glyph_has(own[0], u))
            chars.push_back(u);
    }
    close_faces(own);
    printf("%zu characters of the reference set in cwTeX FangSong\n", chars.size());

    /* The cells as a page shows them: one rendering, off the grid. */
    Render page = how;
    page.phases = 1;
    page.shift_x = 21;
    page.shift_y = 43;
    GlyphBank cells;
    reference_glyphs(cells, fangsong(), chars, page, work);
    const FontFile candidates[] = {sungti(), kaiti(), uming_cn(), ukai_cn(), zenhei()};
    for (const FontFile &candidate : candidates) {
        GlyphBank refs;
        reference_glyphs(refs, candidate, chars, how, work);
        std::vector<int> codes = classify_all(cells, refs, refs.n);
        int right = 0;
        double distance = 0;
        for (int i = 0; i < cells.n; i++) {
            right += codes[i] == i;
            float first, score = pair_score(cells.layout, i, refs.layout, i, &first);
            if (score != INFINITY)
                distance += score;
        }
        GlyphFont face = open_face(candidate, how.size);
        printf("%-20s %5d of %d read right (%.1f%%), mean score to the same character %.2f\n",
               face.family.c_str(), right, cells.n, 100.0 * right / cells.n, distance / cells.n);
        glyph_close(&face);
    }
}

/* ---- Choosing the small-slot glyphs ----------------------------------------- */

/* A set of 24 x 24 glyphs with the GB code each stands for and a weight. */
struct Population {
    GlyphBank bank;
    std::vector<int> codes;
    std::vector<double> weights;
    std::vector<std::string> sources;   /* how the glyph was made, for the table */
    std::map<std::pair<std::string, int>, int> index;

    /* Add glyph (or weight to an equal glyph of the same code). */
    void add(unsigned char **glyph, int code, double weight, const std::string &source)
    {
        bank.add(glyph);
        auto found = index.find({bank.glyphs.back(), code});
        if (found != index.end()) {
            weights[found->second] += weight;
            bank.glyphs.pop_back();
            return;
        }
        index[{bank.glyphs.back(), code}] = (int)codes.size();
        codes.push_back(code);
        weights.push_back(weight);
        sources.push_back(source);
    }
    int size() const { return (int)codes.size(); }
};

/*
 * The classification's final score of page cell c against reference g
 * when g is searched among the SMALL_SEARCH small references (pair_score),
 * or -1 when g never reaches the shortlist (too little ink on either side,
 * or a first score of 50000 or more).  With 17 glyphs and a shortlist of
 * 100 no candidate is pushed out, so the lowest final score wins, the
 * lower slot on a tie; entries never filled keep 50000 and glyph 0
 * (blank), so a cell whose best score exceeds 50000 is written as the
 * ideographic space.  code_read applies that rule to a matrix of these
 * scores, so that thousands of tables can be tried; small_share checks the
 * result with the classification itself.
 */
static float small_score(const Population &cells, int c, const Population &refs, int g)
{
    float first, score = pair_score(cells.bank.layout, c, refs.bank.layout, g, &first);
    if (!(first < 50000.0f))
        return -1;
    return score;
}

/* The code that recognition writes for cell c when the small slots hold
 * the references chosen (in slot order), by the scores of the matrix; 0
 * for the ideographic space. */
static int code_read(const std::vector<std::vector<float>> &score, const Population &refs,
                     const std::vector<int> &chosen, int c)
{
    float best = 50000.0f;
    int code = 0;
    for (int g : chosen) {
        float s = score[g][c];
        if (s >= 0 && (s < best || (code == 0 && s == best))) {
            best = s;
            code = refs.codes[g];
        }
    }
    return code;
}

/* Weighted share of the cells (of one mark, or all when mark is 0) that
 * the chosen references read right, by the matrix. */
static double share_read(const std::vector<std::vector<float>> &score, const Population &cells,
                         const Population &refs, const std::vector<int> &chosen, int mark = 0)
{
    double right = 0, all = 0;
    for (int c = 0; c < cells.size(); c++) {
        if (mark != 0 && cells.codes[c] != mark)
            continue;
        all += cells.weights[c];
        if (code_read(score, refs, chosen, c) == cells.codes[c])
            right += cells.weights[c];
    }
    return all > 0 ? right / all : 0;
}

/* The same share by the classification itself: every cell classified as a
 * small cell (choose_codes) against the blank glyph of slot 0 and the
 * chosen references in slots 1 ... 16. */
static double small_share(Population &cells, Population &refs, const std::vector<int> &chosen,
                          int blank)
{
    std::vector<int> slots = {blank};
    slots.insert(slots.end(), chosen.begin(), chosen.end());
    GlyphBank table;
    table.glyphs = refs.bank.glyphs;
    table.lay(slots);
    std::vector<unsigned char> kinds(cells.size(), CELL_SMALL);
    std::vector<int> codes(cells.size());
    float scores[SHORTLIST];
    int candidates[SHORTLIST];
    choose_codes(kinds.data(), cells.size(), cells.bank.layout, table.layout, scores, candidates,
                 codes.data());
    double right = 0, all = 0;
    for (int c = 0; c < cells.size(); c++) {
        all += cells.weights[c];
        if (codes[c] > 0 && refs.codes[slots[codes[c]]] == cells.codes[c])
            right += cells.weights[c];
    }
    return all > 0 ? right / all : 0;
}

static const int EMS_LOW = 24, EMS_HIGH = 36;

/*
 * Choose the glyphs of the small slots 1 ... 16 and print them as the
 * SMALL_GLYPHS table.  The cells: every mark of SMALL_USES in the five
 * default typefaces at ems of 24 ... 36 pixels, at 3 x 3 positions a third
 * of a pixel apart, as a clean 1-bit page shows it (ink from half
 * coverage), as an 8-bit page does once every gray is ink (any coverage),
 * and blurred as a degraded scan; cropped and stretched like a page cell,
 * kept when segmentation would class it small on letter-spaced lines at a
 * pitch of LINE_PITCH_EM.  A mark's uses are shared out over its small cells.
 * The candidates: each mark in each typeface at even ems, by the three
 * inkings, both voted over the nine positions and rendered once on the
 * grid.  Slots are filled greedily, each time with the candidate that most
 * raises the weighted share of cells whose best reference (by recognition's
 * own score) carries the right code, and then every slot is swapped for
 * every candidate while that raises it.
 */
void measure_small(const std::vector<Typeface> &typefaces)
{
    std::vector<char32_t> gb = gb_table();
    Work work;
    const int thresholds[] = {128, 1, 0};       /* 0: blurred */
    auto inking = [&](Render &how, int t) {
        how.threshold = thresholds[t] ? thresholds[t] : 128;
        how.blur = thresholds[t] == 0;
    };

    Population cells, refs;
    std::vector<double> mark_cells(SMALL_SLOTS);
    std::vector<std::pair<int, std::string>> pending;   /* mark, glyph */
    for (const Typeface &typeface : typefaces)
        for (int size = EMS_LOW; size <= EMS_HIGH; size++) {
            int m = typical_line_height(size);
            std::vector<GlyphFont> faces = open_faces(typeface.fonts, size);
            for (int k = 0; k < SMALL_SLOTS; k++) {
                std::vector<char32_t> forms = equivalents(unicode_of(gb, SMALL_USES[k].code));
                for (int t = 0; t < 3; t++)
                    for (int p = 0; p < 9; p++) {
                        Render how;
                        how.size = size;
                        inking(how, t);
                        how.phases = 1;
                        how.shift_x = p % 3 * 64 / 3;
                        how.shift_y = p / 3 * 64 / 3;
                        int ink = -1, rows = 0, cols = 0;
                        for (const GlyphFont &face : faces) {
                            for (char32_t v : forms)
                                if ((ink = render(face, v, how, work.cell, &rows, &cols)) >= 0)
                                    break;
                            if (ink >= 0)
                                break;
                        }
                        if (ink < CELL_MIN_INK)
                            continue;
                        glyph_crop(work.cell, work.copy, rows, cols, &work.width, &work.height);
                        if (cell_kind(work.width, work.height, m) != CELL_SMALL)
                            continue;
                        scl_arr(work.cell, work.width, work.height, work.glyph, GLYPH_SIZE, GLYPH_SIZE);
                        std::string g(GLYPH_SIZE * GLYPH_SIZE, '\0');
                        for (int r = 0; r < GLYPH_SIZE; r++)
                            memcpy(&g[r * GLYPH_SIZE], work.glyph[r], GLYPH_SIZE);
                        pending.push_back({k, g});
                        mark_cells[k]++;
                    }
                /* Candidates at even ems. */
                if (size % 2)
                    continue;
                for (int t = 0; t < 3; t++)
                    for (int phases : {3, 1}) {
                        Render how;
                        how.size = size;
                        inking(how, t);
                        how.phases = phases;
                        if (reference_glyph(faces, forms, how, work) < 0)
                            continue;
                        char source[160];
                        snprintf(source, sizeof source, "{0x%04X, \"%s\", %d, %d, %d, %d},  /* %s */",
                                 SMALL_USES[k].code, typeface.name, size, how.threshold, how.blur,
                                 phases, utf8(unicode_of(gb, SMALL_USES[k].code)).c_str());
                        refs.add(work.glyph, SMALL_USES[k].code, 0, source);
                    }
            }
            close_faces(faces);
        }
    for (auto &cell : pending) {
        unsigned char rows[GLYPH_SIZE][GLYPH_SIZE];
        unsigned char *glyph[GLYPH_SIZE];
        for (int r = 0; r < GLYPH_SIZE; r++) {
            memcpy(rows[r], &cell.second[r * GLYPH_SIZE], GLYPH_SIZE);
            glyph[r] = rows[r];
        }
        int k = cell.first;
        cells.add(glyph, SMALL_USES[k].code, SMALL_USES[k].uses / mark_cells[k], "");
    }
    /* The glyphs the table holds now, to compare with. */
    int current = refs.size();
    for (const SmallGlyph &s : SMALL_GLYPHS) {
        const Typeface &typeface = typeface_named(typefaces, s.typeface);
        std::vector<GlyphFont> faces = open_faces(typeface.fonts, s.size);
        reference_glyph(faces, equivalents(unicode_of(gb, s.code)), small_render(s), work);
        close_faces(faces);
        refs.index.clear();     /* kept apart even when equal to a candidate */
        refs.add(work.glyph, s.code, 0, "current");
    }
    /* Slot 0's blank glyph, which no cell matches. */
    int blank = refs.size();
    for (int r = 0; r < GLYPH_SIZE; r++)
        memset(work.glyph[r], 0, GLYPH_SIZE);
    refs.index.clear();
    refs.add(work.glyph, 0xA1A1, 0, "blank");
    cells.bank.lay();
    refs.bank.lay();
    printf("%d distinct small cells, %d distinct candidates\n", cells.size(), current);

    std::vector<std::vector<float>> score(refs.size(), std::vector<float>(cells.size()));
    for (int g = 0; g < refs.size(); g++)
        for (int c = 0; c < cells.size(); c++)
            score[g][c] = small_score(cells, c, refs, g);

    std::vector<int> table;
    for (int s = 0; s < SMALL_SLOTS; s++)
        table.push_back(current + s);
    printf("current table reads %.2f %% of the weighted small cells (classification: %.2f %%)\n",
           100 * share_read(score, cells, refs, table),
           100 * small_share(cells, refs, table, blank));

    std::vector<int> chosen;
    for (int s = 0; s < SMALL_SLOTS; s++) {
        int best = -1;
        double best_share = -1;
        for (int g = 0; g < current; g++) {
            std::vector<int> trial = chosen;
            trial.push_back(g);
            double share = share_read(score, cells, refs, trial);
            if (share > best_share) {
                best = g;
                best_share = share;
            }
        }
        chosen.push_back(best);
        printf("slot %2d: %.2f %%\n", s + 1, 100 * best_share);
    }
    for (bool better = true; better;) {
        better = false;
        double now = share_read(score, cells, refs, chosen);
        for (int s = 0; s < SMALL_SLOTS; s++)
            for (int g = 0; g < current; g++) {
                std::vector<int> trial = chosen;
                trial[s] = g;
                double share = share_read(score, cells, refs, trial);
                if (share > now + 1e-12) {
                    chosen = trial;
                    now = share;
                    better = true;
                }
            }
        printf("after swaps: %.2f %%\n", 100 * now);
    }
    printf("chosen table reads %.2f %% (classification: %.2f %%)\n",
           100 * share_read(score, cells, refs, chosen),
           100 * small_share(cells, refs, chosen, blank));
    for (int k = 0; k < SMALL_SLOTS; k++)
        printf("  %s %5.1f %% -> %5.1f %%\n", utf8(unicode_of(gb, SMALL_USES[k].code)).c_str(),
               100 * share_read(score, cells, refs, table, SMALL_USES[k].code),
               100 * share_read(score, cells, refs, chosen, SMALL_USES[k].code));
    printf("static const SmallGlyph SMALL_GLYPHS[SMALL_SLOTS] = {\n");
    for (int g : chosen)
        printf("    %s\n", refs.sources[g].c_str());
    printf("};\n");
}
