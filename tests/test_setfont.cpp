/* Font setup: libraries built from raw fonts in a scratch program
 * directory, their records, the messages, and what a failed or repeated
 * setup leaves behind. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

// Checks setfont from the outside: a test writes raw font files into a scratch fonts/ directory,
// runs setup in a child process, then compares exit status, console output and the resulting
// library files. Expected output is assembled from the message helpers in LETTERS order, so order
// and wording both matter. Glyph expectations start as text pictures, which are packed into
// records, turned into the raw column-by-column form for input, and unpacked again from the
// library. Record offsets assume that the leading records are copied unchanged and conversion
// begins right after them.
const int LEADING = 846;
// Record count of the largest font built here: 5260 - 846 = 4414 records follow the leading block
// and go through conversion.
const int FULL = 5260;
// Order matters: setup reports on the letters in this sequence, and the expected output is
// concatenated by walking this string.
const char *const LETTERS = "abcdf";

std::string raw_name(char letter) { return std::string("fonts/") + letter + "lib.24"; }
std::string library_name(char letter) { return std::string("fonts/luma24.") + letter + "lib"; }

// The texts in these helpers are compared character for character with the child's output, so the
// wording, "exits" included, has to match what setup prints.
std::string exits_message(const std::string &dir, char letter)
{
    return "\nFont " + dir + library_name(letter) +
           " exits,\nPlease delete it if you want to re-run setup\n\n";
}
std::string building_message(const std::string &dir, char letter)
{
    return "\nLUMAOCR is initializing " + dir + library_name(letter) +
           ", will take a few minutes ...\n\n";
}
// The letter f comes last, so its message has no "continue"; the other four announce that setup
// goes on to the next letter.
std::string not_found_message(const std::string &dir, char letter)
{
    return "\nFont " + dir + raw_name(letter) +
           (letter == 'f' ? " not found ...\n\n" : " not found, continue ...\n\n");
}
const std::string DONE = "\nDone!\n\n";

/* A program directory (ending in "/") with an empty fonts/ in it. */
struct ProgramDir {
    ScratchDir scratch;
    std::string dir;
    // A non-empty sub must end in "/", because names are appended to dir without a separator. It
    // may hold several levels, since create_directories makes the missing parents too.
    explicit ProgramDir(const std::string &sub = "")
    {
        dir = scratch.path + "/" + sub;
        std::filesystem::create_directories(dir + "fonts");
    }
    std::string path(const std::string &name) const { return dir + name; }
};

// Setup runs in a child because a failure ends the process with a status, which the tests then
// read from the Outcome together with the printed text.
Outcome run_setup(const std::string &dir)
{
    return run_child([&] { setfont(dir.c_str()); });
}

/* The leading block: bytes that no conversion would leave as they are. */
std::string leading_block()
{
    std::string bytes(LEADING * RECORD_BYTES, '\0');
    // The values repeat every 251 bytes, which is not a multiple of the record size, so
    // neighbouring records differ and a block copied at a shifted offset shows up. Byte 7, for
    // example, is 259 % 251 = 8.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (char)(i * 37 % 251);
    return bytes;
}

/* A 24 x 24 picture ('#' ink) packed row by row. */
std::string packed(const std::vector<std::string> &picture)
{
    unsigned char **glyph = draw_glyph(picture, 24, 24);
    unsigned char record[RECORD_BYTES];
    arr2pix(glyph, 24, 24, record);
    free2(glyph, 24, 24);
    // The length is passed explicitly because a packed record usually contains zero bytes, at
    // which a plain C string conversion would stop.
    return std::string((const char *)record, RECORD_BYTES);
}

/* The raw form of an upright picture: stored column by column. */
std::string raw_record(const std::vector<std::string> &upright)
{
    // Swapping row and column gives the raw order: ink at row 5, column 10 of the upright picture
    // lands at row 10, column 5. Pictures smaller than 24 x 24 are padded with blanks.
    std::vector<std::string> turned(24, std::string(24, '.'));
    for (int r = 0; r < 24 && r < (int)upright.size(); r++)
        for (int c = 0; c < 24 && c < (int)upright[r].size(); c++)
            turned[c][r] = upright[r][c];
    return packed(turned);
}

