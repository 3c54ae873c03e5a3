/*
 * read_page (readlib/reader.cpp) on rendered pages made small, turned and
 * skewed, and made large and grey (halved first): the characters' boxes,
 * taken back to the input's pixels with page_to_input, land on the glyphs
 * they were read from; told the
 * direction, a page that reads poorly every way (16-px 1-bit song type,
 * skewed) is read as it came, and one turned by a quarter is still turned.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <math.h>

#include "read.h"
#include "readpages.h"
#include "support.h"

namespace {

/* An image of the page's glyph boxes, each painted with its index + 1
 * (0 where there is none), to be turned and skewed with the page. */
PIX *labels_of(const TruthPage &page)
{
    PIX *labels = pixCreate(pixGetWidth(page.page.get()), pixGetHeight(page.page.get()), 32);
    for (size_t i = 0; i < page.glyphs.size(); i++) {
        const Rect &b = page.glyphs[i].box;
        BOX *box = boxCreate(b.x, b.y, b.w, b.h);
        pixSetInRectArbitrary(labels, box, (l_uint32)(i + 1) << 8);
        boxDestroy(&box);
    }
    return labels;
}

/* The image turned by quarters clockwise, then by degrees about its
 * centre (clockwise for positive), as a scan might come. */
PIX *moved(PIX *pix, int quarters, double degrees)
{
    PIX *turned = pixRotateOrth(pix, quarters);
    if (degrees == 0)
        return turned;
    PIX *skewed = pixRotate(turned, (float)(degrees * M_PI / 180), L_ROTATE_SAMPLING,
                            L_BRING_IN_WHITE, pixGetWidth(turned), pixGetHeight(turned));
    pixDestroy(&turned);
    return skewed;
}

TEST(ReadPage, BoxesGoBackToTheGlyphsOfTheInput)
{
    setMsgSeverity(L_SEVERITY_NONE);
    ClassifyModel model;
    std::string error;
    ASSERT_TRUE(classify_load((std::string(LUMAOCR_BUILD_DIR) + "/classify/classify.model").c_str(),
                              &model, &error))
        << error;
    ScratchDir dir;
    struct Move {
        int quarters;
        double degrees;
    };
    /* 20-px type, scaled up by the reader; 64-px type on a grey page large
     * enough to be halved first. */
    struct Page {
        int size, width, height;
        bool halved;
        std::vector<Move> moves;
    } pages[] = {{20, 640, 560, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2.5}, {1, -2}}},
                 {64, 2100, 2000, true, {{0, 0}, {3, 2}}}};
    for (const Page &p : pages) {
        PageRecipe recipe;
        recipe.font = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
        recipe.size = p.size;
        recipe.leading = 1.8;
        recipe.width = p.width;
        recipe.height = p.height;
        recipe.skip = 2000;
        TruthPage page = render_page(dir.path, "page" + std::to_string(p.size), recipe);
        ASSERT_TRUE(page.page);
        PIX *labels = labels_of(page);

        for (Move m : p.moves) {
            SCOPED_TRACE(std::to_string(p.size) + " px, " + std::to_string(m.quarters) +
                         " quarter turns, " + std::to_string(m.degrees) + " degrees");
            PIX *input = moved(page.page.get(), m.quarters, m.degrees);
            if (p.halved) {
                /* Halving is for pages that came grey. */
                PIX *grey = pixConvert1To8(nullptr, input, 255, 0);
                pixDestroy(&input);
                input = grey;
            }
            PIX *where = moved(labels, m.quarters, m.degrees);
            PageReading r = read_page(input, model);
            EXPECT_EQ(r.error, PAGE_OK);
            EXPECT_EQ(r.transform.turn, (4 - m.quarters) % 4);
            EXPECT_EQ(r.transform.halved_width > 0, p.halved);
            if (!p.halved) {
                EXPECT_GT(r.transform.scale, 1.2);
            }

            /* Each character read as the glyph under its box's centre. */
            int characters = 0, right = 0;
            for (const ReadLine &line : r.lines) {
                size_t k = 0;
                for (char32_t c : line.text.text) {
                    if (c == U' ')
                        continue;
                    ASSERT_LT(k, line.text.boxes.size());
                    Rect b = line.text.boxes[k++];
                    b.x += line.box.x;
                    b.y += line.box.y;
                    Rect in = page_box_to_input(r.transform, b);
                    l_uint32 label = 0;
                    pixGetPixel(where, in.x + in.w / 2, in.y + in.h / 2, &label);
                    size_t glyph = label >> 8;
                    characters++;
                    right += glyph > 0 && glyph <= page.glyphs.size() &&
                             page.glyphs[glyph - 1].code == c;
                }
            }
            EXPECT_GT(characters, 150);
            EXPECT_GE(right, 0.85 * characters) << right << " of " << characters;
            pixDestroy(&input);
            pixDestroy(&where);
        }
        pixDestroy(&labels);
    }
}

