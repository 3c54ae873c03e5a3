/*
 * Whole runs of the built lumaocr-classify: glyphs rendered from the
 * installed fonts (a trained face and a held-out one) read right with
 * ordered confidences, --top, an image that cannot be read among good
 * ones, and a model file that is cut short or foreign.
 */
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <sstream>
#include <string>
#include <vector>

#include "samples.h"
#include "support.h"

namespace {

std::string classify_path() { return std::string(LUMAOCR_BUILD_DIR) + "/classify/lumaocr-classify"; }
std::string model_path() { return std::string(LUMAOCR_BUILD_DIR) + "/classify/classify.model"; }

// An unknown name records a test failure without stopping, and the first table entry is returned
// so the caller still holds a valid reference.
const TrainFont &font_named(const char *name)
{
    for (int f = 0; f < train_font_count(); f++)
        if (std::string(TRAIN_FONTS[f].name) == name)
            return TRAIN_FONTS[f];
    ADD_FAILURE() << "no font " << name;
    return TRAIN_FONTS[0];
}

/* u rendered clean from the font at em, written as a PNG (grey, dark on
 * light) or, with bits 1, as a 1-bit TIFF. */
std::string glyph_file(const ScratchDir &dir, const char *font_name, char32_t u, int em, int bits)
{
    const TrainFont &tf = font_named(font_name);
    GlyphFont font;
    std::string error;
    // The checks here are EXPECT rather than ASSERT because gtest's fatal assertions can only be
    // used in functions returning void.
    EXPECT_TRUE(glyph_open(tf.file, tf.index, &font, &error)) << error;
    LineRef line;
    line_of(font, em, &line);
    Sample s;
    EXPECT_TRUE(make_sample(font, u, em, CLEAN, 1, line, &s));
    glyph_close(&font);
    // The extra 6 leave a 3-pixel border on each side, so a 20 x 24 glyph gets a 26 x 30 image and
    // its ink never touches the edge.
    PIX *pix = pixCreate(s.cols + 6, s.rows + 6, 8);
    // A new 8-bit image starts at 0, which is black; setting every bit makes it 255, white paper,
    // before the glyph is drawn.
    pixSetAll(pix);
    for (int r = 0; r < s.rows; r++)
        for (int c = 0; c < s.cols; c++)
            pixSetPixel(pix, c + 3, r + 3, 255 - s.ink[(size_t)r * s.cols + c]);
    // Font, code point in decimal and em make the name, so glyphs sharing a directory stay apart:
    // 人 at 30 from sungti-gb is sungti-gb-20154-30.png. Depth shows only in the extension.
    std::string path = dir.file(std::string(font_name) + "-" + std::to_string((unsigned)u) + "-" +
                                std::to_string(em) + (bits == 1 ? ".tif" : ".png"));
    if (bits == 1) {
        // Grey values below 128 become 1, black, so ink of 128 or more survives. The G4 format
        // written next takes only 1-bit images.
        PIX *binary = pixThresholdToBinary(pix, 128);
        pixWrite(path.c_str(), binary, IFF_TIFF_G4);
        pixDestroy(&binary);
    } else {
        pixWrite(path.c_str(), pix, IFF_PNG);
    }
    pixDestroy(&pix);
    return path;
}

std::vector<std::string> split(const std::string &s, char by)
{
    // A separator at the very end adds no empty part, so "a\nb\n" gives two and an empty string
    // gives none; callers rely on this to count lines. Empty parts in the middle are kept.
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, by);)
        out.push_back(part);
    return out;
}

/* lumaocr-classify with stderr into a file; out gets stdout. */
Outcome classify(const ScratchDir &dir, const std::vector<std::string> &args, std::string *err)
{
    std::string command = classify_path();
    // Single quotes keep spaces and shell characters literal; an argument must not itself contain
    // a single quote.
    for (const std::string &a : args)
        command += " '" + a + "'";
    // The shell is there for the redirection, which keeps error text out of o.out. Its exit status
    // is that of the program, and the file is overwritten by each call, so err describes the
    // latest run only.
    Outcome o = run_program({"/bin/sh", "-c", command + " 2> '" + dir.file("stderr") + "'"});
    *err = read_file(dir.file("stderr"));
    return o;
}

