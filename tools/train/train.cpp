/*
 * lumaocr-train - train the second recogniser's glyph classifier from the
 * installed typefaces.
 *
 *   lumaocr-train MODEL [--small] [--threads N]
 *
 * Writes the model file MODEL (readlib/model.cpp has its format), through
 * a temporary file renamed when complete, and prints one line of what it
 * made.  The run:
 *   1. classes: every character of GB 2312, the printable ASCII, and the
 *      traditional forms OpenCC gives as prototypes of their simplified
 *      character (samples.cpp);
 *   2. samples: each prototype rendered from every trained face that has
 *      it (samples.cpp's TRAIN_FONTS; the held-out faces never), at the
 *      ems of SIZES, in each of the degradations of TRAINED;
 *   3. the discriminant projection, from one sample in LDA_STRIDE: the
 *      within-class scatter of the features and the scatter of the
 *      prototype means, the first whitened (with REGULARISE of its mean
 *      variance added), the second's leading DIMS axes in the whitened
 *      space;
 *   4. the samples again, projected: each prototype's mean, its covariance
 *      (shrunk by SHRINK towards the mean within-class covariance, which
 *      the projection made the identity) and the leading EIGEN axes of it;
 *      the rest of its variance as one residual variance; the mean and
 *      variance of the place in the line;
 *   5. calibration: glyphs drawn anew (other positions, ems between the
 *      trained ones, every degradation) are classified and the softmax
 *      temperatures set to those that give their right answers the
 *      highest likelihood; then kana and bopomofo get LOOKALIKE_PRIOR.
 * --small trains on three faces at two ems and two degradations (the
 * projection from all their samples), for the sanitizer build and quick
 * tests; --threads sets the worker threads (by
 * default the processor count).  The model does not depend on the number
 * of threads: the work is cut into a fixed number of blocks, each summed
 * in a fixed order, and the blocks are added in their order.
 * Exits with status 255 and one line on failure.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <Eigen/Dense>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "read.h"
#include "samples.h"

namespace {

/* Ems the samples are rendered at: small ones matter most (the issue's
 * prototype gained most on degraded 20 px glyphs from training at 20; here
 * the held-out faces read 88 % of blurred 20 px glyphs against 100 % from
 * 48 px up, trained at 16, 20, 25, 32, 44 and 60), so the small ems are
 * close together and one em stands for the large ones. */
const std::vector<int> SIZES = {16, 18, 20, 23, 27, 34, 48};
const std::vector<int> TRAINED = {CLEAN, BLURRED, SPECKLED, BOLD, THIN, BLEED, HAIRLINE};
const std::vector<int> SMALL_SIZES = {20, 40};
const std::vector<int> SMALL_TRAINED = {CLEAN, BLURRED};
const int SMALL_FONTS = 3;

const int DIMS = 160;
/* The shortlists (bench/classify --coarse, --first-list, --shortlist on
 * the model trained with 32, 400 and 50, every 32nd hanzi): with 64
 * coarse axes a first list of 100 reads the never-seen faces as well as
 * 400 did with 32 (98.49 % clean, 93.19 % degraded against 98.46 and
 * 93.10) and takes a quarter of the rows to the full distance; a
 * shortlist of 30 cost 0.4 points of top-10 against 50.  Since the
 * discriminant scores only the nearest few of the shortlist and those
 * near them (classify.cpp's NEAR_RATIO), a longer one costs little and
 * matters for degraded glyphs among many look-alikes, whose right class
 * lies near but past the 40th: against 40 (every 8th hanzi, in memory),
 * 60 read the never-seen faces at 99.21 / 94.67 % (clean / degraded,
 * from 99.13 / 94.50) with top-10 97.32 % (97.10), bench/read's 84
 * pages with 3,408 errors instead of 3,523 (21 pages better, 4 worse by
 * 1 to 3), at 3 % fewer glyphs a second and 4 % more time a page; 80
 * read them with 3,374 errors but 17,000 glyphs a second. */
