/*
 * build_lm.cpp - lumaocr-lm-build: the reader's character language model
 * from text corpora.
 *
 *   lumaocr-lm-build [--order N] [--prune C] [--word-scale S] OUT.bin
 *                    [--text FILE] [--words FILE] [--phrases FILE] ...
 *
 *   --text FILE      sentences or paragraphs, one a line: each is read from
 *                    a sentence start to a sentence end
 *   --words FILE     "word<TAB>count" lines (rime-essay): each word counts
 *                    count / S times (at least once), without sentence marks
 *   --phrases FILE   phrases, the first field of each line, once each
 *   --order N        n-gram order, 2 ... 4 (3)
 *   --prune C        n-grams of order 3 and up seen fewer than C times are
 *                    dropped unless a longer one continues them (1: none)
 *   --word-scale S   divisor of the word counts (10000: about once each)
 *
 * The vocabulary is every GB 2312 character (full-width letters and digits
 * folded to ASCII, see char_model_fold) and the ASCII marks; letters and
 * digits are two classes.  Writes the model file that char_model_load
 * reads (its format is described in readlib/lm.cpp).  Same corpora in,
 * same bytes out: every table is sorted, nothing depends on addresses.
 *
 * Smoothing: interpolated Kneser-Ney with three discounts per order
 * (modified Kneser-Ney), the lower orders counted by the distinct
 * characters before them.  Steps:
 *   1. the vocabulary, then every n-gram of order 1 ... N of every unit
 *   2. counts: raw for the highest order and for n-grams at a sentence
 *      start, otherwise the number of distinct tokens before (a word or
 *      phrase start counts as one more)
 *   3. discounts from the counts of counts; interpolated probabilities
 *   4. pruning, then the probabilities in the file's fixed point
 *   5. backoff weights computed from the stored probabilities through
 *      char_model_token_score, order by order, then coded
 *   6. the file
 *
 * Notes
 *  1. Words and phrases carry no sentence marks: their first characters
 *     are not sentence starts, and a two-character word adds a bigram
 *     only.  Their counts matter at the highest order; below it Kneser-Ney
 *     counts contexts, not occurrences.
 *  2. Spaces are not tokens: the reader's search sees the characters of
 *     a line without the spaces it puts between Latin words.
 */
#include "lmtext.h"
#include "read.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void fail(const std::string &message)
{
    fprintf(stderr, "lumaocr-lm-build: %s\n", message.c_str());
    exit(-1);
}

/* ---- step 1: vocabulary and n-grams ---------------------------------- */

/* Every GB 2312 character as the model sees it, and the ASCII marks;
 * ascending, without letters, digits and spaces. */
std::vector<uint32_t> vocabulary()
{
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1)
        fail("iconv has no GB2312 conversion");
    std::vector<uint32_t> codes;
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++) {
            char in[2] = {(char)(0xA0 + row), (char)(0xA0 + col)};
            unsigned char out[8];
            char *inp = in, *outp = (char *)out;
            size_t inleft = 2, outleft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inleft, &outp, &outleft) == (size_t)-1 || outleft != 4)
                continue;
            codes.push_back(char_model_fold(out[0] | out[1] << 8 | out[2] << 16 |
                                            (char32_t)out[3] << 24));
        }
    iconv_close(cd);
    for (char32_t c = 0x21; c < 0x7F; c++)
        codes.push_back(c);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::vector<uint32_t> kept;
    for (uint32_t c : codes) {
        int t = char_model_token(nullptr, 0, c);
        if (t == CHAR_UNKNOWN)
            kept.push_back(c);
    }
    return kept;
}

/* An n-gram of order k packed in 16 bits a token, the first token highest:
 * sorted keys of one order are in the order of their tokens. */
uint64_t key_of(const uint16_t *t, int k)
{
    uint64_t key = 0;
    for (int i = 0; i < k; i++)
        key = key << 16 | t[i];
    return key;
}

uint64_t suffix_of(uint64_t key, int k) { return k == 1 ? 0 : key & ((1ull << 16 * (k - 1)) - 1); }

struct Occurrence {
    uint64_t key;
    uint64_t weight;
    bool operator<(const Occurrence &o) const { return key < o.key; }
};

