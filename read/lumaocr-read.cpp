/*
 * lumaocr-read - any page of printed Chinese to text.
 *
 *   lumaocr-read [--horizontal | --vertical] [--dpi N] [--txt] [--gb] [--hz] [--tsv]
 *                [--show OUT.png] [--jobs N] [--explain] [--model FILE]
 *                [--lm FILE | --no-context] FILE...
 *
 *   --horizontal    the text runs in lines, left to right
 *   --vertical      the text runs in columns, right to left
 *                   (by default each page's direction is decided)
 *   --dpi N         render PDF pages at N pixels an inch (300)
 *   --txt           write FILE.txt beside each input instead of standard output
 *   --gb, --hz      write FILE.gb and FILE.hz as lumaocr writes them
 *   --tsv           write FILE.tsv: a row a character, its box and confidence
 *   --show OUT.png  draw what was read where (OUT-N.png for several pages)
 *   --jobs N        read N pages at once
 *   --explain       say on standard error what was found on each page
 *   --model FILE    the classifier model (default: classify.model beside
 *                   the program, else ../share/lumaocr/ from it)
 *   --lm FILE       the character language model (default: lm.bin, found
 *                   as the classifier model is)
 *   --no-context    read every character by its shape alone, without the
 *                   language model
 *
 * FILE is a PDF (every page rendered by Poppler) or any image Leptonica
 * reads (TIFF of any compression, PNG, JPEG, PNM, BMP, GIF, WebP; 1-bit,
 * grey or colour; every page of a multi-page TIFF).  The text goes to
 * standard output as UTF-8: text lines ended by a line feed, an empty line
 * before each paragraph but a page's first, and a form feed between pages
 * (also between the inputs).  A page turned by a quarter or a half turn
 * is read upright.
 *
 * Every page is read by read_page (readlib/reader.cpp) and written by the
 * output stage (readlib/output.cpp); this program adds the files, the
 * pages of each, the jobs that read them and what is said about them.
 *
 * Pages are handed out in input order to the jobs, each reading one page
 * at a time, and their results taken back in that order: the output is
 * the same whatever the number of jobs.  Files beside the inputs are
 * written under a temporary name and renamed when the input's last page
 * is written.
 *
 * An input that cannot be read (missing, no image, locked, a page whose
 * header says it is larger than 30,000 pixels a side) gets one line on
 * standard error naming it and saying why, and the other inputs are still
 * read; a page of several that cannot be read is an empty page of the
 * output, named with its number.  The exit status is then 1.  A page
 * without text is an empty page of the output, not a failure.  A bad
 * option or a model that cannot be loaded ends the run at once with one
 * line and status 255.  Lines read as garbage are left out of a page
 * (read_page), and a page read with little confidence is said to read
 * poorly (DOUBTFUL): one line each on standard error, status unchanged.
 */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <leptonica/allheaders.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "read.h"