const int COARSE = 64;
const int EIGEN = 10;
const int FIRST_LIST = 100;
const int SHORTLIST = 60;
const double REGULARISE = 0.05;
const double SHRINK = 0.1;
/* Variance floors of the place: height and width ratios, middle. */
const double PLACE_FLOOR = 0.03 * 0.03;
/* The projection is estimated from one sample in LDA_STRIDE (drawn by
 * their seeds): a third of 3.7 million samples pins a 513 x 513 scatter
 * down well enough, and rendering every sample twice was half the
 * training time. */
const uint64_t LDA_STRIDE = 3;
/* Kana and bopomofo that look like hanzi (ロ 口, エ 工, ㄏ 厂, ム 厶, オ
 * 才) are read as the hanzi where the shapes tie: they carry a prior a
 * hundredth of a hanzi's, as in the Chinese text the reader is for, added
 * to their scores in the softmax's units (the temperature times ln 100).
 * bench/classify: 厂→ㄏ, 才→オ and 才→ォ were 45 of the errors on every
 * 32nd hanzi, none with the prior (a tenth left 6); top-1 clean of the
 * never-seen faces 98.76 -> 98.88 %.  Kana and bopomofo drawn alone in
 * those faces read 76 % instead of 83 %. */
const double LOOKALIKE_PRIOR = 100;
bool lookalike(uint32_t u) { return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3100 && u <= 0x312F); }
/* Work blocks: fixed, whatever the thread count. */
const int BLOCKS = 64;
/* Eigen cuts a matrix product into blocks that fit the caches the
 * processor reports, and the blocks set the order in which each element's
 * terms are added.  The sizes are fixed here instead, so that the same
 * fonts give the same model on every machine (the small model, trained
 * with the caches of three processors told to Eigen, came out as three
 * different files). */
const std::ptrdiff_t CACHE_L1 = 32 * 1024, CACHE_L2 = 1024 * 1024, CACHE_L3 = 32 * 1024 * 1024;

[[noreturn]] void die(const std::string &why)
{
    fprintf(stderr, "lumaocr-train: %s\n", why.c_str());
    exit(255);
}

struct Plan {
    std::vector<int> fonts;  /* indices into TRAIN_FONTS */
    std::vector<int> sizes, conditions;
};

/* One thread's open faces and their lines at each size. */
struct Faces {
    std::vector<GlyphFont> fonts;
    std::vector<std::vector<LineRef>> lines;  /* [font][size index] */
    std::vector<std::vector<bool>> lined;
};

std::mutex open_lock;

Faces open_faces(const Plan &plan)
{
    Faces faces;
    std::lock_guard<std::mutex> hold(open_lock);  /* FreeType opens one face at a time */
    for (int f : plan.fonts) {
        GlyphFont font;
        std::string error;
        if (!glyph_open(TRAIN_FONTS[f].file, TRAIN_FONTS[f].index, &font, &error))
            die(error + " (install " + TRAIN_FONTS[f].package + ")");
        faces.fonts.push_back(font);
        std::vector<LineRef> lines;
        std::vector<bool> lined;
        for (int em : plan.sizes) {
            LineRef line;
            lined.push_back(line_of(font, em, &line));
            lines.push_back(line);
        }
        faces.lines.push_back(lines);
        faces.lined.push_back(lined);
    }
    return faces;
}

void close_faces(Faces &faces)
{
    std::lock_guard<std::mutex> hold(open_lock);
    for (GlyphFont &font : faces.fonts)
        glyph_close(&font);
}

/* The training samples of one prototype, each as features and place
 * (place[0] < 0 when the face has no line reference). */
struct Features {
    std::vector<float> x;      /* count x FEATURE_SIZE */
    std::vector<float> place;  /* count x PLACE_SIZE */
    int count = 0;
};

/* Every sample of the plan, or with stride > 1 one in stride of them (by
 * their seeds). */
