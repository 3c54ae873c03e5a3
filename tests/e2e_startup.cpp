/* Start-up of the built program: command line, usage banner, program
 * directory, page header check before the fonts, font files by name. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "tiffwrite.h"

namespace {

// Runs the built program out of a scratch install directory and compares its exit status and
// output with what start-up must give. A test puts in only the font files its case needs, so the
// run stops at a chosen stage: command line, page header, luma24.symb, the typeface's library, and
// last this message. As a stage is reached only once the earlier ones have passed, the text that
// comes out also proves the order of the checks. The message is compared as a prefix, because
// later stages may print after it.
const std::string initializing = "LUMAOCR is initializing font and image ...\n";

/* The program linked into a scratch directory, so that its directory, and
 * the fonts/ beside it, are the test's own. */
struct Install {
    // Declared before dir and program, whose values are built from its path in the constructor.
    ScratchDir scratch;
    std::string dir;      /* the program directory, ending in '/' */
    std::string program;  /* dir + "lumaocr" */

    // A subdirectory that is not empty must end in '/', because "fonts" and "lumaocr" are appended
    // to dir directly. With the default, dir is the scratch path and a '/'.
    explicit Install(const std::string &subdirectory = "")
    {
        dir = scratch.path + "/" + subdirectory;
        std::filesystem::create_directories(dir + "fonts");
        program = dir + "lumaocr";
        // The tests expect dir in the font messages, so the program has to take its directory from
        // the name it was started by, not from the target of this link.
        std::filesystem::create_symlink(lumaocr_path(), program);
    }

    /* An empty font file: start-up only opens it. */
    void add_font(const std::string &name) const { write_file(dir + "fonts/" + name, ""); }

    Outcome run(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    }
};

/* A readable 1-bit page at path. */
std::string valid_page(const std::string &path)
{
    TiffPage page;
    page.rows = 8;
    page.cols = 16;
    // 16 columns at one bit take 2 bytes a row, so 8 rows need 16 bytes. The 0x80 below sets a
    // single bit, so the page is not all one value.
    page.pixels.assign(16, 0);
    page.pixels[0] = 0x80;
    EXPECT_TRUE(tiff_save(path, tiff_encode(page)));
    return path;
}

/* A directory name of 60 characters. */
std::string long_name(char letter) { return std::string(59, letter) + "/"; }

/* The usage banner: an empty line, 23 framed lines of 59 characters (lines
 * 4 to 8 a free picture) and an empty line. */