namespace {

const char USAGE[] =
    "usage: lumaocr-read [--horizontal | --vertical] [--dpi N] [--txt] [--gb] [--hz] [--tsv] "
    "[--show OUT.png] [--jobs N] [--explain] [--model FILE] [--lm FILE | --no-context] FILE...";

/* Resolutions a PDF may be rendered at, and the most jobs. */
const int DPI_LOW = 50, DPI_HIGH = 1200;
const int JOBS_HIGH = 64;

/* Pages a job may read ahead of the page being written, per job: the
 * results wait in memory (text and boxes, not images). */
const int AHEAD = 4;

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("lumaocr-read: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(255);
}

struct Options {
    DirectionHint direction = DirectionHint::decide;
    bool explain = false, txt = false, gb = false, hz = false, tsv = false;
    bool context = true;
    int dpi = PDF_DPI, jobs = 1;
    std::string model, lm, show;
    std::vector<const char *> inputs;
};

int number_option(int argc, char **argv, int *i, int low, int high)
{
    if (*i + 1 >= argc)
        fail("%s wants a number", argv[*i]);
    const char *text = argv[++*i];
    char *end;
    long n = strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || n < low || n > high)
        fail("%s wants a number from %d to %d, not %s", argv[*i - 1], low, high, text);
    return (int)n;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--horizontal") {
            o.direction = DirectionHint::horizontal;
        } else if (a == "--vertical") {
            o.direction = DirectionHint::vertical;
        } else if (a == "--explain") {
            o.explain = true;
        } else if (a == "--txt") {
            o.txt = true;
        } else if (a == "--gb") {
            o.gb = true;
        } else if (a == "--hz") {
            o.hz = true;
        } else if (a == "--tsv") {
            o.tsv = true;
        } else if (a == "--no-context") {
            o.context = false;
        } else if (a == "--dpi") {
            o.dpi = number_option(argc, argv, &i, DPI_LOW, DPI_HIGH);
        } else if (a == "--jobs") {
            o.jobs = number_option(argc, argv, &i, 1, JOBS_HIGH);
        } else if (a == "--show" || a == "--model" || a == "--lm") {
            if (i + 1 >= argc)
                fail("%s wants a file", argv[i]);
            (a == "--show" ? o.show : a == "--model" ? o.model : o.lm) = argv[++i];
        } else if (a == "--") {
            for (i++; i < argc; i++)
                o.inputs.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option %s (%s)", argv[i], USAGE);
        } else {
            o.inputs.push_back(argv[i]);
        }
    }
    if (o.inputs.empty())
        fail("no file to read (%s)", USAGE);
    return o;
}

/* Why a file or one of its pages could not be read, for its one line. */
std::string reason(PageError error, int saved_errno, bool pdf, int dpi)
{
    if (!pdf)
        return page_error_reason(error, saved_errno);
    switch (error) {
    case PAGE_NOT_AN_IMAGE: return "a damaged PDF, or one without pages";
    case PAGE_LOCKED: return "a PDF locked by a password";
    case PAGE_TOO_LARGE:
        return "at " + std::to_string(dpi) + " dpi it would be larger than the limit of " +
               std::to_string(PAGE_MAX_SIDE) + " pixels a side (or " +
               std::to_string((long)(PAGE_MAX_PIXELS / 1e6)) + " million pixels); not read";
    case PAGE_CANNOT_OPEN:
    case PAGE_NO_GREY: return page_error_reason(error, saved_errno);
    default: return "cannot be rendered";
    }
}

const char *direction_name(Direction d)
{
    return d == Direction::vertical ? "vertical (columns right to left)"
                                    : "horizontal (lines left to right)";
}

/* The name of an input's page in messages. */
std::string page_name(const char *path, int index, int pages)
{
    if (pages <= 1)
        return path;
    return std::string(path) + ", page " + std::to_string(index + 1) + " of " +
           std::to_string(pages);
}

/* A page whose characters the reader is this sure of on average, or
 * less, is said to read poorly.  On bench/read's pages those that read
 * right (CER under 10 %) are at 0.85 or more; 0.76 and below read 27 to
 * 125 % wrong. */
const double DOUBTFUL = 0.8;

/* The mean confidence of the characters read on a page; 1 when none. */
double mean_confidence(const PageReading &r)
{
    double sum = 0;
    size_t n = 0;
    for (const ReadLine &l : r.lines) {
        for (double c : l.text.confidence)
            sum += c;
        n += l.text.confidence.size();
    }
    return n ? sum / (double)n : 1;
}