struct Corpus {
    int order = 3;
    std::vector<uint32_t> codes;
    std::vector<Occurrence> seen[CHAR_MODEL_MAX_ORDER];   /* per order - 1 */
    std::vector<uint64_t> word_start[CHAR_MODEL_MAX_ORDER];
    double member_count[128] = {};

    void add(const std::u32string &text, bool sentence, uint64_t weight)
    {
        std::vector<uint16_t> t;
        if (sentence)
            t.push_back(CHAR_BEGIN);
        for (char32_t c : text) {
            int token = char_model_token(codes.data(), (int)codes.size(), c);
            if (token < 0)
                continue;
            t.push_back((uint16_t)token);
            if (token == CHAR_LATIN || token == CHAR_DIGIT)
                member_count[char_model_fold(c)] += (double)weight;
        }
        if (t.size() <= (sentence ? 1u : 0u))
            return;
        if (sentence)
            t.push_back(CHAR_END);
        for (size_t i = 0; i < t.size(); i++)
            for (int k = 1; k <= order && i + k <= t.size(); k++) {
                uint64_t key = key_of(&t[i], k);
                seen[k - 1].push_back({key, weight});
                if (i == 0 && !sentence && k < order)
                    word_start[k - 1].push_back(key);
            }
    }
};

/* ---- steps 2 and 3: counts and probabilities ------------------------- */

struct Order {
    std::vector<uint64_t> key;      /* unique, ascending */
    std::vector<uint64_t> count;    /* raw, then adjusted */
    std::vector<double> prob;       /* interpolated P(last | rest) */
    std::vector<char> kept;
};

long find_key(const std::vector<uint64_t> &keys, uint64_t key)
{
    auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? at - keys.begin() : -1;
}

/* Modified Kneser-Ney discounts for counts 1, 2, 3 and more. */
void discounts(const std::vector<uint64_t> &count, double d[4])
{
    double n[5] = {};
    for (uint64_t c : count)
        if (c >= 1 && c <= 4)
            n[c] += 1;
    d[0] = 0;
    for (int i = 1; i <= 3; i++)
        d[i] = 0.5 * i;
    if (n[1] > 0 && n[2] > 0 && n[3] > 0 && n[4] > 0) {
        double y = n[1] / (n[1] + 2 * n[2]);
        d[1] = 1 - 2 * y * n[2] / n[1];
        d[2] = 2 - 3 * y * n[3] / n[2];
        d[3] = 3 - 4 * y * n[4] / n[3];
    }
    for (int i = 1; i <= 3; i++)
        d[i] = std::min(std::max(d[i], 0.0), (double)i);
}

double discount(const double d[4], uint64_t c) { return d[std::min<uint64_t>(c, 3)]; }