/* The 24 x 24 picture of a library record. */
std::vector<std::string> unpacked(const std::string &record)
{
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", 24, 24);
    bit2arr2((const unsigned char *)record.data(), 24, 24, glyph);
    std::vector<std::string> picture(24, std::string(24, '.'));
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 24; c++)
            if (glyph[r][c])
                picture[r][c] = '#';
    free2(glyph, 24, 24);
    return picture;
}

/* Byte strings compared with a short report: sizes and first difference. */
::testing::AssertionResult same_bytes(const std::string &got, const std::string &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    // If one string is a prefix of the other, the loop stops at the shorter length, and that
    // length is reported as the first difference.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                         << ", first difference at byte " << i;
}

// Record k starts at byte k * RECORD_BYTES. substr throws when that start lies past the end of the
// file, so callers assert the library size first.
std::string record_of(const std::string &file, int k)
{
    return file.substr((size_t)k * RECORD_BYTES, RECORD_BYTES);
}

/* Pictures: a full-square asymmetric glyph (only turned upright); the
 * stretch example, a box at columns 5-16 and rows 2-21 with ink in box
 * columns 0, 2, ..., 10 and 11; and that box stretched, every column doubled
 * across and the rows stretched from 20 to 24. */
std::vector<std::string> spanning()
{
    // Ink touches all four edges, so the ink box is already 24 x 24 and nothing is stretched. The
    // full first row and column look the same when rows and columns are swapped; the single pixels
    // at (5,10) and (17,3) are what reveal a glyph that was not turned.
    std::vector<std::string> p(24, "#.......................");
    p[0] = std::string(24, '#');
    p[5][10] = '#';
    p[17][3] = '#';
    p[23][23] = '#';
    return p;
}
// Box column 11 is inked besides the even ones so that the ink box stays 12 columns wide; with
// even columns alone it would end at column 10 and the doubling to 24 would not be exact.
bool boxed_column_inked(int box_column) { return box_column % 2 == 0 || box_column == 11; }
std::vector<std::string> boxed()
{
    std::vector<std::string> p(24, std::string(24, '.'));
    for (int r = 2; r <= 21; r++)
        for (int c = 5; c <= 16; c++)
            if (boxed_column_inked(c - 5))
                p[r][c] = '#';
    return p;
}
std::vector<std::string> boxed_stretched()
{
    std::string row;
    // Output columns 2n and 2n + 1 both come from box column n: columns 2 and 3 show blank column
    // 1, while 20 to 23 show the inked columns 10 and 11. The box rows are all alike, so
    // stretching them from 20 to 24 gives 24 equal rows.
    for (int c = 0; c < 24; c++)
        row += boxed_column_inked(c / 2) ? '#' : '.';
    return std::vector<std::string>(24, row);
}

const std::string ALL_INK(RECORD_BYTES, '\xFF');

/* A raw record whose first group (the leftmost column) is all ink. */
std::string stroke_record()
{
    std::string r(RECORD_BYTES, '\0');
    // Three bytes are 24 bits, one whole group. Turned upright, that is an ink box one column wide
    // and 24 rows high, which stretching across fills to ALL_INK.
    r[0] = r[1] = r[2] = '\xFF';
    return r;
}

TEST(Setfont, LeadingBlockAloneIsCopiedByteForByte)
{
    ProgramDir p;
    std::string raw = leading_block();
    write_file(p.path(raw_name('a')), raw);

    Outcome o = run_setup(p.dir);
    EXPECT_EQ(o.status, 0);
    // One raw font is enough: the missing ones are reported in turn and the run still ends with
    // DONE and status 0.
    EXPECT_EQ(o.out, building_message(p.dir, 'a') + not_found_message(p.dir, 'b') +
                         not_found_message(p.dir, 'c') + not_found_message(p.dir, 'd') +
                         not_found_message(p.dir, 'f') + DONE);
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('a'))), raw));
    // The library is built under a .tmp name, which must be gone once setup has finished.
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('a') + ".tmp")));
}

