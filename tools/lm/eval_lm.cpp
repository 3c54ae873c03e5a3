/*
 * eval_lm.cpp - lumaocr-lm-eval: how well a character language model
 * predicts text it never saw, for bench/lm.
 *
 *   lumaocr-lm-eval MODEL.bin FILE...
 *
 * Prints, as tab-separated lines:
 *   load   the file's size in bytes and the median time of 9 loads, ms
 *   ppl    per file: characters scored, the perplexity per character
 *          (each line read from a sentence start; spaces not counted) and
 *          the time of one char_model_score and char_model_next, ns
 *          (the fastest of 5 passes)
 *   set    per set of look-alike characters, over all files: how often
 *          the model prefers the true character when one of its
 *          look-alikes stands in its place, and how often the characters'
 *          frequencies alone would (no context)
 *
 * A look-alike is judged on the characters whose context it changes: the
 * true character and the order - 1 after it, scored once with it and once
 * with the look-alike; a tie counts as wrong.  Every other member of the
 * character's set is tried in its place.
 */
#include "lmtext.h"
#include "read.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

/* Shapes no classifier separates on a poor page. */
const std::vector<std::u32string> LOOKALIKES = {
    U"己已巳", U"未末", U"土士", U"人入", U"日曰", U"〇○0O", U"一—ー", U"口□ロ",
};

/* ln P of line[from .. to) with line[at] replaced by c. */
double window_score(const CharModel &m, const std::u32string &line, size_t at, char32_t c,
                    size_t to)
{
    CharState state = char_model_start(true);
    for (size_t i = 0; i < at; i++)
        state = char_model_next(m, state, line[i]);
    double sum = 0;
    for (size_t i = at; i < to; i++) {
        char32_t x = i == at ? c : line[i];
        sum += char_model_score(m, state, x);
        state = char_model_next(m, state, x);
    }
    return sum;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: lumaocr-lm-eval MODEL.bin FILE...\n");
        return -1;
    }
    CharModel model;
    std::string error;
    std::vector<double> times;
    for (int run = 0; run < 9; run++) {
        auto start = std::chrono::steady_clock::now();
        bool ok = char_model_load(argv[1], model, error);
        auto end = std::chrono::steady_clock::now();
        if (!ok) {
            fprintf(stderr, "lumaocr-lm-eval: %s\n", error.c_str());
            return -1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (run < 8)
            char_model_free(model);
    }
    std::sort(times.begin(), times.end());
    printf("load\t%zu\t%.3f\n", model.mapping_size, times[4]);

    std::vector<long> trials(LOOKALIKES.size()), right(LOOKALIKES.size()), alone(LOOKALIKES.size());
    CharState empty = char_model_start();
    for (int f = 2; f < argc; f++) {
        std::vector<std::u32string> lines;
        if (!read_lines(argv[f], lines)) {
            fprintf(stderr, "lumaocr-lm-eval: %s: cannot read\n", argv[f]);
            return -1;
        }
        double sum = 0;
        long scored = 0;
        for (std::u32string &line : lines)
            line.erase(std::remove(line.begin(), line.end(), U' '), line.end());
        /* The fastest of 5 passes: the machine may be shared. */
        double ns = 0;
        for (int pass = 0; pass < 5; pass++) {
            sum = 0;
            scored = 0;
            auto start = std::chrono::steady_clock::now();
            for (const std::u32string &line : lines) {
                CharState state = char_model_start(true);
                for (char32_t c : line) {
                    sum += char_model_score(model, state, c);
                    state = char_model_next(model, state, c);
                    scored++;
                }
            }
            double took = std::chrono::duration<double, std::nano>(
                              std::chrono::steady_clock::now() - start).count();
            ns = pass == 0 ? took : std::min(ns, took);
        }
        for (const std::u32string &line : lines) {
            for (size_t at = 0; at < line.size(); at++)
                for (size_t s = 0; s < LOOKALIKES.size(); s++) {
                    const std::u32string &set = LOOKALIKES[s];
                    if (set.find(line[at]) == std::u32string::npos)
                        continue;
                    size_t to = std::min(line.size(), at + (size_t)model.order);
                    double truth = window_score(model, line, at, line[at], to);
                    for (char32_t other : set) {
                        if (other == line[at])
                            continue;
                        trials[s]++;
                        right[s] += truth > window_score(model, line, at, other, to);
                        alone[s] += char_model_score(model, empty, line[at]) >
                                    char_model_score(model, empty, other);
                    }
                }
        }
        printf("ppl\t%s\t%ld\t%.2f\t%.0f\n", argv[f], scored,
               scored ? std::exp(-sum / scored) : 0.0, scored ? ns / scored : 0.0);
    }
    for (size_t s = 0; s < LOOKALIKES.size(); s++) {
        std::string name = utf8(LOOKALIKES[s]);
        printf("set\t%s\t%ld\t%ld\t%ld\n", name.c_str(), trials[s], right[s], alone[s]);
    }
    char_model_free(model);
    return 0;
}
