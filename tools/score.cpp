/*
 * lumaocr-score - character error rate of a recognised page.
 *
 *   lumaocr-score [--diff] [--utf8] [--order-free] TRUTH.txt OUTPUT
 *
 * TRUTH.txt is UTF-8 (the renderer's truth file), OUTPUT the program's
 * GB 2312 output, or with --utf8 UTF-8 text (another engine's reading, for
 * the accuracy benchmark).  Prints one line, "CER 0.0123 (errors 12 / 975)":
 * the Levenshtein distance between the two texts over the length of the
 * truth, whitespace (CR and LF included) and the other characters that
 * print nothing (no_text in tools/text: controls, the zero-width space)
 * ignored on both sides.  With --diff the
 * edits are listed first, one a line (truth position, truth character, read
 * character, the truth around it), then the 20 most frequent edits with
 * their counts.  With --order-free a second line follows,
 * "order-free CER 0.0100 (errors 10 / 975)": the same rate with the order
 * of the characters left out of account (note 4).
 *
 * Exit status 0 after a score; 1, after one line saying why, when an input
 * cannot be read, the truth is not UTF-8 or the command line is wrong, so
 * that a benchmark script can tell a missing output from a bad reading.
 *
 * Notes
 *  1. A byte sequence of the output that is no character of its encoding
 *     reads as U+FFFD, so it counts as a wrong character instead of hiding
 *     the rest of the page: in GB two bytes when the first has its high bit
 *     set, else one; in UTF-8 the bad byte with the continuation bytes that
 *     follow it (a broken or cut-off character is one wrong character).
 *  2. With an empty truth the rate is 0 when nothing was read and 1 when
 *     anything was.
 *  3. A character and its full-width form count as the same character on
 *     both sides (ASCII 0x21-0x7E and U+FF01-U+FF5E): a reader that writes
 *     ',' where the page shows '，' has read it right.  The ideographic marks
 *     have no ASCII form, so '.' for '。' is still an error.
 *  4. Order-free errors are the fewest edits that turn the truth's
 *     characters into the output's when either may be shuffled first: of
 *     the characters missing from the output (counted with repeats) and
 *     those in excess, the larger number, since one substitution mends one
 *     of each.  It is never more than the strict count, and equal to it
 *     when the output holds the truth's characters in order with only
 *     substitutions, insertions and deletions; the gap between the two is
 *     what the order of the reading costs (lines or blocks out of place).
 */
#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "text.h"

namespace {

/* The scorer's one way to give up. */
[[noreturn]] __attribute__((format(printf, 1, 2))) void give_up(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    exit(1);
}

std::string read_bytes(const std::string &path)
{
    std::string bytes;
    if (!read_file(path, &bytes))
        give_up("lumaocr-score: cannot read %s\n", path.c_str());
    return bytes;
}

/* Decode bytes from `encoding` into code points.  An invalid sequence stops
 * the run when `strict`, else it reads as U+FFFD (note 1). */
std::u32string decode(const std::string &bytes, const char *encoding, bool strict,
                      const std::string &path)
{
    iconv_t cd = iconv_open("UTF-32LE", encoding);
    if (cd == (iconv_t)-1)
        give_up("lumaocr-score: no %s decoder on this system\n", encoding);
    std::u32string text;
    std::vector<char> buffer(4 * bytes.size() + 4);
    char *in = const_cast<char *>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        char *out = buffer.data();
        size_t out_left = buffer.size();
        /* Four bytes out for every byte in: the buffer never runs short. */
        size_t done = iconv(cd, &in, &in_left, &out, &out_left);
        const unsigned char *w = (const unsigned char *)buffer.data();
        for (size_t i = 0; i + 4 <= buffer.size() - out_left; i += 4)
            text.push_back((char32_t)w[i] | (char32_t)w[i + 1] << 8 |
                           (char32_t)w[i + 2] << 16 | (char32_t)w[i + 3] << 24);
        if (done != (size_t)-1)
            break;
        if (strict)
            give_up("lumaocr-score: %s is not %s text (byte %zu)\n", path.c_str(), encoding,
                    bytes.size() - in_left);
        text.push_back(0xFFFD);
        size_t skip = 1;
        if (strcmp(encoding, "GB2312") == 0)
            skip = (unsigned char)in[0] >= 0x80 && in_left >= 2 ? 2 : 1;
        else
            while (skip < in_left && ((unsigned char)in[skip] & 0xC0) == 0x80)
                skip++;
        in += skip;
        in_left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return text;
}

/* The text as it is compared: none of the characters no_text drops, ASCII
 * marks and letters in their full-width forms (note 3). */
std::u32string comparable(const std::u32string &text)
{
    std::u32string kept;
    for (char32_t c : text)
        if (!no_text(c))
            kept.push_back(c >= 0x21 && c <= 0x7E ? c + 0xFEE0 : c);
    return kept;
}

std::string utf8(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text)
        append_utf8(out, c);
    return out;
}

/* Edit distance in two rows of the table. */
long distance(const std::u32string &truth, const std::u32string &read)
{
    std::vector<long> above(read.size() + 1), row(read.size() + 1);
    for (size_t j = 0; j <= read.size(); j++)
        above[j] = (long)j;
    for (size_t i = 1; i <= truth.size(); i++) {
        row[0] = (long)i;
        for (size_t j = 1; j <= read.size(); j++)
            row[j] = std::min({above[j - 1] + (truth[i - 1] != read[j - 1]), above[j] + 1,
                               row[j - 1] + 1});
        std::swap(above, row);
    }
    return above[read.size()];
}