/* Only whole records count: 71 bytes more are dropped; 100 more are one
 * record, converted, and 28 dropped bytes. */
TEST(Setfont, TrailingPartialRecordIsIgnored)
{
    ProgramDir p;
    std::string raw = leading_block();
    // 71 bytes are one short of a record, so the library ends exactly after the leading block.
    write_file(p.path(raw_name('c')), raw + std::string(71, '\xFF'));
    write_file(p.path(raw_name('d')), raw + stroke_record() + std::string(28, '\x5A'));

    Outcome o = run_setup(p.dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('c'))), raw));
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('d'))), raw + ALL_INK));
}

TEST(Setfont, CharacterRecordsAreConvertedFrom846On)
{
    ProgramDir p;
    std::string raw = leading_block();
    const std::string span = raw_record(spanning());
    const std::string stroke = stroke_record();
    // Record 846 is even and gets the stroke, 847 the spanning glyph, and so on. Alternating two
    // glyphs with different results exposes a conversion that slips by one record.
    for (int k = LEADING; k < FULL; k++)
        raw += k % 2 ? span : stroke;
    write_file(p.path(raw_name('d')), raw);

    Outcome o = run_setup(p.dir);
    ASSERT_EQ(o.status, 0) << o.out;
    std::string library = read_file(p.path(library_name('d')));
    ASSERT_EQ(library.size(), (size_t)FULL * RECORD_BYTES);
    EXPECT_TRUE(same_bytes(library.substr(0, LEADING * RECORD_BYTES), leading_block()));
    const std::string upright = packed(spanning());
    // ASSERT stops at the first bad record, where EXPECT could print thousands of failures.
    for (int k = LEADING; k < FULL; k++)
        ASSERT_TRUE(same_bytes(record_of(library, k), k % 2 ? upright : ALL_INK)) << "record " << k;
}

TEST(Setfont, InkThresholdAndStretch)
{
    /* Three and four corners of a box of 18 rows by 12 columns. */
    std::vector<std::string> three(24, std::string(24, '.'));
    // The corners lie at rows 3 and 20 and columns 4 and 15. The copy below is taken before the
    // fourth corner is set, so the two glyphs differ in that one pixel, which decides whether a
    // glyph is converted.
    three[3][4] = three[3][15] = three[20][4] = '#';
    std::vector<std::string> four = three;
    four[20][15] = '#';
    std::vector<std::string> four_stretched(24, std::string(24, '.'));
    // Columns go from 12 to 24, so each corner becomes two pixels wide. Rows go from 18 to 24,
    // where only some rows repeat, and the expected result has the corner rows appearing once, at
    // 0 and 23.
    four_stretched[0] = four_stretched[23] = "##" + std::string(20, '.') + "##";

    ProgramDir p;
    std::string raw = leading_block() + raw_record(three) + raw_record(four) +
                      raw_record(boxed()) + raw_record(spanning());
    write_file(p.path(raw_name('f')), raw);

    Outcome o = run_setup(p.dir);
    ASSERT_EQ(o.status, 0) << o.out;
    std::string library = read_file(p.path(library_name('f')));
    ASSERT_EQ(library.size(), (size_t)(LEADING + 4) * RECORD_BYTES);
    /* Three ink pixels: kept as it was, still column by column. */
    EXPECT_TRUE(same_bytes(record_of(library, LEADING), raw_record(three)));
    EXPECT_EQ(unpacked(record_of(library, LEADING + 1)), four_stretched);
    EXPECT_EQ(unpacked(record_of(library, LEADING + 2)), boxed_stretched());
    EXPECT_EQ(unpacked(record_of(library, LEADING + 3)), spanning());
}