std::vector<Order> estimate(Corpus &corpus, int tokens)
{
    int n = corpus.order;
    std::vector<Order> orders(n);

    /* Raw counts. */
    for (int k = 0; k < n; k++) {
        std::vector<Occurrence> &seen = corpus.seen[k];
        std::sort(seen.begin(), seen.end());
        Order &o = orders[k];
        for (size_t i = 0; i < seen.size();) {
            uint64_t sum = 0;
            size_t j = i;
            for (; j < seen.size() && seen[j].key == seen[i].key; j++)
                sum += seen[j].weight;
            o.key.push_back(seen[i].key);
            o.count.push_back(sum);
            i = j;
        }
        std::vector<Occurrence>().swap(seen);
    }

    /* Below the highest order, the distinct tokens before an n-gram,
     * except at a sentence start. */
    for (int k = 0; k + 1 < n; k++) {
        Order &o = orders[k];
        std::vector<uint64_t> adjusted(o.key.size(), 0);
        for (uint64_t longer : orders[k + 1].key) {
            long at = find_key(o.key, suffix_of(longer, k + 2));
            if (at >= 0)
                adjusted[at]++;
        }
        std::vector<uint64_t> &starts = corpus.word_start[k];
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (uint64_t key : starts)
            adjusted[find_key(o.key, key)]++;
        for (size_t i = 0; i < o.key.size(); i++)
            if ((o.key[i] >> 16 * k) != CHAR_BEGIN)
                o.count[i] = adjusted[i];
    }

    /* Order 1: every token, unseen ones from the uniform share; the
     * sentence start is never predicted. */
    {
        Order &o = orders[0];
        double d[4];
        discounts(o.count, d);
        std::vector<uint64_t> key(tokens), count(tokens, 0);
        for (int t = 0; t < tokens; t++)
            key[t] = (uint64_t)t;
        double total = 0, mass = 0;
        for (size_t i = 0; i < o.key.size(); i++) {
            if (o.key[i] == CHAR_BEGIN)
                continue;
            count[o.key[i]] = o.count[i];
            total += (double)o.count[i];
            mass += discount(d, o.count[i]);
        }
        o.key = key;
        o.count = count;
        o.prob.assign(tokens, 0);
        for (int t = 0; t < tokens; t++) {
            if (t == CHAR_BEGIN)
                continue;
            double c = (double)count[t];
            o.prob[t] = (c > 0 ? (c - discount(d, count[t])) / total : 0) + mass / total / (tokens - 1);
        }
    }

    /* Orders 2 ... n, interpolated with the order below; one context's
     * continuations are neighbours among the sorted keys. */
    for (int k = 1; k < n; k++) {
        Order &o = orders[k];
        const Order &lower = orders[k - 1];
        double d[4];
        discounts(o.count, d);
        o.prob.assign(o.key.size(), 0);
        for (size_t i = 0; i < o.key.size();) {
            size_t j = i;
            double total = 0, mass = 0;
            for (; j < o.key.size() && (o.key[j] >> 16) == (o.key[i] >> 16); j++) {
                total += (double)o.count[j];
                mass += discount(d, o.count[j]);
            }
            for (size_t x = i; x < j; x++) {
                long below = find_key(lower.key, suffix_of(o.key[x], k + 1));
                if (below < 0)
                    fail("internal: an n-gram without its suffix");
                o.prob[x] = ((double)o.count[x] - discount(d, o.count[x])) / total +
                            mass / total * lower.prob[below];
            }
            i = j;
        }
    }
    return orders;
}

/* ---- step 4: pruning and codes --------------------------------------- */

void prune(std::vector<Order> &orders, uint64_t least)
{
    int n = (int)orders.size();
    for (int k = n - 1; k >= 0; k--) {
        Order &o = orders[k];
        o.kept.assign(o.key.size(), 1);
        if (k >= 2)
            for (size_t i = 0; i < o.key.size(); i++)
                o.kept[i] = o.count[i] >= least;
        if (k + 1 < n) {
            const Order &up = orders[k + 1];
            for (size_t i = 0; i < up.key.size(); i++)
                if (up.kept[i])
                    o.kept[find_key(o.key, up.key[i] >> 16)] = 1;
        }
    }
}

/* A probability and a backoff weight in the file's fixed point. */
uint16_t prob_code(double p)
{
    double code = std::round(-std::log(p) * CHAR_PROB_STEP);
    return (uint16_t)std::min(std::max(code, 0.0), 65535.0);
}

int16_t backoff_code(double weight)
{
    double code = std::round(std::log(weight) * CHAR_BACKOFF_STEP);
    return (int16_t)std::min(std::max(code, -32767.0), 32767.0);
}

/* ---- steps 5 and 6: the model's arrays and the file ------------------- */

struct Arrays {
    std::vector<uint64_t> key[CHAR_MODEL_MAX_ORDER];
    std::vector<uint16_t> word[CHAR_MODEL_MAX_ORDER];
    std::vector<uint16_t> prob[CHAR_MODEL_MAX_ORDER];
    std::vector<int16_t> backoff[CHAR_MODEL_MAX_ORDER];
    std::vector<uint32_t> child[CHAR_MODEL_MAX_ORDER];
    std::vector<float> member;
};

const double TINY = 1e-12;

/* Defaults, chosen on bench/lm (bench/RESULTS.md): order 4 gained 2-4
 * perplexity points on held-out text but no look-alike choices, at twice
 * the size; order 2 lost 12 points and more.  The essay's counts divided
 * by 100 gave perplexity 53.0 on held-out manual pages, by 10,000 (about
 * once per word) 48.6, raw 92.6. */