void expect_banner(const Outcome &o, const std::string &what)
{
    static const char *const fixed[23] = {
        "*---------------------------------------------------------*",
        "|              WELCOME TO LUMA CHINESE OCR                |",
        "|                                                         |",
        nullptr, nullptr, nullptr, nullptr, nullptr,
        "|                                                         |",
        "| If it's first time you use lumaocr, setup fonts by:     |",
        "|        lumaocr setup                                    |",
        "|                                                         |",
        "| Otherwise, usage:                                       |",
        "|        lumaocr input font style [check]                 |",
        "|                                                         |",
        "| Where: input - input tiff file name                     |",
        "|        font  - font name, which is one of these:        |",
        "|                kai, fangsong, song, hei, or fan         |",
        "|        style - printing style, 1-horizontal, 2-vertical |",
        "|        check - dump fonts on screen to check(optional)  |",
        "|                                                         |",
        "| For example: lumaocr myfile.tif song 1                  |",
        "*---------------------------------------------------------*",
    };
    // exit(-1) reaches the parent as 255, since only the low eight bits of the status are passed
    // on.
    EXPECT_EQ(o.status, 255) << what;
    // Needed before the substr below: with fewer than two characters, size() - 2 would wrap round
    // and substr would throw. A failed ASSERT leaves only this helper, so the caller goes on with
    // its next case.
    ASSERT_GE(o.out.size(), 2u) << what;
    EXPECT_EQ(o.out.substr(0, 1), "\n") << what;
    EXPECT_EQ(o.out.substr(o.out.size() - 2), "\n\n") << what;

    std::vector<std::string> lines;
    // Starts behind the leading newline, so lines[0] is the top of the frame. Text after the last
    // newline would not be collected, but the check for a final "\n\n" already rules it out.
    size_t start = 1;
    for (size_t end; (end = o.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(o.out.substr(start, end - start));
    // The 23 framed lines end in a newline each, and the one newline after them adds an empty
    // string, which makes 24.
    ASSERT_EQ(lines.size(), 24u) << what << ": 23 framed lines and the final empty one";
    EXPECT_EQ(lines[23], "") << what;
    for (int i = 0; i < 23; i++) {
        if (fixed[i]) {
            EXPECT_EQ(lines[i], fixed[i]) << what << ", line " << i + 1;
            continue;
        }
        const std::string &line = lines[i];
        // Stops here on a wrong length, so front() and back() below are never called on an empty
        // line.
        ASSERT_EQ(line.size(), 59u) << what << ", line " << i + 1;
        EXPECT_EQ(line.front(), '|');
        EXPECT_EQ(line.back(), '|');
        for (char c : line)
            EXPECT_TRUE(c >= ' ' && c <= '~') << what << ", line " << i + 1;
    }
}

}  // namespace

TEST(Startup, WrongCommandLinesPrintTheBanner)
{
    Install install;
    // Both files that song needs are present and the page is readable, so a banner in the song
    // cases can only come from the command line.
    install.add_font("luma24.symb");
    install.add_font("luma24.clib");
    std::string page = valid_page(install.scratch.file("page.tif"));
    std::string missing = install.scratch.file("missing.tif");
    struct Case {
        const char *what;
        std::vector<std::string> args;
    };
    // The last case has two faults, an unknown font and a missing input. It must give the banner
    // and not "not found", which fixes that the font name is checked before the page is opened.
    const Case cases[] = {
        {"no arguments", {}},
        {"two arguments", {page, "song"}},
        {"five arguments", {page, "song", "1", "check", "more"}},
        {"Setup", {"Setup"}},
        {"setup and a word", {"setup", "x"}},
        {"a single other word", {page}},
        {"unknown font", {page, "times", "1"}},
        {"font names are case-sensitive", {page, "Song", "1", "check"}},
        {"unknown font, input missing", {missing, "times", "1"}},
    };
    for (const Case &c : cases)
        expect_banner(install.run(c.args), c.what);
}

TEST(Startup, SetupEndsWithStatusZero)
{
    Install install;
    // No font files are installed here, and setup must still succeed. Only the status is compared,
    // not the output.
    EXPECT_EQ(install.run({"setup"}).status, 0);
}

TEST(Startup, PageIsCheckedBeforeAnyFont)
{
    Install install;  /* no fonts at all */
    std::string missing = install.scratch.file("missing.tif");
    std::string text = install.scratch.file("notes.txt");
    write_file(text, "not a picture\n");
    TiffPage compressed;
    compressed.rows = 8;
    compressed.cols = 8;
    compressed.pixels.assign(8, 0);
    // A directory entry in TIFF order: tag 259 (Compression), type 3 (SHORT), count 1, value 5
    // (LZW).
    compressed.extra = {{259, 3, 1, 5}};
    std::string lzw = install.scratch.file("lzw.tif");
    ASSERT_TRUE(tiff_save(lzw, tiff_encode(compressed)));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // With no fonts installed, a run that looked for them first would report a missing font file
    // instead. The whole output is compared, so nothing may be printed ahead of the error either.
    const Case cases[] = {
        {{missing, "song", "1"}, "tiff file " + missing + " not found\n"},
        {{missing, "kai", "2", "check"}, "tiff file " + missing + " not found\n"},
        {{text, "hei", "1"}, "Error: Input is not a valid tiff file\n"},
        {{lzw, "fan", "1"}, "Error: Input tiff file is compressed\n"},
    };
    for (const Case &c : cases) {
        Outcome o = install.run(c.args);
        EXPECT_EQ(o.status, 255) << c.message;
        EXPECT_EQ(o.out, c.message);
    }
}

TEST(Startup, FontFilesAreLookedUpBesideTheProgram)
{
    Install install;
    std::string page = valid_page(install.scratch.file("page.tif"));
    // Neither luma24.symb nor the song library exists yet, and the message must name luma24.symb,
    // so that one is looked up first.
    Outcome o = install.run({page, "song", "1"});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "Error: Cannot find font file " + install.dir + "fonts/luma24.symb\n");

    install.add_font("luma24.symb");
    const std::pair<const char *, const char *> libraries[] = {
        {"kai", "luma24.alib"}, {"fangsong", "luma24.blib"}, {"song", "luma24.clib"},
        {"hei", "luma24.dlib"}, {"fan", "luma24.flib"},
    };
    // The libraries are never added, so with luma24.symb in place each font name must fail on its
    // own file, which shows the mapping from name to file.
    for (const auto &[font, library] : libraries) {
        o = install.run({page, font, "1"});
        EXPECT_EQ(o.status, 255) << font;
        EXPECT_EQ(o.out, "Error: Cannot find font file " + install.dir + "fonts/" + library + "\n");
    }
}

