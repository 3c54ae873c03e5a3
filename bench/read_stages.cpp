/*
 * read_stages - how the reader's layout, cuts and search do on rendered
 * pages, stage by stage, before there is a classifier: lines found whole
 * and in reading order against the truth, and the characters read when
 * an oracle classifier (one that knows every glyph's box, and is fooled
 * by parts of characters) picks the classes, so that only the
 * segmentation can go wrong.
 *
 *   read_stages [--quick]
 *
 * Prints one row per page: typeface, kind, direction, size, pitch and
 * leading, truth lines, lines found, lines in place, whether the
 * direction was found, characters, the oracle reading's errors (edit
 * distance line by line, spaces left out), and the seconds that layout
 * and cuts took (the oracle's own time is left out).  --quick reads one
 * page of each kind.  Typeface "song+" has half-width words and numbers
 * set in.
 */
#include <stdio.h>
#include <string.h>

#include <chrono>

#include <string>
#include <vector>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

const std::string TT = "/usr/share/fonts/truetype/";

struct Case {
    const char *name;
    std::string font;
    PageKind kind;
    int style, size;
    double pitch, leading;
};

std::u32string without_spaces(const std::u32string &s)
{
    std::u32string out;
    for (char32_t c : s)
        if (c != U' ')
            out += c;
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const std::vector<std::pair<const char *, std::string>> fonts = {
        {"song", TT + "arphic-gbsn00lp/gbsn00lp.ttf"},
        {"kai", TT + "arphic-gkai00mp/gkai00mp.ttf"},
        {"hei", TT + "wqy/wqy-zenhei.ttc"}};
    struct Spacing { int size; double pitch, leading; };
    const std::vector<Spacing> spacings = quick
        ? std::vector<Spacing>{{32, 1.0, 1.6}}
        : std::vector<Spacing>{{12, 1.0, 1.6}, {16, 1.0, 1.2}, {24, 1.0, 1.8}, {32, 1.0, 1.6},
                               {32, 1.2, 1.4}, {48, 1.5, 1.8}, {64, 1.0, 1.4}, {120, 1.0, 1.6},
                               {200, 1.0, 1.4}};
    std::vector<Case> cases;
    for (const auto &[name, font] : fonts) {
        for (int style : {1, 2})
            for (const Spacing &s : spacings) {
                cases.push_back({name, font, PageKind::one_column, style, s.size, s.pitch, s.leading});
                if (s.size <= 64)
                    cases.push_back({name, font, PageKind::two_columns, style, s.size, s.pitch,
                                     s.leading});
            }
        if (quick)
            break;
    }
    /* Half-width words and numbers among the characters (each in a cell
     * of its own, as the renderer sets them). */
    for (int style : {1, 2})
        cases.push_back({"song+", fonts[0].second, PageKind::one_column, style, 32, 1.0, 1.6});

    printf("%-5s %-4s %-3s %4s %5s %5s | %5s %5s %5s %4s | %6s %6s | %7s\n", "font", "kind",
           "dir", "size", "pitch", "lead", "truth", "found", "right", "dir", "chars", "errors",
           "seconds");
    long all_lines = 0, all_right = 0, all_chars = 0, all_errors = 0;
    for (const Case &c : cases) {
        ScratchDir dir;
        PageRecipe recipe;
        recipe.font = c.font;
        recipe.size = c.size;
        recipe.pitch = c.pitch;
        recipe.leading = c.leading;
        recipe.style = c.style;
        recipe.skip = 3000;
        if (std::string(c.name).back() == '+') {
            recipe.text = mixed_text(dir.path);
            recipe.skip = 0;
        }
        if (c.size >= 100) {
            recipe.width = 2000;
            recipe.height = 2400;
        }
        TruthPage page = make_page(dir.path, c.kind, recipe);
        if (!page.page)
            return 1;
        auto started = std::chrono::steady_clock::now();
        Layout layout = find_layout(page.page.get());
        std::vector<const Line *> lines = lines_of(layout);
        std::vector<Cuts> cuts;
        for (const Line *line : lines)
            cuts.push_back(find_cuts(*line));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int right = lines_in_place(page, layout);
        bool direction = (layout.direction == Direction::vertical) == (c.style == 2);

        std::vector<std::u32string> truth = truth_lines(page);
        Classify classify = oracle(page.glyphs);
        long chars = 0, errors = 0;
        for (size_t k = 0; k < std::max(truth.size(), lines.size()); k++) {
            std::u32string read, want = k < truth.size() ? truth[k] : U"";
            if (k < lines.size())
                read = without_spaces(read_line(*lines[k], cuts[k], classify).text);
            chars += (long)want.size();
            errors += edit_distance(read, want);
        }
        printf("%-5s %-4s %-3s %4d %5.1f %5.1f | %5d %5zu %5d %4s | %6ld %6ld | %7.3f\n",
               c.name, c.kind == PageKind::one_column ? "one" : "two", c.style == 1 ? "h" : "v",
               c.size, c.pitch, c.leading, page.lines, lines.size(), right,
               direction ? "ok" : "BAD", chars, errors, seconds);
        fflush(stdout);
        all_lines += page.lines;
        all_right += right;
        all_chars += chars;
        all_errors += errors;
    }
    printf("lines in place %ld of %ld; oracle reading %ld errors in %ld characters (%.3f %%)\n",
           all_right, all_lines, all_errors, all_chars,
           all_chars ? 100.0 * (double)all_errors / (double)all_chars : 0.0);
    return 0;
}