// Runs setup twice over all five fonts. Rebuilding would produce the same bytes, so the
// modification times are compared as well to show that the libraries were not written again.
TEST(Setfont, SecondSetupChangesNothing)
{
    ProgramDir p;
    std::string raw = leading_block() + raw_record(boxed());
    for (const char *l = LETTERS; *l; l++)
        write_file(p.path(raw_name(*l)), raw);
    Outcome first = run_setup(p.dir);
    ASSERT_EQ(first.status, 0);

    std::vector<std::string> before;
    std::vector<std::filesystem::file_time_type> times;
    for (const char *l = LETTERS; *l; l++) {
        before.push_back(read_file(p.path(library_name(*l))));
        times.push_back(std::filesystem::last_write_time(p.path(library_name(*l))));
    }

    Outcome second = run_setup(p.dir);
    EXPECT_EQ(second.status, 0);
    std::string want;
    for (const char *l = LETTERS; *l; l++)
        want += exits_message(p.dir, *l);
    EXPECT_EQ(second.out, want + DONE);
    // An index replaces the pointer here because before and times were filled in LETTERS order and
    // are matched by position.
    for (int i = 0; LETTERS[i]; i++) {
        EXPECT_TRUE(same_bytes(read_file(p.path(library_name(LETTERS[i]))), before[i]));
        EXPECT_EQ(std::filesystem::last_write_time(p.path(library_name(LETTERS[i]))), times[i]);
    }
    /* Only the raw fonts and the libraries are there. */
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.path("fonts")),
                            std::filesystem::directory_iterator()),
              10);
}

TEST(Setfont, NoRawFontsAtAll)
{
    ProgramDir p;
    Outcome o = run_setup(p.dir);
    EXPECT_EQ(o.status, 0);
    std::string want;
    for (const char *l = LETTERS; *l; l++)
        want += not_found_message(p.dir, *l);
    EXPECT_EQ(o.out, want + DONE);
    EXPECT_TRUE(std::filesystem::is_empty(p.path("fonts")));
}

TEST(Setfont, EmptyDirectoryMeansTheCurrentOne)
{
    ProgramDir p;
    write_file(p.path(raw_name('b')), leading_block());
    // The directory change belongs in the child, next to the call that depends on it. If it fails,
    // setfont is not called and the output comparison fails. Messages then carry bare relative
    // names such as fonts/blib.24.
    Outcome o = run_child([&] {
        if (chdir(p.dir.c_str()) == 0)
            setfont("");
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, not_found_message("", 'a') + building_message("", 'b') +
                         not_found_message("", 'c') + not_found_message("", 'd') +
                         not_found_message("", 'f') + DONE);
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('b'))), leading_block()));
}

// A null directory is reported as "(none)" and ends with status 0, without the per-letter messages
// or DONE; the empty string in the test above is a valid directory instead.
TEST(Setfont, NoDirectoryEndsWithoutBuilding)
{
    Outcome o = run_child([] { setfont(nullptr); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\nDirectory (none) not found\n\n");
}

TEST(Setfont, TooShortRawFontIsSkipped)
{
    ProgramDir p;
    std::string full = leading_block();
    // 845 whole records and 71 bytes: a single byte less than the leading block, the closest a
    // font can come without being accepted.
    std::string short_font = full.substr(0, (LEADING - 1) * RECORD_BYTES + 71);
    write_file(p.path(raw_name('a')), short_font);
    write_file(p.path(raw_name('b')), full);
    write_file(p.path(raw_name('f')), short_font);

    Outcome o = run_setup(p.dir);
    EXPECT_EQ(o.status, 0);
    // A short font gets no building message, and the letters after it are still handled. As with
    // missing fonts, the text for f lacks "continue".
    EXPECT_EQ(o.out, "\nFont " + p.dir + raw_name('a') + " is too short, continue ...\n\n" +
                         building_message(p.dir, 'b') + not_found_message(p.dir, 'c') +
                         not_found_message(p.dir, 'd') + "\nFont " + p.dir + raw_name('f') +
                         " is too short ...\n\n" + DONE);
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('a'))));
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('f'))));
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('b'))), full));
}