const int DEFAULT_ORDER = 3;
const long DEFAULT_WORD_SCALE = 10000;

void make_arrays(const std::vector<Order> &orders, const std::vector<uint32_t> &codes,
                 const double member_count[128], Arrays &a, CharModel &m)
{
    int n = (int)orders.size();
    m.order = n;
    m.tokens = CHAR_FIRST + (int)codes.size();
    m.codes = codes.data();

    /* Letters and digits within their class, add-one. */
    a.member.assign(128, 0.0f);
    for (int digits = 0; digits < 2; digits++) {
        double total = 0, members = 0;
        for (int c = 0; c < 128; c++)
            if (digits ? isdigit(c) : isalpha(c)) {
                total += member_count[c];
                members++;
            }
        for (int c = 0; c < 128; c++)
            if (digits ? isdigit(c) : isalpha(c))
                a.member[c] = (float)std::log((member_count[c] + 1) / (total + members));
    }
    m.member = a.member.data();

    /* Kept entries, their stored probabilities and the child ranges. */
    for (int k = 0; k < n; k++) {
        const Order &o = orders[k];
        for (size_t i = 0; i < o.key.size(); i++)
            if (o.kept[i]) {
                a.key[k].push_back(o.key[i]);
                if (k > 0)
                    a.word[k].push_back((uint16_t)(o.key[i] & 0xFFFF));
                a.prob[k].push_back(prob_code(std::max(o.prob[i], TINY)));
            }
    }
    for (int k = 0; k + 1 < n; k++) {
        const std::vector<uint64_t> &up = a.key[k + 1];
        size_t j = 0;
        for (size_t i = 0; i < a.key[k].size(); i++) {
            a.child[k].push_back((uint32_t)j);
            while (j < up.size() && (up[j] >> 16) == a.key[k][i])
                j++;
        }
        a.child[k].push_back((uint32_t)j);
        if (j != up.size())
            fail("internal: an n-gram without its context");
        a.backoff[k].assign(a.key[k].size(), 0);
    }
    for (int k = 0; k < n; k++) {
        CharModelLevel &l = m.level[k];
        l.count = (uint32_t)a.key[k].size();
        l.word = k > 0 ? a.word[k].data() : nullptr;
        l.prob = a.prob[k].data();
        if (k + 1 < n) {
            l.backoff = a.backoff[k].data();
            l.child = a.child[k].data();
        }
    }

    /* Backoff weights, order by order: what the stored continuations of a
     * context leave, over what the shorter context gives the same tokens.
     * A context without continuations weighs 1. */
    for (int k = 0; k + 1 < n; k++) {
        const CharModelLevel &up = m.level[k + 1];
        for (size_t i = 0; i < a.key[k].size(); i++) {
            uint32_t first = a.child[k][i], last = a.child[k][i + 1];
            if (first == last)
                continue;
            uint16_t history[CHAR_MODEL_MAX_ORDER];
            for (int j = 0; j <= k; j++)
                history[j] = (uint16_t)(a.key[k][i] >> 16 * (k - j));
            double left = 1, shorter = 1;
            for (uint32_t x = first; x < last; x++) {
                left -= std::exp(-up.prob[x] / CHAR_PROB_STEP);
                shorter -= std::exp(char_model_token_score(m, history + 1, k, up.word[x]));
            }
            a.backoff[k][i] = backoff_code(std::max(left, TINY) / std::max(shorter, TINY));
        }
    }
}

void put(std::vector<unsigned char> &out, const void *data, size_t bytes)
{
    const unsigned char *p = (const unsigned char *)data;
    out.insert(out.end(), p, p + bytes);
    while (out.size() % 4)
        out.push_back(0);
}

void put_u32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(v >> 8 * i));
}