/* Edits once the order is left out (note 4). */
long distance_order_free(const std::u32string &truth, const std::u32string &read)
{
    std::map<char32_t, long> balance;
    for (char32_t c : truth)
        balance[c]++;
    for (char32_t c : read)
        balance[c]--;
    long missing = 0, extra = 0;
    for (const auto &[c, n] : balance)
        (n > 0 ? missing : extra) += n > 0 ? n : -n;
    return std::max(missing, extra);
}

/* One edit of the alignment: truth position, truth and read characters
 * (0 for none: an insertion has no truth character, a deletion no read one). */
struct Edit {
    size_t position;
    char32_t truth, read;
};

/* The edits of a least-cost alignment, in truth order.  The whole table is
 * kept, so very long texts are refused. */
std::vector<Edit> alignment(const std::u32string &truth, const std::u32string &read)
{
    size_t n = truth.size(), m = read.size();
    if ((double)(n + 1) * (double)(m + 1) > 2e8)
        give_up("lumaocr-score: texts too long for --diff (%zu and %zu characters)\n", n, m);
    std::vector<long> cost((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) -> long & { return cost[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; i++)
        at(i, 0) = (long)i;
    for (size_t j = 0; j <= m; j++)
        at(0, j) = (long)j;
    for (size_t i = 1; i <= n; i++)
        for (size_t j = 1; j <= m; j++)
            at(i, j) = std::min({at(i - 1, j - 1) + (truth[i - 1] != read[j - 1]),
                                 at(i - 1, j) + 1, at(i, j - 1) + 1});

    /* Walk back, preferring a match or substitution, then a deletion. */
    std::vector<Edit> edits;
    size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (truth[i - 1] != read[j - 1])) {
            if (truth[i - 1] != read[j - 1])
                edits.push_back({i - 1, truth[i - 1], read[j - 1]});
            i--;
            j--;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            edits.push_back({i - 1, truth[i - 1], 0});
            i--;
        } else {
            edits.push_back({i, 0, read[j - 1]});
            j--;
        }
    }
    std::reverse(edits.begin(), edits.end());
    return edits;
}

std::string shown(char32_t c)
{
    return c == 0 ? "-" : utf8(std::u32string(1, c));
}

/* c shown and padded with spaces to 6 terminal columns (a CJK character or
 * a full-width mark takes two). */
std::string column(char32_t c)
{
    int width = c >= 0x1100 ? 2 : 1;
    return shown(c) + std::string((size_t)(6 - width), ' ');
}

void print_diff(const std::u32string &truth, const std::vector<Edit> &edits)
{
    printf("position  truth read  context\n");
    std::map<std::pair<char32_t, char32_t>, long> confusions;
    for (const Edit &e : edits) {
        size_t from = e.position >= 6 ? e.position - 6 : 0;
        size_t after = e.position + (e.truth != 0);
        std::string context = utf8(truth.substr(from, e.position - from)) + "[" +
                              (e.truth ? shown(e.truth) : "") + "]" +
                              utf8(truth.substr(after, 6));
        printf("%8zu  %s%s%s\n", e.position, column(e.truth).c_str(), column(e.read).c_str(),
               context.c_str());
        confusions[{e.truth, e.read}]++;
    }

    /* The 20 most frequent edits, most frequent first, then in code order. */
    std::vector<std::pair<long, std::pair<char32_t, char32_t>>> ranked;
    for (const auto &[pair, count] : confusions)
        ranked.push_back({-count, pair});
    std::sort(ranked.begin(), ranked.end());
    printf("   count  truth read\n");
    for (size_t k = 0; k < ranked.size() && k < 20; k++)
        printf("%8ld  %s%s\n", -ranked[k].first, column(ranked[k].second.first).c_str(),
               shown(ranked[k].second.second).c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    bool diff = false, order_free = false;
    const char *output_encoding = "GB2312";
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--diff") == 0)
            diff = true;
        else if (strcmp(argv[i], "--utf8") == 0)
            output_encoding = "UTF-8";
        else if (strcmp(argv[i], "--order-free") == 0)
            order_free = true;
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2)
        give_up("usage: lumaocr-score [--diff] [--utf8] [--order-free] TRUTH.txt OUTPUT\n");

    std::u32string truth = comparable(decode(read_bytes(files[0]), "UTF-8", true, files[0]));
    std::u32string read =
        comparable(decode(read_bytes(files[1]), output_encoding, false, files[1]));
    long errors = distance(truth, read);
    if (diff)
        print_diff(truth, alignment(truth, read));
    auto rate = [&](long wrong) {
        return truth.empty() ? (wrong > 0 ? 1.0 : 0.0) : (double)wrong / truth.size();
    };
    printf("CER %.4f (errors %ld / %zu)\n", rate(errors), errors, truth.size());
    if (order_free) {
        long unordered = distance_order_free(truth, read);
        printf("order-free CER %.4f (errors %ld / %zu)\n", rate(unordered), unordered,
               truth.size());
    }
    return 0;
}
