/* HZ encoder: the byte-exact conversions, soft line breaks, CR2LF, and the
 * input that ends inside a character. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan.h"

namespace {

/* Run gb2hz over bytes through temporary files. */
std::string encode(const std::string &bytes)
{
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), in);
    rewind(in);
    gb2hz(in, out);
    rewind(out);
    std::string result;
    for (int c; (c = getc(out)) != EOF;)
        result.push_back((char)c);
    fclose(in);
    fclose(out);
    return result;
}

/* Read HZ back: "~~" is a tilde, "~\n" nothing, "~{" ... "~}" GB pairs
 * with the high bits set again. */
std::string decode(const std::string &hz)
{
    std::string text;
    bool gb = false;
    for (size_t i = 0; i < hz.size(); i++) {
        if (hz[i] == '~' && i + 1 < hz.size()) {
            char next = hz[++i];
            if (next == '{' || next == '}')
                gb = next == '{';
            else if (next == '~')
                text += '~';
            else if (next != '\n')
                ADD_FAILURE() << "stray escape at " << i;
            continue;
        }
        text += gb ? (char)(hz[i] | 0x80) : hz[i];
    }
    return text;
}

/* n GB characters: B0 A1, B0 A2, ... */
std::string gb_run(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += {(char)0xB0, (char)(0xA1 + i % 94)};
    return s;
}

/* Their 7-bit pairs. */
std::string hz_pairs(int from, int n)
{
    std::string s;
    for (int i = from; i < from + n; i++)
        s += {'\x30', (char)(0x21 + i % 94)};
    return s;
}

/* Every test starts from the settings as built and restores them. */
class Hz : public ::testing::Test {
protected:
    int saved[3] = {CR2LF, termStyle, MAXLEN};
    void TearDown() override
    {
        CR2LF = saved[0];
        termStyle = saved[1];
        MAXLEN = saved[2];
    }
};

struct Case {
    const char *name;
    std::string in;
    std::string out;
    int cr2lf;
    int term_style;
};

TEST_F(Hz, Conversions)
{
    const std::string gb2 = "\xB0\xA1\xB0\xA2";
    const std::vector<Case> cases = {
        {"two characters and a line end", gb2 + "\r\n", "~{0!0\"~}\r\n", 0, 0},
        {"empty input", "", "", 0, 0},
        {"an empty line", "\r\n", "\r\n", 0, 0},
        {"GB mode closed at the end", gb2, "~{0!0\"~}", 0, 0},
        {"tilde doubled", "a~b", "a~~b", 0, 0},
        {"tilde after GB", "\xB0\xA1~", "~{0!~}~~", 0, 0},
        {"mixed line", "x\xB0\xA1y\xB0\xA2\r\n", "x~{0!~}y~{0\"~}\r\n", 0, 0},
        {"trail below 0x80 wraps", "\xB0\x41", "~{0\xC1~}", 0, 0},
        {"CR2LF", gb2 + "\r\n", "~{0!0\"~}\n\n", 1, 0},
        {"CR2LF on an empty line", "\r\n\r\n", "\n\n\n\n", 1, 0},
        {"term style, short line unchanged", gb2 + "\r\n", "~{0!0\"~}\r\n", 0, 1},
        {"term style, 50 characters",
         gb_run(50) + "\r\n",
         "~{" + hz_pairs(0, 36) + "~}~\n~{" + hz_pairs(36, 14) + "~}\r\n", 0, 1},
        {"term style, tilde at len 75",
         std::string(75, 'a') + "~b", std::string(75, 'a') + "~\n~~b", 0, 1},
        {"term style, tilde at len 74",
         std::string(74, 'a') + "~", std::string(74, 'a') + "~~", 0, 1},
        {"term style, ASCII broken after 76",
         std::string(78, 'a'), std::string(76, 'a') + "~\n" + "aa", 0, 1},
        {"term style, GB after a long ASCII stretch",
         std::string(71, 'a') + "\xB0\xA1", std::string(71, 'a') + "~\n~{0!~}", 0, 1},
        /* An input ending right after a lead byte: the incomplete character
         * is dropped and nothing is written for it. */
        {"lone lead byte", "\xB0", "", 0, 0},
        {"lead byte after ASCII", "ab\xB0", "ab", 0, 0},
        {"lead byte after GB", gb2 + "\xB0", "~{0!0\"~}", 0, 0},
        {"lead byte after a line end", gb2 + "\r\n\xB0", "~{0!0\"~}\r\n", 0, 0},
        {"lead byte where a soft break would come",
         std::string(71, 'a') + "\xB0", std::string(71, 'a'), 0, 1},
    };
    for (const Case &c : cases) {
        CR2LF = c.cr2lf;
        termStyle = c.term_style;
        EXPECT_EQ(encode(c.in), c.out) << c.name;
    }
}

TEST_F(Hz, ExampleBytes)
{
    const std::string out = encode("\xB0\xA1\xB0\xA2\x0D\x0A");
    const std::string want = {0x7E, 0x7B, 0x30, 0x21, 0x30, 0x22, 0x7E, 0x7D, 0x0D, 0x0A};
    EXPECT_EQ(out, want);
}

TEST(HzPair, DosToGbClearsTheHighBits)
{
    int first = 0, second = 0;
    dos2gb(0xB0, 0xA1, &first, &second);
    EXPECT_EQ(first, 0x30);
    EXPECT_EQ(second, 0x21);
    dos2gb(0xF7, 0xFE, &first, &second);
    EXPECT_EQ(first, 0x77);
    EXPECT_EQ(second, 0x7E);
}

/* Mixed text of GB characters, letters, tildes and line ends: with either
 * term style the output reads back as the input, and with term style no
 * line holds more than MAXLEN bytes before its line feed. */
TEST_F(Hz, MixedTextReadsBackAndKeepsTheLineLimit)
{
    std::mt19937 random(1843);
    for (int trial = 0; trial < 40; trial++) {
        std::string text;
        int length = 200 + (int)(random() % 800);
        while ((int)text.size() < length) {
            int pick = (int)(random() % 20);
            if (pick < 12)
                text += gb_run(1 + (int)(random() % 60));
            else if (pick < 16)
                text += std::string(1 + random() % 90, (char)('a' + random() % 26));
            else if (pick < 18)
                text += '~';
            else
                text += "\r\n";
        }
        for (int style : {0, 1}) {
            termStyle = style;
            std::string hz = encode(text);
            ASSERT_EQ(decode(hz), text) << "trial " << trial << " style " << style;
            for (unsigned char c : hz)
                ASSERT_LT(c, 0x80);
            if (style == 0) {
                EXPECT_EQ(hz.find("~\n"), std::string::npos);
                continue;
            }
            size_t start = 0;
            for (size_t end; (end = hz.find('\n', start)) != std::string::npos; start = end + 1)
                ASSERT_LE(end - start, 77u) << "trial " << trial;
            ASSERT_LE(hz.size() - start, 77u);
        }
    }
}

}  // namespace