/* Once both font files open, the run announces itself; what follows belongs
 * to the later stages (empty font files stop them at once). */
TEST(Startup, InitializingMessageOnceTheFontsOpen)
{
    Install install;
    install.add_font("luma24.symb");
    install.add_font("luma24.dlib");
    std::string page = valid_page(install.scratch.file("page.tif"));
    TiffPage no_bits;
    no_bits.rows = 4;
    no_bits.cols = 8;
    no_bits.pixels.assign(4, 0x0F);
    // Leaves out tag 258 (BitsPerSample), for which TIFF gives a default of 1. The page must
    // therefore pass as bilevel: 8 columns are 1 byte a row, 4 bytes in all.
    no_bits.omit = {258};
    std::string bilevel = install.scratch.file("bilevel.tif");
    ASSERT_TRUE(tiff_save(bilevel, tiff_encode(no_bits)));

    // The first element spells out its type because the element type of the braced list is deduced
    // from it; the others are converted to it. The style "x" and the fourth word "Check" are there
    // to show that neither keeps the run from getting this far.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{page, "hei", "1"}, {page, "hei", "2", "check"},
          {page, "hei", "x", "Check"}, {bilevel, "hei", "1"}}) {
        Outcome o = install.run(args);
        EXPECT_EQ(o.out.substr(0, initializing.size()), initializing) << args[0] << o.out;
        // The search starts at 1 to step over the copy at position 0, so a hit would be a second
        // printing.
        EXPECT_EQ(o.out.find(initializing, 1), std::string::npos) << "printed once";
    }
}

TEST(Startup, BareOrRelativeProgramNameLooksInTheCurrentDirectory)
{
    Install install;
    std::string page = valid_page(install.scratch.file("page.tif"));
    // The directory part of the name as typed goes in front of "fonts/": nothing for "lumaocr",
    // "./" for "./lumaocr". Both are relative, so the files are found only from install.dir.
    Outcome bare = run_program({"lumaocr", page, "song", "1"}, install.dir);
    EXPECT_EQ(bare.out, "Error: Cannot find font file fonts/luma24.symb\n");
    Outcome relative = run_program({"./lumaocr", page, "song", "1"}, install.dir);
    EXPECT_EQ(relative.out, "Error: Cannot find font file ./fonts/luma24.symb\n");

    // The messages above show only the path that was built. With the fonts added, the bare name
    // must also open them through it.
    install.add_font("luma24.symb");
    install.add_font("luma24.clib");
    bare = run_program({"lumaocr", page, "song", "1"}, install.dir);
    EXPECT_EQ(bare.out.substr(0, initializing.size()), initializing);
}

TEST(Startup, LongProgramAndInputPaths)
{
    // Four names of 60 characters make 240 before the scratch path and "lumaocr" are counted,
    // while each single name stays short enough for a file system's limit on one component.
    Install install(long_name('p') + long_name('q') + long_name('r') + long_name('s'));
    ASSERT_GT(install.program.size(), 240u);
    // Two more names below the program directory add 120, so the input path passes 360 characters.
    std::string deep = install.dir + long_name('i') + long_name('j');
    std::filesystem::create_directories(deep);
    std::string page = valid_page(deep + "page.tif");
    std::string missing = deep + "missing.tif";
    ASSERT_GT(missing.size(), 360u);

    // One stage further with each run: the input is missing, then luma24.symb, then the fangsong
    // library, then nothing. The first three messages must carry the long path whole, so a path
    // cut short at any of these stages shows up.
    Outcome o = install.run({missing, "fangsong", "1"});
    EXPECT_EQ(o.out, "tiff file " + missing + " not found\n");
    o = install.run({page, "fangsong", "1"});
    EXPECT_EQ(o.out, "Error: Cannot find font file " + install.dir + "fonts/luma24.symb\n");
    install.add_font("luma24.symb");
    o = install.run({page, "fangsong", "1"});
    EXPECT_EQ(o.out, "Error: Cannot find font file " + install.dir + "fonts/luma24.blib\n");
    install.add_font("luma24.blib");
    o = install.run({page, "fangsong", "1"});
    EXPECT_EQ(o.out.substr(0, initializing.size()), initializing);
}