TEST(ClassifyProgram, ReadsRenderedGlyphsWithOrderedConfidences)
{
    ScratchDir dir;
    struct Case {
        const char *font;
        char32_t u;
        int em, bits;
    } cases[] = {
        {"sungti-gb", U'国', 32, 8}, {"mingti-big5", U'書', 40, 1}, {"zenhei", U'鑫', 24, 8},
        {"droid-sans", U'谢', 28, 8}, {"hanamin", U'森', 48, 1}, {"cwtex-kai", U'海', 36, 8},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases)
        paths.push_back(glyph_file(dir, c.font, c.u, c.em, c.bits));
    std::string err;
    Outcome o = classify(dir, paths, &err);
    ASSERT_EQ(o.status, 0) << err;
    EXPECT_EQ(err, "");
    std::vector<std::string> lines = split(o.out, '\n');
    // Fatal, because the loop uses the line number to index both cases and paths; output order
    // must match argument order.
    ASSERT_EQ(lines.size(), paths.size()) << o.out;
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<std::string> fields = split(lines[i], '\t');
        // The path, then five candidates by default, each a character, a space and its confidence.
        ASSERT_EQ(fields.size(), 6u) << lines[i];
        EXPECT_EQ(fields[0], paths[i]);
        /* 書 reads as its simplified class 书. */
        std::string want = cases[i].u == U'書' ? utf8_of(U'书') : utf8_of(cases[i].u);
        EXPECT_EQ(fields[1].substr(0, fields[1].find(' ')), want) << lines[i];
        // Starting at 1.0 bounds the first confidence as well as requiring that later ones do not
        // rise.
        double last = 1.0, total = 0;
        for (size_t k = 1; k < fields.size(); k++) {
            double conf = atof(fields[k].substr(fields[k].find(' ') + 1).c_str());
            EXPECT_GE(conf, 0.0);
            EXPECT_LE(conf, last) << lines[i];
            last = conf;
            total += conf;
        }
        // The listed candidates may sum to less than 1, so only the upper side is checked, with
        // slack for rounding.
        EXPECT_LE(total, 1.0001) << lines[i];
    }
}

TEST(ClassifyProgram, TopChoosesHowMany)
{
    ScratchDir dir;
    std::string path = glyph_file(dir, "sungti-gb", U'人', 30, 8), err;
    for (int top : {1, 3, 10, 100}) {
        Outcome o = classify(dir, {"--top", std::to_string(top), path}, &err);
        ASSERT_EQ(o.status, 0) << err;
        // One image gives one line, so tabs alone separate the path and the candidates: --top 3
        // gives 4 fields.
        size_t fields = split(o.out.substr(0, o.out.size() - 1), '\t').size();
        /* Ten are always scored; beyond them only the near ones. */
        if (top <= 10)
            EXPECT_EQ(fields, (size_t)top + 1) << o.out;
        else
            EXPECT_TRUE(fields >= 11 && fields <= (size_t)top + 1) << o.out;
    }
    // 0 and 101 lie just outside the accepted range, whose ends 1 and 100 are run above.
    for (const char *bad : {"0", "101", "x"}) {
        Outcome o = classify(dir, {"--top", bad, path}, &err);
        EXPECT_EQ(o.status, 255) << bad;
        EXPECT_NE(err.find("--top"), std::string::npos) << err;
    }
}

TEST(ClassifyProgram, BadImagesAreNamedAndTheOthersRead)
{
    ScratchDir dir;
    std::string good = glyph_file(dir, "zenhei", U'中', 32, 8), err;
    // The .png name is kept so that only the content can cause the refusal.
    write_file(dir.file("text.png"), "not an image at all");
    PIX *blank = pixCreate(20, 20, 8);
    pixSetAll(blank);
    pixWrite(dir.file("blank.png").c_str(), blank, IFF_PNG);
    pixDestroy(&blank);
    // The good image follows a bad one, which shows that a failure does not end the run.
    Outcome o = classify(dir, {dir.file("text.png"), good, dir.file("absent.png"), dir.file("blank.png")}, &err);
    // 1 means some images failed in a completed run, unlike the 255 of a bad option or model.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(split(o.out, '\n').size(), 1u) << o.out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(o.out.rfind(good + "\t" + utf8_of(U'中') + " ", 0), 0u) << o.out;
    std::vector<std::string> lines = split(err, '\n');
    ASSERT_EQ(lines.size(), 3u) << err;
    EXPECT_NE(lines[0].find(dir.file("text.png")), std::string::npos) << err;
    EXPECT_NE(lines[1].find(dir.file("absent.png")), std::string::npos) << err;
    EXPECT_NE(lines[2].find("no ink"), std::string::npos) << err;
}

TEST(ClassifyProgram, DamagedModelEndsTheRunWithOneLine)
{
    ScratchDir dir;
    std::string path = glyph_file(dir, "zenhei", U'中', 32, 8), err;
    std::string model = read_file(model_path());
    // Ensures that the third kept below is a real partial model, not an almost empty file.
    ASSERT_GT(model.size(), 1000u);
    write_file(dir.file("cut.model"), model.substr(0, model.size() / 3));
    write_file(dir.file("foreign.model"), read_file(path));
    // absent.model is never written, so it covers a file that cannot be opened.
    for (const char *name : {"cut.model", "foreign.model", "absent.model"}) {
        Outcome o = classify(dir, {"--model", dir.file(name), path}, &err);
        EXPECT_EQ(o.status, 255) << name;
        // The image is readable, so empty output shows that the model is rejected before any
        // result is printed.
        EXPECT_EQ(o.out, "") << name;
        EXPECT_EQ(split(err, '\n').size(), 1u) << err;
        EXPECT_NE(err.find(dir.file(name)), std::string::npos) << err;
    }
}

}  // namespace