void explain(const std::string &name, const PageReading &r)
{
    const PageMeasures &m = r.prepared.page;
    fprintf(stderr, "lumaocr-read: %s", name.c_str());
    if (m.depth == 32)
        fprintf(stderr, ": %d x %d, colour\n", m.width, m.height);
    else
        fprintf(stderr, ": %d x %d, %d bit%s\n", m.width, m.height, m.depth,
                m.depth == 1 ? "" : "s");
    if (r.error == PAGE_EMPTY) {
        fprintf(stderr, "  an empty page (one grey level)\n");
        return;
    }
    if (r.error != PAGE_OK && r.lines.empty() && m.text_size == 0) {
        fprintf(stderr, "  no text found\n");
        return;
    }
    /* A page halved first was measured halved. */
    int halved = r.prepared.halved_width > 0 ? 2 : 1;
    fprintf(stderr, "  text %d px high; skew %.2f degrees (confidence %.1f), %s; scale %.3f%s\n",
            halved * m.text_size, m.skew, m.confidence,
            m.turned ? "turned upright" : "left as it is", r.prepared.scale / halved,
            halved > 1 ? " (halved first)" : "");
    const PageCleaning &c = r.prepared.cleaning;
    fprintf(stderr, "  removed: %d specks (smaller than %d px both ways), %d dark bands along "
            "an edge, %d blobs or pictures; %d components left out of the text (specks, "
            "rules, pictures)\n",
            c.specks, c.speck_limit, c.borders, c.blobs, r.left_out);
    if (m.lone > 0)
        fprintf(stderr, "  %d lone pixels painted out before scaling; %d clusters of them kept "
                "as full stops\n", m.lone, r.prepared.marks);
    const double *t = r.turn_confidence;
    if (t[1] == 0 && t[2] == 0 && t[3] == 0)
        fprintf(stderr, "  turned 0 degrees clockwise to read it (mean confidence as it came %.2f: "
                "no other turn tried)\n", t[0]);
    else
        fprintf(stderr, "  turned %d degrees clockwise to read it (mean confidence as it came %.2f, "
                "after a quarter turn %.2f, a half turn %.2f, three quarters %.2f)\n",
                90 * r.transform.turn, t[0], t[1], t[2], t[3]);
    size_t characters = 0;
    for (const ReadLine &l : r.lines)
        characters += l.text.confidence.size();
    fprintf(stderr, "  %s, characters %d px; %d blocks, %zu lines, %zu characters "
            "(mean confidence %.2f)\n",
            direction_name(r.direction), r.size, r.blocks, r.lines.size(), characters,
            mean_confidence(r));
    if (r.hopeless_lines > 0)
        fprintf(stderr, "  left out: %d lines read as garbage (%d characters: a mean "
                "confidence far below readable text's, or more characters than the line "
                "holds)\n", r.hopeless_lines, r.hopeless_characters);
}

/* The files written beside an input while its pages are read. */
struct Beside {
    OutputFile txt, gb, hz, tsv;
    int outside = 0;           /* characters GB 2312 lacks */
};

struct Input {
    const char *path;
    PdfFile pdf;               /* when it is a PDF */
    int pages = 0;
    std::string error;         /* why it cannot be read at all */
    Beside files;
};

/* A page to read (page -1: an input that cannot be read, for its line in
 * order), and what came of it. */
struct Task {
    int input, page;
    int number;                /* the page's number in the run, from 1 */
};
struct Result {
    bool done = false;
    std::string error;         /* why the page could not be read */
    std::string show_error;    /* why its picture could not be written */
    PageReading reading;
};

/* OUT.png for one page, OUT-N.png (before the extension) for several. */
std::string show_name(const std::string &show, int number, int total)
{
    if (total <= 1)
        return show;
    size_t dot = show.rfind('.'), slash = show.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = show.size();
    return show.substr(0, dot) + "-" + std::to_string(number) + show.substr(dot);
}

