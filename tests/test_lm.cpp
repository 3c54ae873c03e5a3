/*
 * test_lm - the character language model: its one loader against broken
 * files, normalised probabilities, the choices between look-alikes it
 * exists for, Latin and unknown characters, and a builder that gives the
 * same bytes for the same corpus.
 */
#include "lmtext.h"
#include "read.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::string built_model() { return std::string(LUMAOCR_BUILD_DIR) + "/models/lm.bin"; }

/* A few sentences with Latin words and digits, enough for every order. */
const char *SMALL_CORPUS =
    "他已经回家了。\n我们已经知道了。\n自己的事情自己做。\n未来的日子。\n"
    "运行 ls 命令列出文件。\n版本 2012 已经发布。\n他们进入了房间。\n人民的生活。\n";

/* Builds a model from the small corpus into dir; the path. */
std::string build_small(const ScratchDir &dir, const std::string &name, int order)
{
    std::string corpus = dir.file("corpus.txt"), words = dir.file("words.txt");
    write_file(corpus, SMALL_CORPUS);
    write_file(words, "已经\t30000\n房间\t5000\n日子\t1\n");
    std::string out = dir.file(name);
    Outcome o = run_program({tool_path("lm/lumaocr-lm-build"), "--order", std::to_string(order),
                             out, "--text", corpus, "--words", words});
    EXPECT_EQ(o.status, 0) << o.out;
    return out;
}

/* ln P of a whole text from a line start, character after character. */
double text_score(const CharModel &m, const std::u32string &text)
{
    CharState s = char_model_start();
    double sum = 0;
    for (char32_t c : text) {
        sum += char_model_score(m, s, c);
        s = char_model_next(m, s, c);
    }
    return sum;
}

/* The sum of P(token | state) over every token the model predicts. */
double token_mass(const CharModel &m, const CharState &s)
{
    double sum = 0;
    for (int t = 0; t < m.tokens; t++)
        if (t != CHAR_BEGIN)
            sum += std::exp(char_model_token_score(m, s.token, s.length, t));
    return sum;
}

CharState state_after(const CharModel &m, const std::u32string &text, bool sentence = false)
{
    CharState s = char_model_start(sentence);
    for (char32_t c : text)
        s = char_model_next(m, s, c);
    return s;
}

class BuiltModel : public ::testing::Test {
protected:
    static CharModel model;
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(char_model_load(built_model(), model, error)) << error;
    }
    static void TearDownTestSuite() { char_model_free(model); }
};
CharModel BuiltModel::model;

}  // namespace

