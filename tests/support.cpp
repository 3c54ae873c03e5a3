/*
 * Runs code or whole programs in forked children whose standard output comes back through a pipe,
 * and gives tests scratch files, glyph arrays and byte-level access to TIFF data. Both runners
 * empty the pipe before they wait for the child, because a child with more output than the pipe
 * holds would block in its write and never end. The TIFF helpers build on one another:
 * tiff_field_at searches with tiff_number_at and returns a position where tiff_put_number can
 * store.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scan.h"

namespace {

/* Read a pipe to its end. */
std::string drain(int fd)
{
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, (size_t)n);
    close(fd);
    return out;
}

/* Read a child's pipe to its end, killing the child once the deadline has
 * passed (the pipe then ends as the child dies). */
std::string drain_until(int fd, pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    std::string out;
    char buffer[4096];
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd watch = {fd, POLLIN, 0};
        // A negative timeout makes poll wait for ever, so an overrun deadline is raised to 0.
        // After the kill that endless wait is wanted, as only the end of the pipe remains to come.
        int ready = poll(&watch, 1, killed ? -1 : (int)std::max<long long>(left.count(), 0));
        if (ready < 0 && errno == EINTR)
            continue;
        // Time ran out. The loop goes on after the kill, so output already in the pipe is still
        // collected.
        if (ready == 0) {
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, (size_t)n);
    }
    close(fd);
    return out;
}

/* Wait for a child, killing it once the deadline has passed. */
int wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    int status = 0;
    // The end of the pipe does not prove that the child has exited, since it may close its output
    // and run on. Hence the check every 10 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child and fills in the status that is returned.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

// Exit status 3 gives 3 and death by SIGKILL gives -9; -1000 lies outside both ranges.
int decode_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1000;
}

}  // namespace

Outcome run_child(const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    // Text still buffered at the fork would be copied into the child and turn up in the captured
    // output.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        body();
        // _exit does not flush stdio, so the body's buffered output is pushed out first. It also
        // skips the exit handlers inherited from the test process.
        fflush(stdout);
        _exit(0);
    }
    // While the parent holds a write end, its own read never reaches the end of the pipe.
    close(fds[1]);
    std::string out = drain(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {decode_status(status), out};
}

Outcome run_program(const std::vector<std::string> &argv, const std::string &cwd,
                    int timeout_seconds)
{
    // Taken before the fork, so that reading the output and waiting for the exit share one time
    // limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        // A program that reads standard input gets end of file at once.
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // Returns only on failure, which then shows as status 127. A relative path is resolved
        // after the chdir above, and PATH is not searched.
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (timeout_seconds > 0) {
        std::string out = drain_until(fds[0], pid, deadline);
        return {decode_status(wait_until(pid, deadline)), out};
    }
    std::string out = drain(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {decode_status(status), out};
}

std::string lumaocr_path() { return std::string(LUMAOCR_BUILD_DIR) + "/lumaocr"; }
std::string fonts_dir() { return std::string(LUMAOCR_BUILD_DIR) + "/fonts"; }
std::string tool_path(const std::string &name)
{
    return std::string(LUMAOCR_BUILD_DIR) + "/tools/" + name;
}

std::string corpus_path() { return std::string(LUMAOCR_BUILD_DIR) + "/corpus.txt"; }

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaocr-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        abort();
    path = name.data();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights away from the directory, and removal needs them.
    // Errors go to a variable because a destructor must not throw.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

unsigned char **draw_glyph(const std::vector<std::string> &picture, int rows, int cols)
{
    if (rows == 0)
        rows = (int)picture.size();
    if (cols == 0)
        for (const std::string &line : picture)
            cols = std::max(cols, (int)line.size());
    unsigned char **glyph = (unsigned char **)malloc2("unsigned char", rows, cols);
    // Cells outside the picture keep the 0 from malloc2, and a picture larger than the array is
    // cropped. For example, "##" over "#" gives 2 x 2 with [1][1] at 0.
    for (int r = 0; r < rows && r < (int)picture.size(); r++)
        for (int c = 0; c < cols && c < (int)picture[r].size(); c++)
            glyph[r][c] = picture[r][c] != '.' && picture[r][c] != ' ';
    return glyph;
}

unsigned char **read_page_array(const std::string &path, int *rows, int *cols, int *bits)
{
    *bits = 1;
    tiffinfo(path.c_str(), rows, cols, bits);
    // The cast comes first so that the product is formed in size_t, not int.
    std::vector<unsigned char> raw((size_t)*rows * *cols * *bits);
    readtif(path.c_str(), raw.data());
    unsigned char **array = (unsigned char **)malloc2("unsigned char", *rows, *cols);
    if (*bits == 1)
        bit2arr2(raw.data(), *rows, *cols, array);
    else
        byte2arr2(raw.data(), *rows, *cols, array);
    return array;
}

int ink_of(unsigned char **array, int rows, int cols)
{
    int ink = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            ink += array[r][c] == 1;
    return ink;
}

unsigned int tiff_number_at(const std::vector<unsigned char> &bytes, size_t position, int size,
                            bool big_endian)
{
    unsigned int value = 0;
    // Bytes 1, 2 read as 258 in big-endian order and 513 in little-endian. The size may be at most
    // 4, to keep shifts below 32.
    for (int i = 0; i < size; i++)
        value |= (unsigned int)bytes[position + i] << (big_endian ? 8 * (size - 1 - i) : 8 * i);
    return value;
}

void tiff_put_number(std::vector<unsigned char> &bytes, size_t position, unsigned int value,
                     int size, bool big_endian)
{
    for (int i = 0; i < size; i++)
        bytes[position + i] = (unsigned char)(value >> (big_endian ? 8 * (size - 1 - i) : 8 * i));
}

size_t tiff_field_at(const std::vector<unsigned char> &bytes, unsigned int tag, bool big_endian)
{
    size_t directory = tiff_number_at(bytes, 4, 4, big_endian);
    unsigned int entries = tiff_number_at(bytes, directory, 2, big_endian);
    for (unsigned int i = 0; i < entries; i++) {
        // A directory is a 2-byte count followed by 12-byte entries, with the value field 8 bytes
        // into each. With the directory at 8, entry 1 starts at 22 and its value field at 30.
        size_t entry = directory + 2 + 12 * i;
        if (tiff_number_at(bytes, entry, 2, big_endian) == tag)
            return entry + 8;
    }
    ADD_FAILURE() << "no entry " << tag;
    return 0;
}