void sample_features(const Plan &plan, Faces &faces, const Prototype &p, Features *out, uint64_t stride = 1)
{
    out->x.clear();
    out->place.clear();
    out->count = 0;
    Sample sample;
    float f[FEATURE_SIZE], place[PLACE_SIZE];
    for (size_t fi = 0; fi < plan.fonts.size(); fi++) {
        const GlyphFont &font = faces.fonts[fi];
        if (!glyph_has(font, p.form))
            continue;
        for (size_t si = 0; si < plan.sizes.size(); si++)
            for (int condition : plan.conditions) {
                uint64_t seed = seed_of(p.form, plan.fonts[fi], plan.sizes[si], condition);
                if (seed % stride != 0)
                    continue;
                if (!make_sample(font, p.form, plan.sizes[si], condition, seed, faces.lines[fi][si], &sample) ||
                    !glyph_features(sample.glyph(), f))
                    continue;
                out->x.insert(out->x.end(), f, f + FEATURE_SIZE);
                if (!faces.lined[fi][si] || !glyph_place(sample.glyph(), sample.line, place))
                    place[0] = -1, place[1] = place[2] = 0;
                out->place.insert(out->place.end(), place, place + PLACE_SIZE);
                out->count++;
            }
    }
}

/* Runs work(block, faces) for every block on `threads` threads. */
template <typename Work> void each_block(const Plan &plan, int threads, Work work)
{
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&] {
            Faces faces = open_faces(plan);
            for (int b; (b = next++) < BLOCKS;)
                work(b, faces);
            close_faces(faces);
        });
    for (std::thread &t : pool)
        t.join();
}

using MatrixD = Eigen::MatrixXd;
using MatrixF = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

double seconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
}

/* Processor time of all the threads so far: the wall time depends on what
 * else the machine runs. */
double processor_seconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

/* Negative log-likelihood of the right labels at temperature t. */
struct Trial {
    uint32_t truth;
    std::vector<Scored> scores;
};

double likelihood_loss(const ClassifyModel &model, const std::vector<Trial> &trials, double t)
{
    double loss = 0;
    for (const Trial &trial : trials) {
        double total = 0, right = 0;
        for (const Scored &s : trial.scores) {
            double w = exp(-(double)(s.score - trial.scores[0].score) / t);
            total += w;
            if (model.labels[s.prototype] == trial.truth)
                right += w;
        }
        loss -= log(std::max(right / total, 1e-6));
    }
    return loss;
}

