/*
 * read_time - where lumaocr-read's time goes on a page: the CPU seconds
 * of every stage of read_page, per 1000 characters, and the segments the
 * classifier read.
 *
 *   read_time [--no-context] [--pages N] PAGE|DIR...
 *
 * A PAGE is an image file (its first page is read).  A DIR is bench/read's
 * page directory (build/bench-read): its pages pNNN.tif, .png or .jpg in
 * order, the first N with --pages (14 are bench/read --quick's).  A page
 * with a recipe beside it (pNNN.recipe, bench/read's) is told its
 * direction as bench/read tells lumaocr-read; other pages are decided.
 * Characters are those of the page's truth (PAGE.txt, whitespace left
 * out) where there is one, else those read.
 *
 * Prints one row a page and a total: characters, the seconds of loading
 * the models (once a process: lumaocr-read loads them for every page
 * bench/read gives it), then of each stage (ReadTimes: page preparation,
 * quarter turn, layout, cuts, classification, search) per 1000
 * characters, their sum with the load, and the segments classified per
 * character.  Seconds are the thread's CPU time, so a busy machine
 * changes them less than wall time.  Run it on an idle machine for
 * figures to compare.
 */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "read.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* bench/read's pages in DIR, in order. */
std::vector<std::string> bench_pages(const std::string &dir)
{
    std::vector<std::string> pages;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return pages;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        if (name.size() == 8 && name[0] == 'p' && dot == 4) {
            std::string ext = name.substr(dot);
            if (ext == ".tif" || ext == ".png" || ext == ".jpg")
                pages.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    std::sort(pages.begin(), pages.end());
    return pages;
}

/* Characters of UTF-8 text, whitespace left out. */
long characters(const std::string &text)
{
    long n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 && c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f';
    return n;
}

struct Row {
    long chars = 0;
    ReadTimes t;
};

void print_row(const char *name, const Row &r, double load, int pages)
{
    double k = r.chars > 0 ? 1000.0 / (double)r.chars : 0;
    double sum = r.t.page + r.t.turn + r.t.layout + r.t.cuts + r.t.classify + r.t.search;
    printf("| %s | %ld | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f |\n", name,
           r.chars, load * pages * k, r.t.page * k, r.t.turn * k, r.t.layout * k, r.t.cuts * k,
           r.t.classify * k, r.t.search * k, (sum + load * pages) * k,
           r.chars > 0 ? (double)r.t.classified / (double)r.chars : 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    bool context = true;
    int limit = -1;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--no-context") {
            context = false;
        } else if (a == "--pages" && i + 1 < argc) {
            limit = atoi(argv[++i]);
        } else if (a.rfind("--", 0) == 0) {
            fprintf(stderr, "usage: read_time [--no-context] [--pages N] PAGE|DIR...\n");
            return 2;
        } else if (is_directory(a)) {
            std::vector<std::string> found = bench_pages(a);
            if (limit >= 0 && (int)found.size() > limit)
                found.resize((size_t)limit);
            pages.insert(pages.end(), found.begin(), found.end());
        } else {
            pages.push_back(a);
        }
    }
    setMsgSeverity(L_SEVERITY_NONE);
    /* The heap kept as lumaocr-read keeps it (whole-page images reuse the
     * memory of the ones before), or every page pays for faulting its
     * images in anew. */
    reader_heap(1);
    if (pages.empty()) {
        fprintf(stderr, "read_time: no pages\n");
        return 2;
    }

    /* The models the build made, loaded as lumaocr-read loads them. */
    std::string build = LUMAOCR_BUILD_DIR;
    double started = thread_seconds();
    ClassifyModel model;
    std::string error;
    if (!classify_load((build + "/classify/classify.model").c_str(), &model, &error)) {
        fprintf(stderr, "read_time: %s\n", error.c_str());
        return 1;
    }
    CharModel lm;
    if (context && !char_model_load(build + "/models/lm.bin", lm, error)) {
        fprintf(stderr, "read_time: %s\n", error.c_str());
        return 1;
    }
    double load = thread_seconds() - started;

    printf("| page | chars | load | page | turn | layout | cuts | classify | search | all | "
           "segments a char |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Row total;
    for (const std::string &path : pages) {
        PageError why;
        PIX *image = page_read(path.c_str(), 0, &why);
        if (!image) {
            fprintf(stderr, "read_time: %s cannot be read\n", path.c_str());
            return 1;
        }
        ReadOptions options;
        options.language = context ? &lm : nullptr;
        options.times = true;
        std::string recipe = slurp(path.substr(0, path.rfind('.')) + ".recipe");
        if (recipe.find("--style 1") != std::string::npos)
            options.direction = DirectionHint::horizontal;
        else if (recipe.find("--style 2") != std::string::npos)
            options.direction = DirectionHint::vertical;
        PageReading r = read_page(image, model, options);
        pixDestroy(&image);
        std::string truth = slurp(path + ".txt");
        Row row;
        row.chars = characters(truth.empty() ? r.text : truth);
        row.t = r.times;
        std::string name = path.substr(path.rfind('/') + 1);
        print_row(name.c_str(), row, load, 1);
        fflush(stdout);
        total.chars += row.chars;
        total.t.page += r.times.page;
        total.t.turn += r.times.turn;
        total.t.layout += r.times.layout;
        total.t.cuts += r.times.cuts;
        total.t.classify += r.times.classify;
        total.t.search += r.times.search;
        total.t.classified += r.times.classified;
    }
    print_row("all", total, load, (int)pages.size());
    if (context)
        char_model_free(lm);
    return 0;
}
