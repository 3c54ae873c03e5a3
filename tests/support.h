/*
 * support - fixtures shared by the tests: running code or the built
 * programs with their standard output captured, scratch directories, and
 * glyphs drawn from text pictures.
 */
#ifndef LUMAOCR_TEST_SUPPORT_H
#define LUMAOCR_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

/* How a child process ended and what it printed on standard output. */
struct Outcome {
    int status;          /* exit status (0 ... 255), or -signal when killed */
    std::string out;     /* everything written to standard output */
};

/* Run body in a forked child with standard output captured; a body that
 * returns ends the child with status 0. */
Outcome run_child(const std::function<void()> &body);

/* Run a program (argv[0] is the path) with standard output captured, in
 * directory cwd when it is not empty.  With timeout_seconds > 0 a program
 * still running after that long is killed (status -SIGKILL). */
Outcome run_program(const std::vector<std::string> &argv, const std::string &cwd = "",
                    int timeout_seconds = 0);

/* Paths of the build tree: the lumaocr binary, its fonts/ directory, and a
 * tool built beside it (tools/NAME). */
std::string lumaocr_path();
std::string fonts_dir();
std::string tool_path(const std::string &name);
/* Modern Chinese prose (UTF-8) extracted by the build from Debian's
 * manpages-zh. */
std::string corpus_path();

/* A fresh, empty scratch directory under the system's temporary directory,
 * removed with its contents when the object goes. */
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

/* File contents as bytes ("" when absent), and writing bytes to a file. */
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

/* A glyph drawn as text, one string a row: '#' (or any non-space, non-'.')
 * is ink 1, '.' or ' ' is paper 0.  Returns a typed 2-D "unsigned char"
 * array of rows x cols (rows = picture.size() when rows is 0, cols = the
 * longest row when cols is 0), to be released with free2. */
unsigned char **draw_glyph(const std::vector<std::string> &picture, int rows = 0, int cols = 0);

/* A page file read as lumaocr reads it (tiffinfo, readtif, bit2arr2 or
 * byte2arr2, no other step): a typed 2-D "unsigned char" array of *rows x
 * *cols, to be released with free2; *bits gets the depth. */
unsigned char **read_page_array(const std::string &path, int *rows, int *cols, int *bits);

/* Ink count of a rows x cols 0/1 array. */
int ink_of(unsigned char **array, int rows, int cols);

/* Encoded TIFF bytes, for tests that break a written page on purpose: a
 * size-byte number at position in the file's byte order, read or stored,
 * and where the value field of the first directory's entry with tag lies
 * (0, and a test failure, when there is no such entry). */
unsigned int tiff_number_at(const std::vector<unsigned char> &bytes, size_t position, int size,
                            bool big_endian);
void tiff_put_number(std::vector<unsigned char> &bytes, size_t position, unsigned int value,
                     int size, bool big_endian);
size_t tiff_field_at(const std::vector<unsigned char> &bytes, unsigned int tag, bool big_endian);

#endif