/* The temperature of least loss, by golden-section search on its log. */
double fit_temperature(const ClassifyModel &model, const std::vector<Trial> &trials)
{
    double a = log(0.05), b = log(200.0);
    const double g = (sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 40; i++) {
        double c = b - g * (b - a), d = a + g * (b - a);
        if (likelihood_loss(model, trials, exp(c)) < likelihood_loss(model, trials, exp(d)))
            b = d;
        else
            a = c;
    }
    return exp((a + b) / 2);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *out_path = nullptr;
    bool small = false;
    int threads = (int)std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--small") == 0)
            small = true;
        else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::clamp(atoi(argv[++i]), 1, 64);
        else if (argv[i][0] != '-' && out_path == nullptr)
            out_path = argv[i];
        else
            die("usage: lumaocr-train MODEL [--small] [--threads N]");
    }
    if (out_path == nullptr)
        die("usage: lumaocr-train MODEL [--small] [--threads N]");
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    Eigen::setCpuCacheSizes(CACHE_L1, CACHE_L2, CACHE_L3);

    /* Classes and plan. */
    Plan plan;
    for (int f = 0; f < train_font_count(); f++)
        if (!TRAIN_FONTS[f].held_out && (!small || (int)plan.fonts.size() < SMALL_FONTS))
            plan.fonts.push_back(f);
    plan.sizes = small ? SMALL_SIZES : SIZES;
    plan.conditions = small ? SMALL_TRAINED : TRAINED;
    std::vector<Prototype> all = class_prototypes();

    /* Pass 1: prototype means and the within-class scatter, by block, from
     * one sample in LDA_STRIDE. */
    const int D = FEATURE_SIZE;
    std::vector<std::vector<double>> means(all.size());
    std::vector<int> counts(all.size(), 0);
    std::vector<MatrixD> scatter(BLOCKS);
    std::vector<long> block_samples(BLOCKS, 0);
    auto block_range = [&](int b, size_t *low, size_t *high) {
        *low = all.size() * b / BLOCKS;
        *high = all.size() * (b + 1) / BLOCKS;
    };
    each_block(plan, threads, [&](int b, Faces &faces) {
        size_t low, high;
        block_range(b, &low, &high);
        MatrixD sum = MatrixD::Zero(D, D);
        const int batch = 2048;
        MatrixF rows(batch, D);
        int filled = 0;
        auto flush = [&] {
            if (filled == 0)
                return;
            auto used = rows.topRows(filled);
            MatrixF product = used.transpose() * used;
            sum += product.cast<double>();
            filled = 0;
        };
        Features s;
        for (size_t p = low; p < high; p++) {
            sample_features(plan, faces, all[p], &s, small ? 1 : LDA_STRIDE);
            counts[p] = s.count;
            if (s.count == 0)
                continue;
            std::vector<double> mean(D, 0.0);
            for (int i = 0; i < s.count; i++)
                for (int k = 0; k < D; k++)
                    mean[k] += s.x[(size_t)i * D + k];
            for (double &m : mean)
                m /= s.count;
            for (int i = 0; i < s.count; i++) {
                if (filled == batch)
                    flush();
                for (int k = 0; k < D; k++)
                    rows(filled, k) = (float)(s.x[(size_t)i * D + k] - mean[k]);
                filled++;
            }
            means[p] = mean;
            block_samples[b] += s.count;
        }
        flush();
        scatter[b] = sum;
    });
    double pass1 = seconds_since(start);

    /* The prototypes that got samples. */
    std::vector<int> kept;
    for (size_t p = 0; p < all.size(); p++)
        if (counts[p] >= 2)
            kept.push_back((int)p);
    if (kept.size() < 2)
        die("too few classes have samples: are the fonts installed?");
    const int P = (int)kept.size();

    /* The discriminant projection. */
    MatrixD within = MatrixD::Zero(D, D);
    long samples = 0;
    for (int b = 0; b < BLOCKS; b++) {
        within += scatter[b];
        samples += block_samples[b];
    }
    within = within.selfadjointView<Eigen::Lower>();
    within /= (double)samples;
    Eigen::VectorXd center = Eigen::VectorXd::Zero(D);
    for (int p : kept)
        for (int k = 0; k < D; k++)
            center[k] += means[p][k];
    center /= P;
    MatrixD between = MatrixD::Zero(D, D);
    {
        MatrixD m(P, D);
        for (int i = 0; i < P; i++)
            for (int k = 0; k < D; k++)
                m(i, k) = means[kept[i]][k] - center[k];
        between = m.transpose() * m / (double)P;
    }
    within += REGULARISE * within.trace() / D * MatrixD::Identity(D, D);
    Eigen::SelfAdjointEigenSolver<MatrixD> w(within);
    MatrixD whiten = w.eigenvectors() * w.eigenvalues().cwiseSqrt().cwiseInverse().asDiagonal();
    MatrixD b2 = whiten.transpose() * between * whiten;
    Eigen::SelfAdjointEigenSolver<MatrixD> bsolve(b2);
    const int dims = std::min(DIMS, D);
    MatrixD axes = whiten * bsolve.eigenvectors().rightCols(dims).rowwise().reverse();

    ClassifyArrays arrays;
    arrays.features = D;
    arrays.dims = dims;
    arrays.coarse = std::min(COARSE, dims);
    arrays.eigen = std::min(EIGEN, dims);
    arrays.prototypes = P;
    arrays.first_list = std::min(FIRST_LIST, P);
    arrays.shortlist = std::min(SHORTLIST, arrays.first_list);
    arrays.center.resize(D);
    for (int k = 0; k < D; k++)
        arrays.center[k] = (float)center[k];
    arrays.projection.resize((size_t)dims * D);
    for (int j = 0; j < dims; j++)
        for (int k = 0; k < D; k++)
            arrays.projection[(size_t)j * D + k] = (float)axes(k, j);
    arrays.labels.resize(P);
    arrays.means.resize((size_t)P * dims);
    arrays.coarse_means.resize((size_t)P * arrays.coarse);
    arrays.axes.resize((size_t)P * arrays.eigen * dims);
    arrays.weights.resize((size_t)P * arrays.eigen);
    arrays.residual.resize(P);
    arrays.bias.resize(P);
    arrays.place_mean.resize((size_t)P * PLACE_SIZE);
    arrays.place_weight.resize((size_t)P * PLACE_SIZE);
    arrays.place_bias.resize(P);
    std::vector<int> slot(all.size(), -1);
    for (int i = 0; i < P; i++) {
        slot[kept[i]] = i;
        arrays.labels[i] = all[kept[i]].label;
    }

    /* Pass 2: each prototype's quadratic discriminant and place, from all
     * its samples. */
    std::vector<long> all_samples(BLOCKS, 0);
    Eigen::RowVectorXf center_f = center.transpose().cast<float>();
    Eigen::MatrixXf projection_f = axes.cast<float>();
    each_block(plan, threads, [&](int b, Faces &faces) {
        size_t low, high;
        block_range(b, &low, &high);
        Features s;
        for (size_t p = low; p < high; p++) {
            int i = slot[p];
            if (i < 0)
                continue;
            sample_features(plan, faces, all[p], &s);
            all_samples[b] += s.count;
            /* Projected all at once (a matrix product, as classify_project
             * does one sample at a time). */
            Eigen::Map<const MatrixF> xs(s.x.data(), s.count, D);
            MatrixD ys = ((xs.rowwise() - center_f) * projection_f).cast<double>();
            Eigen::RowVectorXd mean = ys.colwise().mean();
            MatrixD centred = ys.rowwise() - mean;
            MatrixD cov = centred.transpose() * centred / (double)s.count;
            cov = (1 - SHRINK) * cov + SHRINK * MatrixD::Identity(dims, dims);
            Eigen::SelfAdjointEigenSolver<MatrixD> e(cov);
            const Eigen::VectorXd &values = e.eigenvalues();  /* ascending */
            double rest = 0;
            for (int k = 0; k < dims - arrays.eigen; k++)
                rest += values[k];
            double delta = rest / std::max(1, dims - arrays.eigen);
            double bias = (dims - arrays.eigen) * log(delta);
            for (int k = 0; k < arrays.eigen; k++) {
                int column = dims - 1 - k;
                double lambda = std::max(values[column], delta);
                bias += log(lambda);
                /* The axis in bytes, its largest coordinate at +-127; the
                 * weight takes the scale back out of the squared
                 * projection. */
                double largest = e.eigenvectors().col(column).cwiseAbs().maxCoeff();
                double scale = 127 / std::max(largest, 1e-12);
                arrays.weights[(size_t)i * arrays.eigen + k] = (float)((1 / lambda - 1 / delta) / (scale * scale));
                for (int j = 0; j < dims; j++)
                    arrays.axes[((size_t)i * arrays.eigen + k) * dims + j] =
                        (int8_t)lrint(std::clamp(e.eigenvectors()(j, column) * scale, -127.0, 127.0));
            }
            arrays.residual[i] = (float)(1 / delta);
            arrays.bias[i] = (float)bias;
            for (int k = 0; k < dims; k++)
                arrays.means[(size_t)i * dims + k] = (float)mean[k];

            /* The place: mean and variance over the samples that have it. */
            double pm[PLACE_SIZE] = {}, pv[PLACE_SIZE] = {};
            int placed = 0;
            for (int n = 0; n < s.count; n++)
                if (s.place[(size_t)n * PLACE_SIZE] >= 0) {
                    placed++;
                    for (int k = 0; k < PLACE_SIZE; k++)
                        pm[k] += s.place[(size_t)n * PLACE_SIZE + k];
                }
            double place_bias = 0;
            for (int k = 0; k < PLACE_SIZE; k++) {
                pm[k] = placed ? pm[k] / placed : 0;
                for (int n = 0; n < s.count; n++)
                    if (s.place[(size_t)n * PLACE_SIZE] >= 0) {
                        double e2 = s.place[(size_t)n * PLACE_SIZE + k] - pm[k];
                        pv[k] += e2 * e2;
                    }
                double variance = placed ? pv[k] / placed + PLACE_FLOOR : 1e6;
                arrays.place_mean[(size_t)i * PLACE_SIZE + k] = (float)pm[k];
                arrays.place_weight[(size_t)i * PLACE_SIZE + k] = (float)(1 / variance);
                place_bias += log(variance);
            }
            arrays.place_bias[i] = (float)place_bias;
        }
    });
    double pass2 = seconds_since(start);
    samples = 0;
    for (long n : all_samples)
        samples += n;

    /* The coarse integers: the leading axes scaled to fill +-COARSE_LIMIT. */
    float largest = 1e-6f;
    for (int i = 0; i < P; i++)
        for (int k = 0; k < arrays.coarse; k++)
            largest = std::max(largest, fabsf(arrays.means[(size_t)i * dims + k]));
    arrays.coarse_scale = (float)COARSE_LIMIT / largest;
    for (int i = 0; i < P; i++)
        for (int k = 0; k < arrays.coarse; k++)
            arrays.coarse_means[(size_t)i * arrays.coarse + k] =
                (int8_t)std::clamp(lrintf(arrays.means[(size_t)i * dims + k] * arrays.coarse_scale),
                                   (long)-COARSE_LIMIT, (long)COARSE_LIMIT);

    /* Calibration on glyphs drawn anew: every third prototype, one face,
     * em and degradation each, by block, read by the model as it stands
     * (a copy of the arrays, which the temperatures and priors below
     * still change). */
    ClassifyModel model = classify_model(arrays);
    std::vector<std::vector<Trial>> shape_trials(BLOCKS), line_trials(BLOCKS);
    each_block(plan, threads, [&](int b, Faces &faces) {
        size_t low, high;
        block_range(b, &low, &high);
        Sample sample;
        float f[FEATURE_SIZE], place[PLACE_SIZE];
        std::vector<float> y(dims);
        for (size_t p = low; p < high; p++) {
            if (slot[p] < 0 || p % 3 != 0)
                continue;
            uint64_t seed = seed_of(all[p].form, 1000, 1000, 1000);
            size_t fi = seed % plan.fonts.size();
            int em = 16 + (int)(seed >> 8) % 49;
            int condition = plan.conditions[(seed >> 16) % plan.conditions.size()];
            LineRef line;
            if (!glyph_has(faces.fonts[fi], all[p].form) || !line_of(faces.fonts[fi], em, &line) ||
                !make_sample(faces.fonts[fi], all[p].form, em, condition, seed, line, &sample) ||
                !glyph_features(sample.glyph(), f) || !glyph_place(sample.glyph(), sample.line, place))
                continue;
            classify_project(model, f, y.data());
            shape_trials[b].push_back({all[p].label, classify_scores(model, y.data(), nullptr)});
            line_trials[b].push_back({all[p].label, classify_scores(model, y.data(), place)});
        }
    });
    std::vector<Trial> shape, line;
    for (int b = 0; b < BLOCKS; b++) {
        shape.insert(shape.end(), shape_trials[b].begin(), shape_trials[b].end());
        line.insert(line.end(), line_trials[b].begin(), line_trials[b].end());
    }
    int right = 0;
    for (const Trial &t : shape)
        right += !t.scores.empty() && model.labels[t.scores[0].prototype] == t.truth;
    arrays.temperature = (float)fit_temperature(model, shape);
    arrays.temperature_line = (float)fit_temperature(model, line);
    for (int i = 0; i < P; i++)
        if (lookalike(arrays.labels[i]))
            arrays.bias[i] += (float)(arrays.temperature * log(LOOKALIKE_PRIOR));

    std::string error;
    model = classify_model(std::move(arrays));
    if (!classify_save(out_path, model, &error))
        die(error);
    printf("lumaocr-train: %d prototypes of %zu classes from %zu faces, %ld samples; "
           "calibration %d of %zu right, temperature %.3g (with the line %.3g); "
           "%.0f s (pass 1 %.0f s, pass 2 %.0f s), %.0f s of processor time\n",
           P, all.size(), plan.fonts.size(), samples, right, shape.size(), model.temperature,
           model.temperature_line, seconds_since(start), pass1, pass2 - pass1, processor_seconds());
    return 0;
}
