/*
 * The output stage: GB 2312 and HZ as lumaocr writes them, and the rows
 * of the table of boxes (numbering, spaces, boxes back in the input's
 * pixels, the other classes).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read.h"

namespace {

TEST(Output, GbTextIsGb2312WithCrLfAndFullWidthLatin)
{
    struct Case {
        const char *name;
        std::string text;
        std::string gb;
        int outside;
    };
    // Line ends become CR LF while a form feed stays a single byte. A character outside the set is
    // written as A1 A1, the same bytes as a space, so only the count tells them apart.
    const std::vector<Case> cases = {
        {"hanzi and marks, line ends", "中文，\n\n字\n", "\xD6\xD0\xCE\xC4\xA3\xAC\r\n\r\n\xD7\xD6\r\n", 0},
        {"half-width letters, digits, marks and a space",
         "A1 b$~\n", "\xA3\xC1\xA3\xB1\xA1\xA1\xA3\xE2\xA1\xE7\xA1\xAB\r\n", 0},
        {"a form feed between pages", "中\n\f文\n", "\xD6\xD0\r\n\f\xCE\xC4\r\n", 0},
        {"characters outside GB 2312", "\xF0\xA0\x80\x80中\xEA\xB0\x80\n",
         "\xA1\xA1\xD6\xD0\xA1\xA1\r\n", 2},
        {"nothing", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that gb_text sets the count itself, even when it is 0.
        int outside = -1;
        EXPECT_EQ(gb_text(c.text, &outside), c.gb);
        EXPECT_EQ(outside, c.outside);
    }
}

TEST(Output, HzTextIsTheClassicConversion)
{
    int outside;
    /* GB runs closed before each ASCII byte, so before every line end. */
    EXPECT_EQ(hz_text(gb_text("中文 A\n\f字\n", &outside)), "~{VPND!!#A~}\r\n\f~{WV~}\r\n");
    EXPECT_EQ(hz_text(""), "");
}

TEST(Output, TableRowsNumberCharactersAndTakeBoxesBackToTheInput)
{
    PageReading r;
    /* Read at half the input's size, not turned. */
    r.transform.width = 400;
    r.transform.height = 300;
    r.transform.scale = 0.5;
    r.transform.scaled_width = 200;
    r.transform.scaled_height = 150;
    auto line = [](int block, Rect box, std::u32string text, std::vector<Rect> boxes) {
        ReadLine l;
        l.block = block;
        l.box = box;
        l.text.text = text;
        l.text.boxes = boxes;
        // Confidences rise by 0.1 so that each row shows which character its value came from.
        // Every box gets an entry in both lists, keeping them parallel.
        for (size_t k = 0; k < boxes.size(); k++) {
            l.text.confidence.push_back(0.5 + 0.1 * (double)k);
            l.text.others.push_back({});
        }
        return l;
    };
    // The space has no box and yields no row, so four characters give three rows and B is number
    // 3. Character boxes are relative to the line's box: A starts at 10 + 12 = 22, and dividing by
    // the scale of 0.5 gives 44.
    r.lines.push_back(line(0, {10, 20, 100, 12}, U"中A B", {{0, 0, 10, 12}, {12, 1, 5, 10},
                                                            {30, 1, 5, 10}}));
    r.lines.push_back(line(0, {10, 40, 100, 12}, U"文", {{2, 0, 10, 12}}));
    // Blocks count from 0 here but from 1 in the table, and line numbers start again in each
    // block.
    r.lines.push_back(line(1, {150, 20, 12, 100}, U"字", {{0, 3, 12, 11}}));
    r.lines[0].text.others[0] = {{U'申', 0.25}, {U'巾', 0.125}};
    r.lines[0].text.others[1] = {{U'4', 0.3}};
    // The 2 passed in heads every row. Missing alternatives leave their columns empty, so the
    // number of tabs stays the same.
    EXPECT_EQ(tsv_rows(r, 2),
              "2\t1\t1\t1\t20\t40\t20\t24\t中\t0.5000\t申\t0.2500\t巾\t0.1250\n"
              "2\t1\t1\t2\t44\t42\t10\t20\tA\t0.6000\t4\t0.3000\t\t\n"
              "2\t1\t1\t3\t80\t42\t10\t20\tB\t0.7000\t\t\t\t\n"
              "2\t1\t2\t1\t24\t80\t20\t24\t文\t0.5000\t\t\t\t\n"
              "2\t2\t1\t1\t300\t46\t24\t22\t字\t0.5000\t\t\t\t\n");
}

}  // namespace