/* The library cannot be created: status -1, the message, no partial
 * library, and the libraries already there untouched. */
TEST(Setfont, CannotCreateLeavesNoPartialLibrary)
{
    ProgramDir p;
    std::string raw = leading_block() + raw_record(boxed());
    write_file(p.path(raw_name('a')), raw);
    write_file(p.path(raw_name('b')), raw);
    // The content is no real library, which shows that the existence of the file is enough for
    // setup to leave it alone.
    write_file(p.path(library_name('a')), "built before");
    /* A directory in the way of the temporary file makes creating it fail
     * even for root, whom directory permissions do not stop. */
    std::filesystem::create_directory(p.path(library_name('b') + ".tmp"));

    Outcome o = run_setup(p.dir);
    // An exit status keeps only the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(o.status, 255);
    // The run stops at b: no building message for it, nothing about c, d and f, and no DONE.
    EXPECT_EQ(o.out, exits_message(p.dir, 'a') + "\nCannot create font file in " + p.dir +
                         "fonts directory, exit\n\n");
    EXPECT_EQ(read_file(p.path(library_name('a'))), "built before");
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('b'))));
}

TEST(Setfont, UnwritableFontsDirectory)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "directory permissions do not stop root";
    ProgramDir p;
    write_file(p.path(raw_name('a')), leading_block());
    chmod(p.path("fonts").c_str(), 0555);

    Outcome o = run_setup(p.dir);
    // Write permission is restored as soon as the child is done, since entries of a directory
    // without it cannot be removed by an ordinary user.
    chmod(p.path("fonts").c_str(), 0755);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "\nCannot create font file in " + p.dir + "fonts directory, exit\n\n");
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('a'))));
}

TEST(Setfont, LeftoverTemporaryFileIsReplaced)
{
    ProgramDir p;
    write_file(p.path(raw_name('a')), leading_block());
    // The leftover is longer than the 846 * 72 = 60912 bytes being written, so reusing it without
    // truncation would leave a tail of x in the library.
    write_file(p.path(library_name('a') + ".tmp"), std::string(100000, 'x'));

    Outcome o = run_setup(p.dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(same_bytes(read_file(p.path(library_name('a'))), leading_block()));
    EXPECT_FALSE(std::filesystem::exists(p.path(library_name('a') + ".tmp")));
}

TEST(Setfont, AnyDirectoryPathWorks)
{
    // The first path is full of characters a shell would interpret, so it breaks if setup ever
    // passes it through a command line. The second adds 242 characters to probe path length, while
    // each component stays under the usual limit of 255.
    const std::vector<std::string> subs = {
        "dir with spaces/it's \"quoted\" $HOME;`true`&|/",
        std::string(120, 'd') + "/" + std::string(120, 'e') + "/",
    };
    for (const std::string &sub : subs) {
        ProgramDir p(sub);
        std::string raw = leading_block() + raw_record(boxed());
        write_file(p.path(raw_name('c')), raw);
        Outcome first = run_setup(p.dir);
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(first.out, not_found_message(p.dir, 'a') + not_found_message(p.dir, 'b') +
                                 building_message(p.dir, 'c') + not_found_message(p.dir, 'd') +
                                 not_found_message(p.dir, 'f') + DONE);
        std::string library = read_file(p.path(library_name('c')));
        ASSERT_EQ(library.size(), raw.size());
        EXPECT_EQ(unpacked(record_of(library, LEADING)), boxed_stretched());

        // The second run has to find the library under the same unusual path, so that c now gives
        // the exits message instead of being built again.
        Outcome second = run_setup(p.dir);
        EXPECT_EQ(second.out, not_found_message(p.dir, 'a') + not_found_message(p.dir, 'b') +
                                  exits_message(p.dir, 'c') + not_found_message(p.dir, 'd') +
                                  not_found_message(p.dir, 'f') + DONE);
    }
}

}  // namespace