std::vector<unsigned char> file_bytes(const Arrays &a, const CharModel &m)
{
    /* The host is little-endian (x86-64, arm64): arrays go out as they are. */
    std::vector<unsigned char> out = {'L', 'U', 'M', 'A', 'C', 'H', 'L', 'M'};
    put_u32(out, 1);
    put_u32(out, (uint32_t)m.order);
    put_u32(out, (uint32_t)m.tokens);
    for (int k = 0; k < CHAR_MODEL_MAX_ORDER; k++)
        put_u32(out, k < m.order ? m.level[k].count : 0);
    out.resize(64, 0);
    put(out, m.codes, 4 * (size_t)(m.tokens - CHAR_FIRST));
    put(out, a.member.data(), 4 * 128);
    for (int k = 0; k < m.order; k++) {
        if (k > 0)
            put(out, a.word[k].data(), 2 * a.word[k].size());
        put(out, a.prob[k].data(), 2 * a.prob[k].size());
        if (k + 1 < m.order) {
            put(out, a.backoff[k].data(), 2 * a.backoff[k].size());
            put(out, a.child[k].data(), 4 * a.child[k].size());
        }
    }
    return out;
}

long number(const char *name, const char *text, long low, long high)
{
    char *end;
    long v = strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || v < low || v > high)
        fail(std::string(name) + " wants a whole number from " + std::to_string(low) + " to " +
             std::to_string(high));
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *usage = "usage: lumaocr-lm-build [--order N] [--prune C] [--word-scale S] OUT.bin "
                        "[--text FILE] [--words FILE] [--phrases FILE] ...";
    int order = DEFAULT_ORDER;
    long least = 1, scale = DEFAULT_WORD_SCALE;
    std::string out_path;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool valued = a == "--order" || a == "--prune" || a == "--word-scale" || a == "--text" ||
                      a == "--words" || a == "--phrases";
        if (valued && i + 1 >= argc)
            fail(usage);
        if (a == "--order")
            order = (int)number("--order", argv[++i], 2, CHAR_MODEL_MAX_ORDER);
        else if (a == "--prune")
            least = number("--prune", argv[++i], 1, 1000000);
        else if (a == "--word-scale")
            scale = number("--word-scale", argv[++i], 1, 1000000000);
        else if (valued)
            inputs.push_back({a, argv[++i]});
        else if (a.size() > 1 && a[0] == '-')
            fail(usage);
        else if (out_path.empty())
            out_path = a;
        else
            fail(usage);
    }
    if (out_path.empty() || inputs.empty())
        fail(usage);

    /* 1. Vocabulary and n-grams. */
    Corpus corpus;
    corpus.order = order;
    corpus.codes = vocabulary();
    for (const auto &[kind, path] : inputs) {
        std::vector<std::u32string> lines;
        if (!read_lines(path, lines))
            fail(path + ": cannot read");
        for (const std::u32string &line : lines) {
            if (kind == "--text") {
                corpus.add(line, true, 1);
                continue;
            }
            size_t tab = line.find(U'\t');
            std::u32string word = line.substr(0, tab);
            uint64_t weight = 1;
            if (kind == "--words") {
                if (tab == std::u32string::npos)
                    continue;
                uint64_t count = 0;
                for (size_t i = tab + 1; i < line.size() && line[i] >= U'0' && line[i] <= U'9'; i++)
                    count = count * 10 + (line[i] - U'0');
                weight = std::max<uint64_t>(1, (count + scale / 2) / scale);
            }
            corpus.add(word, false, weight);
        }
    }

    /* 2-4. Counts, probabilities, pruning. */
    int tokens = CHAR_FIRST + (int)corpus.codes.size();
    std::vector<Order> orders = estimate(corpus, tokens);
    prune(orders, (uint64_t)least);

    /* 5-6. Codes, backoff weights, the file. */
    Arrays arrays;
    CharModel model;
    make_arrays(orders, corpus.codes, corpus.member_count, arrays, model);
    std::vector<unsigned char> bytes = file_bytes(arrays, model);
    std::string error;
    if (!output_whole(out_path, std::string(bytes.begin(), bytes.end()), &error))
        fail(error);
    printf("lumaocr-lm-build: %s: order %d, %d tokens, n-grams", out_path.c_str(), order, tokens);
    for (int k = 0; k < order; k++)
        printf(" %u", model.level[k].count);
    printf(", %zu bytes\n", bytes.size());
    return 0;
}
