/*
 * lm.cpp - the language model: how likely a character is after the ones
 * read before it.
 *
 * Takes a model file made by lumaocr-lm-build (tools/lm) and hands the
 * search ln P(character | previous order - 1 characters) of a backoff
 * n-gram model over the characters the reader outputs:
 *   char_model_load, char_model_free     the file, mapped read-only
 *   char_model_fold, char_model_token    characters to the model's tokens
 *   char_model_start, char_model_next    the state a path carries
 *   char_model_next_token                the same for a token
 *   char_model_score                     ln P(c | state)
 *   char_model_token_score               ln P(token | history), the core
 *
 * The file (all numbers little-endian, every section starts on a multiple
 * of 4 bytes, padding is zero):
 *   header, 64 bytes: the magic "LUMACHLM", u32 version (1), u32 order
 *     (2 ... 4), u32 tokens (CHAR_FIRST + characters, at most 65535),
 *     u32 count[4] (entries of each order; count[0] == tokens, 0 past
 *     the order), zero to the end
 *   u32 codes[tokens - CHAR_FIRST]    the vocabulary, ascending
 *   f32 member[128]                   ln P(c | class) of ASCII letters and digits
 *   per order k (1 ... order):
 *     u16 word[count]                 (not for order 1: its entry i is token i)
 *     u16 prob[count]                 -ln P * CHAR_PROB_STEP
 *     i16 backoff[count], u32 child[count + 1]   (not for the highest order)
 *
 * Notes
 *  1. Logarithms are 16-bit fixed point: steps of 1/2048 (probabilities,
 *     down to e^-32) and 1/1024 (backoff weights, within e^+-32), so a
 *     probability is off by at most 0.03 %.  The builder computes each
 *     backoff weight from the stored probabilities, so the stored model
 *     stays normalised.  (Codes of 8 bits into 256 quantiles per order
 *     made a model a quarter smaller but left contexts whose stored
 *     continuations take nearly all the mass up to 7 % off 1.)
 *  2. The loader checks every size and every child range before trusting
 *     them: a truncated, foreign or corrupted file fails with one line.
 *     Word ids inside a range are only compared, never used as indices, so
 *     a wrong one gives a wrong probability, never a wrong memory access.
 *  3. Letters and digits are classes: a Latin word is a run of CHAR_LATIN
 *     whose letters share the class's probability by their frequency,
 *     so a word the model never saw costs no more than any other.
 */
#include "read.h"

#include <algorithm>
#include <cstring>

namespace {

const char MAGIC[8] = {'L', 'U', 'M', 'A', 'C', 'H', 'L', 'M'};
const uint32_t VERSION = 1;
const size_t HEADER = 64;

uint32_t read_u32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The entry of order `k` + 1 that continues entry `node` of order k with
 * `word`, -1 if there is none. */
long find_child(const CharModel &m, int k, long node, int word)
{
    const CharModelLevel &here = m.level[k], &next = m.level[k + 1];
    const uint16_t *first = next.word + here.child[node], *last = next.word + here.child[node + 1];
    const uint16_t *at = std::lower_bound(first, last, (uint16_t)word);
    if (at == last || *at != word)
        return -1;
    return at - next.word;
}

}  // namespace