/* The progress line on a terminal: pages done, pages a second, time left. */
struct Progress {
    bool on = false;
    int total = 0;
    timespec start{};
    void clear() const
    {
        if (on)
            fputs("\r\033[K", stderr);
    }
    void show(int done) const
    {
        if (!on)
            return;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double seconds = (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        double rate = seconds > 0 ? done / seconds : 0;
        long left = rate > 0 ? (long)((total - done) / rate + 0.5) : 0;
        fprintf(stderr, "\r\033[Klumaocr-read: %d of %d pages, %.2f pages a second, "
                "%ld:%02ld left", done, total, rate, left / 60, left % 60);
        fflush(stderr);
    }
};

/* One line on standard error (below the progress line). */
__attribute__((format(printf, 2, 3))) void say(const Progress &progress, const char *format, ...)
{
    progress.clear();
    va_list args;
    va_start(args, format);
    fputs("lumaocr-read: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

/* Reads the task's page (on a job's thread). */
void read_task(const Task &task, Input &in, const Options &o, const ClassifyModel &model,
               const ReadOptions &options, int total, Result &r)
{
    if (task.page < 0)
        return;
    PageError why = PAGE_OK;
    errno = 0;
    PIX *image = in.pdf ? pdf_page_read(in.pdf.get(), task.page, o.dpi, &why)
                        : page_read(in.path, task.page, &why);
    if (!image) {
        r.error = reason(why, errno, (bool)in.pdf, o.dpi);
        return;
    }
    r.reading = read_page(image, model, options);
    pixDestroy(&image);
    if (r.reading.error == PAGE_NO_GREY) {
        r.error = reason(r.reading.error, 0, (bool)in.pdf, o.dpi);
        return;
    }
    if (!o.show.empty()) {
        std::string path = show_name(o.show, task.number, total), error;
        PixImage picture = show_reading(r.reading);
        l_uint8 *bytes = nullptr;
        size_t size = 0;
        if (!picture || pixWriteMem(&bytes, &size, picture.get(), IFF_PNG) != 0)
            r.show_error = path + ": cannot draw the page";
        else if (!output_whole(path, std::string((const char *)bytes, size), &error))
            r.show_error = error;
        lept_free(bytes);
    }
    r.reading.page.reset();
}

void append(OutputFile &f, const std::string &bytes)
{
    if (f.file)
        fwrite(bytes.data(), 1, bytes.size(), f.file);
}

/* Opens the files asked for beside an input, as its first page is
 * written. */
void open_beside(const Options &o, Input &in, const Progress &progress, int *failed)
{
    Beside &b = in.files;
    std::string path = in.path, error;
    for (auto [wanted, file, suffix] : {std::make_tuple(o.txt, &b.txt, ".txt"),
                                        std::make_tuple(o.gb, &b.gb, ".gb"),
                                        std::make_tuple(o.hz, &b.hz, ".hz"),
                                        std::make_tuple(o.tsv, &b.tsv, ".tsv")})
        if (wanted && !output_open(file, path + suffix, &error)) {
            say(progress, "%s", error.c_str());
            ++*failed;
        }
    append(b.tsv, TSV_HEADER);
}

/* Renames them into place after its last page. */
void close_beside(Input &in, const Progress &progress, int *failed)
{
    Beside &b = in.files;
    std::string error;
    for (OutputFile *f : {&b.txt, &b.gb, &b.hz, &b.tsv})
        if (f->file && !output_commit(f, &error)) {
            say(progress, "%s", error.c_str());
            ++*failed;
        }
    if (b.outside > 0)
        say(progress, "%s: %d character%s outside GB 2312, written as the ideographic space",
            in.path, b.outside, b.outside == 1 ? "" : "s");
}

/* Writes a page's result in its place in the output (on the main
 * thread, in input order). */
void write_result(const Options &o, const Task &task, Input &in, Result &r,
                  const Progress &progress, bool *first, int *failed)
{
    if (task.page < 0) {
        say(progress, "%s: %s", in.path, in.error.c_str());
        ++*failed;
        return;
    }
    Beside &b = in.files;
    if (task.page == 0)
        open_beside(o, in, progress, failed);
    if (!o.txt) {
        if (!*first)
            fputc('\f', stdout);
        *first = false;
    }
    if (task.page > 0)
        for (OutputFile *f : {&b.txt, &b.gb, &b.hz})
            append(*f, "\f");

    std::string name = page_name(in.path, task.page, in.pages);
    if (!r.error.empty()) {
        say(progress, "%s: %s", name.c_str(), r.error.c_str());
        ++*failed;
    } else {
        const std::string &text = r.reading.text;
        if (o.txt)
            append(b.txt, text);
        else
            fputs(text.c_str(), stdout);
        if (o.gb || o.hz) {
            int outside = 0;
            std::string gb = gb_text(text, &outside);
            b.outside += outside;
            append(b.gb, gb);
            if (o.hz)
                append(b.hz, hz_text(gb));
        }
        append(b.tsv, tsv_rows(r.reading, task.page + 1));
        const PageReading &p = r.reading;
        if (p.hopeless_lines > 0)
            say(progress, "%s: %d line%s left out: %s as garbage (%d characters)", name.c_str(),
                p.hopeless_lines, p.hopeless_lines == 1 ? "" : "s",
                p.hopeless_lines == 1 ? "it reads" : "they read", p.hopeless_characters);
        double doubt = mean_confidence(p);
        if (!p.lines.empty() && doubt < DOUBTFUL)
            say(progress, "%s: reads poorly (mean confidence %.2f, readable text %.2f or more): "
                "much of its text is likely wrong", name.c_str(), doubt, DOUBTFUL);
        if (o.explain) {
            progress.clear();
            explain(name, r.reading);
        }
    }
    if (!r.show_error.empty()) {
        say(progress, "%s", r.show_error.c_str());
        ++*failed;
    }
    fflush(stdout);
    if (task.page == in.pages - 1)
        close_beside(in, progress, failed);
}

}  // namespace

int main(int argc, char **argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    Options o = parse_options(argc, argv);
    reader_heap(o.jobs);

    /* The models, once. */
    if (o.model.empty())
        o.model = model_path("classify.model");
    if (o.lm.empty())
        o.lm = model_path("lm.bin");
    ClassifyModel model;
    CharModel lm;
    std::string error;
    if (!classify_load(o.model.c_str(), &model, &error))
        fail("%s", error.c_str());
    if (o.context && !char_model_load(o.lm, lm, error))
        fail("%s", error.c_str());
    ReadOptions options;
    options.direction = o.direction;
    options.language = o.context ? &lm : nullptr;
    options.keep_page = !o.show.empty();

    /* The inputs and their pages, in order; an input that cannot be read
     * keeps its place for its line. */
    std::vector<Input> inputs(o.inputs.size());
    std::vector<Task> tasks;
    int total = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        Input &in = inputs[i];
        in.path = o.inputs[i];
        PageError why = PAGE_OK;
        errno = 0;
        bool pdf = pdf_is(in.path);
        if (pdf)
            in.pdf = pdf_open(in.path, &in.pages, &why);
        else
            in.pages = page_count(in.path, &why);
        if (in.pages == 0) {
            in.error = reason(why, errno, pdf, o.dpi);
            tasks.push_back({(int)i, -1, 0});
        }
        for (int k = 0; k < in.pages; k++)
            tasks.push_back({(int)i, k, ++total});
    }

    /* The jobs take the pages in order, at most AHEAD a job before the
     * page being written; the results are written in order. */
    Progress progress;
    progress.on = isatty(STDERR_FILENO) && total > 1;
    progress.total = total;
    clock_gettime(CLOCK_MONOTONIC, &progress.start);
    std::vector<Result> results(tasks.size());
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0, written = 0;
    auto job = [&]() {
        for (;;) {
            size_t t;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] {
                    return next >= tasks.size() || next < written + (size_t)AHEAD * o.jobs;
                });
                if (next >= tasks.size())
                    return;
                t = next++;
            }
            Result r;
            read_task(tasks[t], inputs[tasks[t].input], o, model, options, total, r);
            std::lock_guard<std::mutex> hold(lock);
            results[t] = std::move(r);
            results[t].done = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> jobs;
    for (int j = 0; j < o.jobs; j++)
        jobs.emplace_back(job);
    int failed = 0, done = 0;
    bool first = true;
    for (size_t t = 0; t < tasks.size(); t++) {
        Result r;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return results[t].done; });
            r = std::move(results[t]);
            written = t + 1;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> quiet(error_stream_lock());
        write_result(o, tasks[t], inputs[tasks[t].input], r, progress, &first, &failed);
        if (tasks[t].page >= 0)
            progress.show(++done);
    }
    for (std::thread &j : jobs)
        j.join();
    progress.clear();
    char_model_free(lm);
    return failed ? 1 : 0;
}