TEST(LanguageModelLoader, RefusesBrokenFilesWithOneLine)
{
    ScratchDir dir;
    std::string good = read_file(build_small(dir, "small.bin", 3));
    ASSERT_GT(good.size(), 64u);
    auto with = [&](size_t at, uint32_t value) {
        std::string b = good;
        memcpy(&b[at], &value, 4);
        return b;
    };
    /* The first child range of order 2 (after the header, the codes, the
     * member table, the unigrams' probabilities and backoff weights). */
    uint32_t tokens;
    memcpy(&tokens, &good[16], 4);
    size_t child = 64 + 4 * (tokens - CHAR_FIRST) + 512 + 4 * ((tokens + 1) & ~1u);
    struct Case {
        const char *name;
        std::string bytes;
        const char *says;
    } cases[] = {
        {"empty", "", "too short"},
        {"a header's worth of text", std::string(80, 'x'), "magic"},
        {"truncated in its arrays", good.substr(0, good.size() / 2), "truncated"},
        {"truncated by one byte", good.substr(0, good.size() - 1), "truncated"},
        {"trailing bytes", good + std::string(4, '\0'), "trailing"},
        {"a later version", with(8, 2), "version"},
        {"order 9", with(12, 9), "out of range"},
        {"more tokens than it holds", with(16, tokens + 1), "out of range"},
        {"a child range past the next order", with(child + 4, 0x7FFFFFFF), "continuations"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("broken.bin");
        write_file(path, c.bytes);
        CharModel m;
        std::string error;
        EXPECT_FALSE(char_model_load(path, m, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(m.mapping, nullptr);
        EXPECT_EQ(m.order, 0);
    }
    CharModel m;
    std::string error;
    EXPECT_FALSE(char_model_load(dir.file("absent.bin"), m, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(char_model_load(dir.path, m, error));
}

TEST(LanguageModelBuilder, SameCorpusSameBytesAtEveryOrder)
{
    ScratchDir dir;
    for (int order = 2; order <= CHAR_MODEL_MAX_ORDER; order++) {
        SCOPED_TRACE(order);
        std::string a = read_file(build_small(dir, "a.bin", order));
        std::string b = read_file(build_small(dir, "b.bin", order));
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b);

        /* Small models back off often: each still sums to 1 everywhere. */
        CharModel m;
        std::string error;
        ASSERT_TRUE(char_model_load(dir.file("a.bin"), m, error)) << error;
        EXPECT_EQ(m.order, order);
        for (const char32_t *before : {U"", U"他已", U"已经", U"运行ls", U"版本20", U"事情自己"}) {
            EXPECT_NEAR(token_mass(m, state_after(m, before)), 1.0, 0.002) << (int)before[0];
            EXPECT_NEAR(token_mass(m, state_after(m, before, true)), 1.0, 0.002);
        }
        char_model_free(m);
    }
    Outcome o = run_program({tool_path("lm/lumaocr-lm-build"), dir.file("x.bin"), "--text",
                             dir.file("absent.txt")});
    EXPECT_EQ(o.status, 255);
}

TEST_F(BuiltModel, ProbabilitiesSumToOne)
{
    EXPECT_EQ(model.order, 3);
    EXPECT_GT(model.tokens, 7000);
    for (const char32_t *before :
         {U"", U"我们", U"已经", U"文件", U"使用ls", U"第3", U"。", U"曰", U"𠀀𠀁"}) {
        EXPECT_NEAR(token_mass(model, state_after(model, before)), 1.0, 0.002);
        EXPECT_NEAR(token_mass(model, state_after(model, before, true)), 1.0, 0.002);
    }
    /* Within their classes, letters and digits share P by frequency. */
    double letters = 0, digits = 0;
    for (int c = 0; c < 128; c++) {
        if (isalpha(c))
            letters += std::exp(model.member[c]);
        if (isdigit(c))
            digits += std::exp(model.member[c]);
    }
    EXPECT_NEAR(letters, 1.0, 1e-4);
    EXPECT_NEAR(digits, 1.0, 1e-4);
}

TEST_F(BuiltModel, PrefersTheRightLookAlike)
{
    struct Case {
        const char32_t *right, *wrong;
    } cases[] = {
        {U"他已经走了", U"他己经走了"}, {U"自己的文件", U"自已的文件"},
        {U"已知的问题", U"巳知的问题"}, {U"未知的选项", U"末知的选项"},
        {U"在文件的末尾", U"在文件的未尾"}, {U"博士学位", U"博土学位"},
        {U"土地和人民", U"士地和人民"}, {U"输入文件名", U"输人文件名"},
        {U"用户的个人目录", U"用户的个入目录"}, {U"子曰：学而时习之", U"子日：学而时习之"},
        {U"今日的日志", U"今曰的日志"}, {U"第一个参数", U"第—个参数"},
        {U"2012年", U"2O12年"}, {U"从这个口令", U"从这个□令"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_GT(text_score(model, cases[i].right), text_score(model, cases[i].wrong))
            << "case " << i;
}

TEST_F(BuiltModel, LatinDigitsAndUnknownCharacters)
{
    /* A Latin word the model never saw costs little more than its letters'
     * share within the class: the run itself is expected. */
    CharState s = state_after(model, U"运行xq");
    double next = char_model_score(model, s, U'z');
    EXPECT_GT(next, model.member['z'] - 0.7);
    EXPECT_LT(next, model.member['z']);

    /* Full-width letters and digits are the ASCII ones; a space is not
     * seen at all. */
    CharState t = state_after(model, U"版本");
    EXPECT_DOUBLE_EQ(char_model_score(model, t, U'Ａ'), char_model_score(model, t, U'A'));
    EXPECT_DOUBLE_EQ(char_model_score(model, t, U'３'), char_model_score(model, t, U'3'));
    EXPECT_EQ(char_model_score(model, t, U' '), 0.0);
    CharState u = char_model_next(model, t, U' ');
    EXPECT_EQ(u.length, t.length);
    EXPECT_EQ(memcmp(u.token, t.token, sizeof u.token), 0);

    /* A character outside the vocabulary is the unknown token: finite,
     * improbable, and the text goes on after it. */
    double unknown = char_model_score(model, t, U'한');
    EXPECT_TRUE(std::isfinite(unknown));
    EXPECT_LT(unknown, std::log(0.01));
    EXPECT_EQ(unknown, char_model_score(model, t, U'𠀀'));
    EXPECT_TRUE(std::isfinite(text_score(model, U"한국어的文件")));
}