bool char_model_load(const std::string &path, CharModel &model, std::string &error)
{
    model = CharModel();
    FileMapping file;
    std::string why;
    if (!map_file(path.c_str(), &file, &why)) {
        error = path + ": cannot read the language model: " + why;
        return false;
    }
    if (file.size < HEADER) {
        unmap_file(&file);
        error = path + ": too short for a language model";
        return false;
    }
    model.mapping = file.bytes;
    model.mapping_size = file.size;
    const size_t size = file.size;
    const unsigned char *bytes = file.bytes;
    auto fail = [&](const std::string &why) {
        char_model_free(model);
        error = path + ": " + why;
        return false;
    };

    /* 1. The header. */
    if (memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
        return fail("not a language model (wrong magic word)");
    if (read_u32(bytes + 8) != VERSION)
        return fail("language model version " + std::to_string(read_u32(bytes + 8)) +
                    ", this program reads version " + std::to_string(VERSION));
    uint32_t order = read_u32(bytes + 12), tokens = read_u32(bytes + 16);
    uint32_t count[CHAR_MODEL_MAX_ORDER];
    for (int k = 0; k < CHAR_MODEL_MAX_ORDER; k++)
        count[k] = read_u32(bytes + 20 + 4 * k);
    if (order < 2 || order > (uint32_t)CHAR_MODEL_MAX_ORDER || tokens <= CHAR_FIRST ||
        tokens > 65535 || count[0] != tokens)
        return fail("language model header out of range");
    for (uint32_t k = order; k < (uint32_t)CHAR_MODEL_MAX_ORDER; k++)
        if (count[k] != 0)
            return fail("language model header out of range");

    /* 2. The sections' places, in 64 bits so that no count can wrap. */
    uint64_t at = HEADER;
    auto take = [&](uint64_t bytes_wanted) {
        uint64_t here = at;
        at += (bytes_wanted + 3) & ~(uint64_t)3;
        return here;
    };
    uint64_t codes_at = take(4ull * (tokens - CHAR_FIRST));
    uint64_t member_at = take(4ull * 128);
    uint64_t word_at[CHAR_MODEL_MAX_ORDER] = {}, prob_at[CHAR_MODEL_MAX_ORDER] = {},
             backoff_at[CHAR_MODEL_MAX_ORDER] = {}, child_at[CHAR_MODEL_MAX_ORDER] = {};
    for (uint32_t k = 0; k < order; k++) {
        if (k > 0)
            word_at[k] = take(2ull * count[k]);
        prob_at[k] = take(2ull * count[k]);
        if (k + 1 < order) {
            backoff_at[k] = take(2ull * count[k]);
            child_at[k] = take(4ull * ((uint64_t)count[k] + 1));
        }
    }
    if (at != size)
        return fail(at > size ? "language model truncated (" + std::to_string(size) + " of " +
                                    std::to_string(at) + " bytes)"
                              : "language model has trailing bytes");

    /* 3. The arrays, then what lookups rely on: the vocabulary ascending,
     * every child range inside the next order. */
    model.order = (int)order;
    model.tokens = (int)tokens;
    model.codes = (const uint32_t *)(bytes + codes_at);
    model.member = (const float *)(bytes + member_at);
    for (uint32_t k = 0; k < order; k++) {
        CharModelLevel &l = model.level[k];
        l.count = count[k];
        l.word = k > 0 ? (const uint16_t *)(bytes + word_at[k]) : nullptr;
        l.prob = (const uint16_t *)(bytes + prob_at[k]);
        if (k + 1 < order) {
            l.backoff = (const int16_t *)(bytes + backoff_at[k]);
            l.child = (const uint32_t *)(bytes + child_at[k]);
        }
    }
    for (uint32_t i = 1; i < tokens - CHAR_FIRST; i++)
        if (model.codes[i] <= model.codes[i - 1])
            return fail("language model vocabulary out of order");
    for (uint32_t k = 0; k + 1 < order; k++) {
        const uint32_t *child = model.level[k].child;
        if (child[0] != 0 || child[count[k]] != count[k + 1])
            return fail("language model continuations out of range");
        for (uint32_t i = 0; i < count[k]; i++)
            if (child[i + 1] < child[i])
                return fail("language model continuations out of range");
    }
    return true;
}

void char_model_free(CharModel &model)
{
    FileMapping file{(const unsigned char *)model.mapping, model.mapping_size};
    unmap_file(&file);
    model = CharModel();
}

char32_t char_model_fold(char32_t c)
{
    if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
        return c - 0xFEE0;
    if (c == 0x2014)
        return 0x2015;
    if (c == 0x00B7)
        return 0x30FB;
    if (c == 0x3000)
        return U' ';
    return c;
}

int char_model_token(const uint32_t *codes, int count, char32_t c)
{
    c = char_model_fold(c);
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r')
        return -1;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
        return CHAR_LATIN;
    if (c >= U'0' && c <= U'9')
        return CHAR_DIGIT;
    if (count <= 0)
        return CHAR_UNKNOWN;
    const uint32_t *at = std::lower_bound(codes, codes + count, (uint32_t)c);
    if (at == codes + count || *at != c)
        return CHAR_UNKNOWN;
    return CHAR_FIRST + (int)(at - codes);
}

CharState char_model_start(bool sentence)
{
    CharState s;
    if (sentence) {
        s.token[0] = CHAR_BEGIN;
        s.length = 1;
    }
    return s;
}

double char_model_token_score(const CharModel &model, const uint16_t *history, int length,
                              int token)
{
    /* Back off from the longest context: ln P = the backoff weights of the
     * contexts that do not continue with `token`, plus the probability at
     * the first that does.  An unseen context weighs 1. */
    int n = std::min(length, model.order - 1);
    history += length - n;
    double back = 0;
    for (int k = n; k > 0; k--) {
        long node = history[n - k];
        if (node >= model.tokens)
            continue;
        for (int j = 1; j < k && node >= 0; j++)
            node = find_child(model, j - 1, node, history[n - k + j]);
        if (node < 0)
            continue;
        long next = find_child(model, k - 1, node, token);
        if (next >= 0)
            return back - model.level[k].prob[next] / CHAR_PROB_STEP;
        back += model.level[k - 1].backoff[node] / CHAR_BACKOFF_STEP;
    }
    if (token < 0 || token >= model.tokens)
        token = CHAR_UNKNOWN;
    return back - model.level[0].prob[token] / CHAR_PROB_STEP;
}

double char_model_score(const CharModel &model, const CharState &state, char32_t c)
{
    int token = char_model_token(model.codes, model.tokens - CHAR_FIRST, c);
    if (token < 0)
        return 0;
    double score = char_model_token_score(model, state.token, state.length, token);
    if (token == CHAR_LATIN || token == CHAR_DIGIT)
        score += model.member[char_model_fold(c)];
    return score;
}

CharState char_model_next(const CharModel &model, const CharState &state, char32_t c)
{
    int token = char_model_token(model.codes, model.tokens - CHAR_FIRST, c);
    if (token < 0)
        return state;
    return char_model_next_token(model, state, token);
}

CharState char_model_next_token(const CharModel &model, const CharState &state, int token)
{
    /* Keep the last order - 2 tokens of the state, then this one. */
    CharState next;
    int keep = std::min(std::max(0, model.order - 2), state.length);
    for (int i = 0; i < keep; i++)
        next.token[i] = state.token[state.length - keep + i];
    next.token[keep] = (uint16_t)token;
    next.length = keep + 1;
    return next;
}