TEST(ReadPage, ToldTheDirectionAPageIsTurnedOnlyOnAClearLead)
{
    setMsgSeverity(L_SEVERITY_NONE);
    ClassifyModel model;
    CharModel lm;
    std::string error;
    std::string build = LUMAOCR_BUILD_DIR;
    ASSERT_TRUE(classify_load((build + "/classify/classify.model").c_str(), &model, &error))
        << error;
    ASSERT_TRUE(char_model_load(build + "/models/lm.bin", lm, error)) << error;
    ScratchDir dir;
    const std::string song = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";

    /* Skewed by 1.5 degrees and thresholded, the thin strokes of 16-px
     * song type break; every turn reads at 0.6 to 0.75, and these two read
     * best turned by a quarter and by a half. */
    struct Case {
        const char *name;
        int size, skip;
        double leading, degrees;
        int style;              /* 1 across, 2 down */
        int quarters;           /* turned clockwise before it is read */
        DirectionHint hint;
        int turn;               /* the turn that must win */
    } cases[] = {
        {"skewed 16 px down, read best a quarter turned", 16, 2000, 1.5, -1.53, 2, 0,
         DirectionHint::vertical, 0},
        {"skewed 16 px down, read best a half turned", 16, 5000, 1.5, -1.53, 2, 0,
         DirectionHint::vertical, 0},
        {"20 px across, turned a quarter", 20, 2000, 1.8, 0, 1, 1, DirectionHint::horizontal, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string grey = dir.file("grey.tif"), page = dir.file("page.tif");
        Outcome o = run_program({tool_path("lumaocr-render"), "--font", song, "--size",
                                 std::to_string(c.size), "--pitch", "1.0", "--leading", std::to_string(c.leading),
                                 "--style", std::to_string(c.style), "--width", "608", "--height",
                                 "832", "--margin", "32", "--skip", std::to_string(c.skip),
                                 "--bits", "8", corpus_path(), grey});
        ASSERT_EQ(o.status, 0) << o.out;
        o = run_program({build + "/prep/lumaocr-scanlike", "--light", "0", "--blur", "0",
                         "--angle", std::to_string(c.degrees), "--seed", "1073", "--format",
                         "tif1", grey, page});
        ASSERT_EQ(o.status, 0) << o.out;
        PIX *read = pixRead(page.c_str());
        ASSERT_TRUE(read);
        PIX *input = c.quarters ? pixRotateOrth(read, c.quarters) : pixClone(read);
        ReadOptions options;
        options.direction = c.hint;
        options.language = &lm;
        PageReading r = read_page(input, model, options);
        EXPECT_EQ(r.error, PAGE_OK);
        EXPECT_EQ(r.transform.turn, c.turn)
            << "confidence by turn " << r.turn_confidence[0] << " " << r.turn_confidence[1] << " "
            << r.turn_confidence[2] << " " << r.turn_confidence[3];
        pixDestroy(&input);
        pixDestroy(&read);
    }
    char_model_free(lm);
}

/* Told the direction and weighing in the language model, as bench/read
 * reads: the turn that makes the page upright is found whichever way it
 * came, and the page as it came reads the same as when it is not turned
 * at all (what the turn read on the way is what the lines read). */
TEST(ReadPage, TheTurnReadsAsTheUprightPage)
{
    setMsgSeverity(L_SEVERITY_NONE);
    std::string build = LUMAOCR_BUILD_DIR, error;
    ClassifyModel model;
    ASSERT_TRUE(classify_load((build + "/classify/classify.model").c_str(), &model, &error))
        << error;
    CharModel lm;
    ASSERT_TRUE(char_model_load(build + "/models/lm.bin", lm, error)) << error;
    ScratchDir dir;
    for (int style : {1, 2}) {
        SCOPED_TRACE(style == 1 ? "horizontal" : "vertical");
        PageRecipe recipe;
        recipe.font = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
        recipe.size = 28;
        recipe.leading = 1.6;
        recipe.style = style;
        recipe.width = 560;
        recipe.height = 480;
        recipe.skip = 3000;
        TruthPage page = render_page(dir.path, "page" + std::to_string(style), recipe);
        ASSERT_TRUE(page.page);
        ReadOptions options;
        options.direction = style == 1 ? DirectionHint::horizontal : DirectionHint::vertical;
        options.language = &lm;
        options.turn = false;
        PageReading upright = read_page(page.page.get(), model, options);
        ASSERT_EQ(upright.error, PAGE_OK);
        EXPECT_GT(upright.text.size(), 100u);
        options.turn = true;
        for (int quarters = 0; quarters < 4; quarters++) {
            SCOPED_TRACE(std::to_string(quarters) + " quarter turns");
            PIX *input = moved(page.page.get(), quarters, 0);
            PageReading r = read_page(input, model, options);
            pixDestroy(&input);
            EXPECT_EQ(r.transform.turn, (4 - quarters) % 4);
            if (quarters == 0) {
                EXPECT_EQ(r.text, upright.text);
            }
        }
    }
    char_model_free(lm);
}

}  // namespace
