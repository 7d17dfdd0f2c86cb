// The film transform against its limits and its peers. The headline figures
// are taken as a renderer meets the plug-in: the library loaded by path
// through getLibDesc, one instance with its parameters set through its
// interface, a frame begun, and computeRays / computeRay called on the
// renderer's active camera, in front of a camera that reads every mapped
// point (and, as a second row, of one that reads nothing). Beside them: the
// division floor in every vector width and bundle size, every path of the
// batch form on its own, the scalar reference as the baseline, the 2x3
// affine matrix that a renderer without a bit-exactness contract would use,
// the per-call costs, one frame's frameBegin/frameEnd, and N threads on one
// installed camera. After the usual output a summary prints the figures, the
// ratios and the targets as Markdown tables: with repetitions, the fastest
// repetition of each benchmark (work of other programs on the machine only
// ever adds time), and the median of the thread runs, whose rates would be
// flattered by their fastest repetition.
//
// Run: scripts/bench, or build/<dir>/bin/film_bench [benchmark flags].
// ZOLMI_BENCH_PLUGIN names another plug-in library to load (for instance the
// build of an earlier revision, to compare it in the same run).

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/division_floor.h"
#include "bench/installed_camera.h"
#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_transform.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/null_camera.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/film_params.h"

namespace {

using filmbench::ConsumingCamera;
using filmbench::InstalledCamera;
using TrivialCamera = hostkit::NullCamera;
using filmtrans::BatchPath;
using filmtrans::FilmParams;
using testing_support::paramsWith;

constexpr std::uint32_t kBundle = ZUtils::kMaxBundlePoints;
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// The parameter sets measured. Every one has a translation. "Scaled" adds an
// off-centre pivot and scales that are not powers of two, so that all seven
// divisions per point remain; with the default scales of 1 the four
// divisions by the scales become multiplications, and on a frame whose sides
// are powers of two the other three as well.
struct Variant {
    const char* name;
    FilmParams params;
    std::int32_t width;
    std::int32_t height;
    int divisionsPerPoint;  // as written in the formula
};
FilmParams rotationLast(FilmParams p) {
    p.rot_before_trans = 0;
    return p;
}
FilmParams withoutRotation(FilmParams p) {
    p.rotation = 0.0F;
    return p;
}
const FilmParams kTranslated = paramsWith({{"transx", 0.5F}, {"transy", 0.25F}});
const FilmParams kRotated = paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}});
// One scale set and the other left at its default, as a shot often has.
const FilmParams kPrescaled =
    paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}, {"prescale", 0.65F}});
const Variant kVariants[] = {
    {"Scaled", testing_support::everyParameterSet(), kWidth, kHeight, 7},
    {"ScaledUnrotated", withoutRotation(testing_support::everyParameterSet()), kWidth, kHeight, 6},
    {"TranslationFirst", kRotated, kWidth, kHeight, 7},
    {"TranslationLast", rotationLast(kRotated), kWidth, kHeight, 7},
    {"Unrotated", kTranslated, kWidth, kHeight, 6},
    {"PowerOfTwoFrame", kRotated, 2048, 1024, 7},
    {"PrescaleOnly", kPrescaled, kWidth, kHeight, 7},
};
const Variant& variant(const char* name) {
    for (const Variant& v : kVariants) {
        if (std::string(v.name) == name) {
            return v;
        }
    }
    std::abort();
}

// The bundle sizes of the size sweep.
const std::uint32_t kSizes[] = {1, 2, 3, 4, 8, 16, 32, 64};

// One bundle as a renderer hands it over: the pixel centres of an 8 x 8 tile.
struct Points {
    alignas(32) double xs[kBundle];
    alignas(32) double ys[kBundle];
    Points() {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            xs[i] = 960.0 + static_cast<double>(i % 8) + 0.5;
            ys[i] = 540.0 + static_cast<double>(i / 8) + 0.5;
        }
    }
};
const Points kPoints;

// The renderer calls through the camera interface; hiding the pointer keeps
// the compiler from calling a known class directly. (An asm of its own:
// g++ 12 drops the pointer that benchmark::DoNotOptimize's memory-or-register
// operand is given here, and reads an unset stack slot instead.)
ZUtils::ZolmiCamera* opaque(ZUtils::ZolmiCamera* camera) {
    __asm__ __volatile__("" : "+r"(camera));
    return camera;
}

void reportPerPoint(benchmark::State& state, std::uint32_t pointsPerIteration) {
    const double points = static_cast<double>(state.iterations()) * pointsPerIteration;
    state.counters["per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

void reportPerCall(benchmark::State& state, std::uint32_t callsPerIteration) {
    const double calls = static_cast<double>(state.iterations()) * callsPerIteration;
    state.counters["per_call"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// --- the plug-in as a renderer meets it --------------------------------------

std::string pluginPath() {
    const char* path = std::getenv("ZOLMI_BENCH_PLUGIN");
    return path != nullptr && *path != '\0' ? path : ZOLMI_BENCH_DEFAULT_PLUGIN;
}

// Loaded once, before the benchmarks run; instances are made per benchmark.
filmbench::LoadedPlugin& loaded() {
    static filmbench::LoadedPlugin plugin(pluginPath());
    return plugin;
}

ConsumingCamera gConsuming;
TrivialCamera gTrivial;

ZUtils::ZolmiCamera& wrappedCamera(bool consuming) {
    return consuming ? static_cast<ZUtils::ZolmiCamera&>(gConsuming) : gTrivial;
}

void bmComputeRays(benchmark::State& state, const Variant* v, bool consuming, std::uint32_t count) {
    InstalledCamera installed(loaded(), v->params, v->width, v->height, wrappedCamera(consuming));
    ZUtils::ZolmiCamera* camera = opaque(installed.active());
    ZUtils::PointBundle bundle{count};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    if (count == 0) {
        reportPerCall(state, 1);
    } else {
        reportPerPoint(state, count);
    }
}

void bmComputeRay(benchmark::State& state, const Variant* v, bool consuming) {
    InstalledCamera installed(loaded(), v->params, v->width, v->height, wrappedCamera(consuming));
    ZUtils::ZolmiCamera* camera = opaque(installed.active());
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(
                camera->computeRay(kPoints.xs[i], kPoints.ys[i], 0, 0, 0, 0, 0, 0, 0, 0));
        }
    }
    reportPerCall(state, kBundle);
}

// What guaranteeing the default floating-point environment for every ray
// call would cost: the calls above, each between a save of the thread's
// MXCSR, a set of its default and the restore, as the camera would do inside
// each ray call (the camera does not: it forms its setups in the default
// environment and runs the steps per point in the caller's).
class DefaultEnvironmentPerCall {
public:
    DefaultEnvironmentPerCall() : saved_(environmentControl()) { setEnvironmentControl(0x1F80U); }
    ~DefaultEnvironmentPerCall() { setEnvironmentControl(saved_); }
    DefaultEnvironmentPerCall(const DefaultEnvironmentPerCall&) = delete;
    DefaultEnvironmentPerCall& operator=(const DefaultEnvironmentPerCall&) = delete;

private:
    static unsigned environmentControl() {
#if defined(__SSE2__)
        unsigned csr = 0;
        __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
        return csr;
#else
        return 0;
#endif
    }
    static void setEnvironmentControl(unsigned csr) {
#if defined(__SSE2__)
        __asm__ __volatile__("ldmxcsr %0" : : "m"(csr) : "memory");
#else
        static_cast<void>(csr);
#endif
    }
    unsigned saved_;
};

void bmComputeRaysInDefaultEnvironment(benchmark::State& state, const Variant* v,
                                       std::uint32_t count) {
    InstalledCamera installed(loaded(), v->params, v->width, v->height, gConsuming);
    ZUtils::ZolmiCamera* camera = opaque(installed.active());
    ZUtils::PointBundle bundle{count};
    for (auto _ : state) {
        const DefaultEnvironmentPerCall environment;
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    reportPerPoint(state, count);
}

void bmComputeRayInDefaultEnvironment(benchmark::State& state, const Variant* v) {
    InstalledCamera installed(loaded(), v->params, v->width, v->height, gConsuming);
    ZUtils::ZolmiCamera* camera = opaque(installed.active());
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            const DefaultEnvironmentPerCall environment;
            benchmark::DoNotOptimize(
                camera->computeRay(kPoints.xs[i], kPoints.ys[i], 0, 0, 0, 0, 0, 0, 0, 0));
        }
    }
    reportPerCall(state, kBundle);
}

// The wrapped cameras alone, called as the plug-in's camera calls them.
void bmWrappedComputeRays(benchmark::State& state, bool consuming) {
    ZUtils::ZolmiCamera* camera = opaque(&wrappedCamera(consuming));
    ZUtils::PointBundle bundle{kBundle};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    reportPerCall(state, 1);
}

void bmWrappedComputeRay(benchmark::State& state, bool consuming) {
    ZUtils::ZolmiCamera* camera = opaque(&wrappedCamera(consuming));
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(
                camera->computeRay(kPoints.xs[i], kPoints.ys[i], 0, 0, 0, 0, 0, 0, 0, 0));
        }
    }
    reportPerCall(state, kBundle);
}

// frameBegin and frameEnd through the interface of an installed instance,
// as the host calls them once per frame.
void bmFrame(benchmark::State& state) {
    InstalledCamera installed(loaded(), kRotated, kWidth, kHeight, gTrivial);
    ZUtils::ZolmiPluginInterface* iface = installed.iface();
    benchmark::DoNotOptimize(iface);
    ZUtils::ZolmiRenderer& renderer = installed.renderer();
    iface->frameEnd(&renderer);
    for (auto _ : state) {
        iface->frameBegin(&renderer);
        iface->frameEnd(&renderer);
        benchmark::ClobberMemory();
    }
    iface->frameBegin(&renderer);
    reportPerCall(state, 1);
}

// N threads asking one installed camera for rays at once, as a renderer's
// workers do during a frame. Each thread has its own bundle record; the
// points and the camera are shared. Measured in wall time; the summary sets
// the aggregate rate against N times the rate of one thread.
InstalledCamera* gSharedCamera = nullptr;

// Keeps the calling thread on a processor of its own for its lifetime: the
// thread with index i of a run on the i-th processor it may use, so that the
// scheduler never puts two threads of a run on one processor while another
// idles. Where the system offers no such call, or the thread may use fewer
// processors than the run has threads, the thread stays where it was.
class OwnProcessor {
public:
    explicit OwnProcessor(int threadIndex) {
#if defined(__linux__)
        pinned_ = pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0;
        int left = threadIndex;
        for (int cpu = 0; pinned_ && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_) && left-- == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
                return;
            }
        }
        pinned_ = false;
#else
        (void)threadIndex;
#endif
    }
    ~OwnProcessor() {
#if defined(__linux__)
        if (pinned_) {
            pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
        }
#endif
    }
    OwnProcessor(const OwnProcessor&) = delete;
    OwnProcessor& operator=(const OwnProcessor&) = delete;

private:
#if defined(__linux__)
    cpu_set_t saved_{};
    bool pinned_ = false;
#endif
};

void bmThreads(benchmark::State& state) {
    const OwnProcessor own(state.thread_index());
    ZUtils::ZolmiCamera* camera = opaque(gSharedCamera->active());
    ZUtils::PointBundle bundle{kBundle};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBundle);
}

// An in-process camera whose allocations are counted by the replaced
// operator new (the loaded plug-in has an allocator of its own).
void bmInProcessAllocations(benchmark::State& state) {
    ZUtils::FrameRecord frame{kWidth, kHeight};
    FilmTransCamera camera;
    camera.frameRecord = &frame;
    camera.wrappedCamera = &gConsuming;
    camera.params = testing_support::everyParameterSet();
    camera.formSetup(kWidth, kHeight);
    ZUtils::ZolmiCamera* opaqueCamera = opaque(&camera);
    ZUtils::PointBundle bundle{kBundle};
    const std::uint64_t before = testing_support::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            opaqueCamera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
        benchmark::DoNotOptimize(
            opaqueCamera->computeRay(kPoints.xs[0], kPoints.ys[0], 0, 0, 0, 0, 0, 0, 0, 0));
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(testing_support::allocationCount() - before) /
        (2.0 * static_cast<double>(state.iterations()));
    reportPerPoint(state, kBundle + 1);
}

// --- the transform without the camera ----------------------------------------

// The single-point arithmetic alone, with the setup formed beforehand (as
// computeRay runs it) and forming it on every call (as it runs when the cells
// changed behind the instance's back).
void bmWrappedFromOutput(benchmark::State& state, const Variant* v, bool formed) {
    const filmtrans::FilmSetup setup = filmtrans::makeFilmSetup(v->width, v->height, v->params);
    FilmParams params = v->params;
    for (auto _ : state) {
        benchmark::DoNotOptimize(params);
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(
                formed ? filmtrans::wrappedFromOutput(kPoints.xs[i], kPoints.ys[i], setup)
                       : filmtrans::wrappedFromOutput(kPoints.xs[i], kPoints.ys[i], v->width,
                                                      v->height, params));
        }
    }
    reportPerCall(state, kBundle);
}

// The baseline: the scalar reference, one point at a time, every division a
// division, its setup formed on every call.
void bmScalarBaseline(benchmark::State& state, const Variant* v) {
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    for (auto _ : state) {
        filmtrans::wrappedFromOutputBatchScalar(kPoints.xs, kPoints.ys, kBundle, v->width,
                                                v->height, v->params, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
}

// One path's per-point work alone, with the setup formed beforehand.
void bmPath(benchmark::State& state, BatchPath path, const Variant* v, std::uint32_t count) {
    filmtrans::BatchSetup setup = filmtrans::makeBatchSetup(v->width, v->height, v->params);
    // What the path keeps in a setup formed for it (the fma path: its
    // reciprocals), as when it is the preferred one.
    path.mapFor(setup);
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    for (auto _ : state) {
        path.map(setup, kPoints.xs, kPoints.ys, count, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, count);
}

// The divisors of the Scaled variant, in the order of the formula: the
// width, postscale, height, postscale, the aspect ratio, prescale, prescale.
const double* floorDivisors() {
    static const double divisors[7] = {static_cast<double>(kWidth),
                                       0.800000011920929,
                                       static_cast<double>(kHeight),
                                       0.800000011920929,
                                       0.5625,
                                       1.5,
                                       1.5};
    return divisors;
}

using FloorFn = void (*)(const double*, const double*, std::uint32_t, const double*, int);

void bmDivisionFloor(benchmark::State& state, FloorFn floor, int divisions, std::uint32_t count) {
    const double* divisors = floorDivisors();
    for (auto _ : state) {
        floor(kPoints.xs, kPoints.ys, count, divisors, divisions);
    }
    reportPerPoint(state, count);
}

// N threads running the division floor at once: how the processors' own
// dividers scale, with nothing of the plug-in, no shared data and no call,
// the yardstick for the camera's figures above (cores that share a divider
// or a lower clock with every core busy show here first).
void bmThreadsFloor(benchmark::State& state, FloorFn floor) {
    const OwnProcessor own(state.thread_index());
    for (auto _ : state) {
        floor(kPoints.xs, kPoints.ys, kBundle, floorDivisors(), 7);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBundle);
}

// --- the peer: the film transform folded into one 2x3 affine matrix ---------

// x' = a x + b y + c, y' = d x + e y + f.
struct Affine {
    double a, b, c, d, e, f;
};

// `outer` after `inner`.
Affine compose(const Affine& outer, const Affine& inner) {
    return Affine{outer.a * inner.a + outer.b * inner.d,
                  outer.a * inner.b + outer.b * inner.e,
                  outer.a * inner.c + outer.b * inner.f + outer.c,
                  outer.d * inner.a + outer.e * inner.d,
                  outer.d * inner.b + outer.e * inner.e,
                  outer.d * inner.c + outer.e * inner.f + outer.f};
}

// The same steps as the film transform, composed in real arithmetic with the
// platform's sine and cosine: what a renderer without the bit-exactness
// contract computes once per frame or per call.
Affine affineFromFilm(std::int32_t width, std::int32_t height, const FilmParams& p) {
    const double wd = width;
    const double hd = height;
    const double m = hd / wd;
    const double post = p.postscale;
    const double pre = p.prescale;
    Affine t{2.0 / (wd * post), 0.0, -1.0 / post, 0.0, -2.0 / (hd * post), 1.0 / post};
    const Affine shift{1.0, 0.0, p.transx, 0.0, 1.0, p.transy / m};
    if (p.rot_before_trans != 0) {
        t = compose(shift, t);
    }
    if (filmtrans::rotationApplies(p.rotation)) {
        const double s = std::sin(static_cast<double>(p.rotation));
        const double c = std::cos(static_cast<double>(p.rotation));
        const double px = p.pivotx;
        const double py = p.pivoty / m;
        // About the pivot: (px, py) + R (u - px, v - py).
        const Affine rotate{c,     -m * s, px - c * px + m * s * py,
                            s / m, c,      py - s / m * px - c * py};
        t = compose(rotate, t);
    }
    if (p.rot_before_trans == 0) {
        t = compose(shift, t);
    }
    const Affine toPixels{wd * 0.5 / pre, 0.0, wd * 0.5, 0.0, -hd * 0.5 / pre, hd * 0.5};
    return compose(toPixels, t);
}

void applyAffine(const Affine& t, const double* __restrict xs, const double* __restrict ys,
                 std::uint32_t count, double* __restrict outX, double* __restrict outY) {
    for (std::uint32_t i = 0; i < count; ++i) {
        outX[i] = t.a * xs[i] + t.b * ys[i] + t.c;
        outY[i] = t.d * xs[i] + t.e * ys[i] + t.f;
    }
}

// With `perCall`, the matrix is formed on every call; otherwise once, as a
// renderer would fold it once per frame.
void bmAffinePeer(benchmark::State& state, const Variant* v, bool perCall) {
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    FilmParams params = v->params;
    Affine perFrame = affineFromFilm(v->width, v->height, params);
    for (auto _ : state) {
        benchmark::DoNotOptimize(params);
        benchmark::DoNotOptimize(perFrame);
        applyAffine(perCall ? affineFromFilm(v->width, v->height, params) : perFrame, kPoints.xs,
                    kPoints.ys, kBundle, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
    // How far the peer lands from the bit-exact batch form.
    double exactX[kBundle];
    double exactY[kBundle];
    filmtrans::wrappedFromOutputBatchScalar(kPoints.xs, kPoints.ys, kBundle, v->width, v->height,
                                            v->params, exactX, exactY);
    double deviation = 0.0;
    int inexact = 0;
    for (std::uint32_t i = 0; i < kBundle; ++i) {
        deviation = std::fmax(deviation, std::fabs(outX[i] - exactX[i]));
        deviation = std::fmax(deviation, std::fabs(outY[i] - exactY[i]));
        inexact += (outX[i] != exactX[i] ? 1 : 0) + (outY[i] != exactY[i] ? 1 : 0);
    }
    state.counters["max_dev_px"] = deviation;
    state.counters["inexact_of_128"] = inexact;
}

// --- names --------------------------------------------------------------------

std::string camerasName(bool consuming) {
    return consuming ? "consuming" : "trivial";
}
std::string raysName(const char* variant, bool consuming, std::uint32_t count) {
    return std::string("computeRays/") + variant + "/" + camerasName(consuming) + "/" +
           std::to_string(count);
}
std::string pathName(const char* path, const char* variant, std::uint32_t count) {
    return std::string("path/") + path + "/" + variant + "/" + std::to_string(count);
}
// The floor of a path is the division floor in its vector width: the fused
// multiply-add path's is AVX's, four lanes.
std::string floorWidth(const char* path) {
    return std::string(path) == "fma" ? "avx" : path;
}
std::string floorName(const char* path, int divisions, std::uint32_t count) {
    return "divisionFloor/" + floorWidth(path) + "/" + std::to_string(divisions) + "/" +
           std::to_string(count);
}

// --- summary ----------------------------------------------------------------

// Collects each benchmark's counters (with repetitions: the "fastest"
// aggregate where there is one, else the median) and prints the figures,
// their ratios and the targets after the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Tabular, without colour codes: the output is meant to be kept.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (name.rfind("threads/", 0) == 0) {
                name += "/" + std::to_string(run.threads);
            }
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            const bool fastest = aggregate && run.aggregate_name == "fastest";
            const bool median = aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            // One figure per benchmark: the fastest repetition over the
            // median over a single run.
            const int rank = fastest ? 3 : median ? 2 : single ? 1 : 0;
            if (run.error_occurred || rank == 0 || rank < ranks_[name]) {
                continue;
            }
            ranks_[name] = rank;
            Figures& f = figures_[name];
            for (const auto& [key, counter] : run.counters) {
                // Times per point and per call are kept in nanoseconds.
                const bool time = key == "per_point" || key == "per_call";
                f[key] = time ? counter.value * 1e9 : counter.value;
            }
            if (name.rfind("threads/", 0) == 0) {
                f["threads"] = static_cast<double>(run.threads);
                const auto items = run.counters.find("items_per_second");
                f["points_per_second"] = items == run.counters.end() ? NAN : items->second.value;
                // CPU time of one call in one thread: it stays put when the
                // camera scales and other programs take the processors.
                f["cpu_ns_per_call"] = run.GetAdjustedCPUTime() *
                                       (run.time_unit == benchmark::kNanosecond ? 1.0 : NAN);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printSummary();
    }

private:
    using Figures = std::map<std::string, double>;

    double get(const std::string& name, const char* key) const {
        const auto it = figures_.find(name);
        if (it == figures_.end()) {
            return NAN;
        }
        const auto c = it->second.find(key);
        return c == it->second.end() ? NAN : c->second;
    }
    bool has(const std::string& prefix) const {
        const auto it = figures_.lower_bound(prefix);
        return it != figures_.end() && it->first.rfind(prefix, 0) == 0;
    }
    static const char* verdict(double value, double target, bool atMost) {
        if (std::isnan(value)) {
            return "not measured";
        }
        return (atMost ? value <= target : value >= target) ? "met" : "missed";
    }

    void printSummary() const {
        const BatchPath& preferred = filmtrans::preferredBatchPath();
        const char* widest = preferred.name;
        std::printf(
            "\n## Summary (fastest repetitions; the plug-in runs the %s path; plug-in %s)\n",
            widest, loaded().path().c_str());
        if (has("computeRays/")) {
            printRays(widest);
        }
        if (has("path/")) {
            printPaths();
        }
        if (has("computeRay/")) {
            printRay();
        }
        if (has("defaultEnvironmentPerCall/")) {
            printEnvironmentPerCall();
        }
        if (has("affinePeer/")) {
            printPeer();
        }
        if (has("threads/")) {
            printThreads();
        }
        std::fflush(stdout);
    }

    void printRays(const char* widest) const {
        const double floor7 = get(floorName(widest, 7, kBundle), "per_point");
        std::printf(
            "\n| computeRays, 64 points, through the host | divisions left | reads every "
            "point, ns/point | reads none, ns/point | ratio to the %s 7-division floor (%.3f) "
            "| scalar baseline | speed-up |\n|---|---|---|---|---|---|---|\n",
            floorWidth(widest).c_str(), floor7);
        for (const Variant& v : kVariants) {
            const filmtrans::BatchSetup s = filmtrans::makeBatchSetup(v.width, v.height, v.params);
            const double consuming = get(raysName(v.name, true, kBundle), "per_point");
            const double baseline = get(std::string("scalarBaseline/") + v.name, "per_point");
            std::printf("| %s | %d of %d | %.3f | %.3f | %.2f | %.3f | %.2f |\n", v.name,
                        v.divisionsPerPoint - divisionsSaved(s), v.divisionsPerPoint, consuming,
                        get(raysName(v.name, false, kBundle), "per_point"), consuming / floor7,
                        baseline, baseline / consuming);
        }

        std::printf("\n| per call | ns/call |\n|---|---|\n");
        std::printf("| computeRays of the camera that reads every point, alone | %.2f |\n",
                    get("wrapped/consuming/computeRays", "per_call"));
        std::printf("| computeRays of the camera that reads nothing, alone | %.2f |\n",
                    get("wrapped/trivial/computeRays", "per_call"));
        for (const char* name : {"Scaled", "TranslationFirst", "Unrotated"}) {
            std::printf("| computeRays, empty bundle, %s | %.2f |\n", name,
                        get(raysName(name, true, 0), "per_call"));
        }
        std::printf("| frameBegin + frameEnd | %.2f |\n", get("frame/beginAndEnd", "per_call"));
        std::printf("| allocations per ray call (in-process camera) | %.0f |\n",
                    get("inProcess/allocations", "allocs_per_call"));

        std::printf(
            "\n| bundle size | Scaled, reads every point, ns/point | %s 7-division floor "
            "of that size | ratio |\n|---|---|---|---|\n",
            floorWidth(widest).c_str());
        for (const std::uint32_t n : kSizes) {
            const double rays = get(raysName("Scaled", true, n), "per_point");
            const double floor = get(floorName(widest, 7, n), "per_point");
            std::printf("| %u | %.3f | %.3f | %.2f |\n", n, rays, floor, rays / floor);
        }

        const double scaled = get(raysName("Scaled", true, kBundle), "per_point");
        const double rotated = get(raysName("TranslationFirst", true, kBundle), "per_point");
        const double peer = get("affinePeerPerFrame/TranslationFirst", "per_point");
        const double sixteen = get(raysName("Scaled", true, 16), "per_point") /
                               get(floorName(widest, 7, 16), "per_point");
        const double empty = get(raysName("TranslationFirst", true, 0), "per_call");
        const double rayRatio = get("computeRay/TranslationFirst/consuming", "per_call") /
                                get("computeRay/Unrotated/consuming", "per_call");
        const double scaledRayRatio = get("computeRay/Scaled/consuming", "per_call") /
                                      get("computeRay/ScaledUnrotated/consuming", "per_call");
        std::printf("\n| target | measured | |\n|---|---|---|\n");
        std::printf(
            "| computeRays, rotation, scales 1.5 and 0.8, 64 points: at most 1.10x the "
            "floor | %.2fx | %s |\n",
            scaled / floor7, verdict(scaled / floor7, 1.10, true));
        std::printf(
            "| computeRays, rotation, default scales, 64 points: at most 0.60x the floor "
            "| %.2fx (%.2fx the affine peer) | %s |\n",
            rotated / floor7, rotated / peer, verdict(rotated / floor7, 0.60, true));
        std::printf("| 16-point bundles: at most 1.3x the 16-point floor | %.2fx | %s |\n", sixteen,
                    verdict(sixteen, 1.3, true));
        std::printf("| empty bundle: at most 10 ns | %.2f ns | %s |\n", empty,
                    verdict(empty, 10.0, true));
        std::printf(
            "| computeRay with rotation: at most 1.2x without (default scales) | %.2fx | "
            "%s |\n",
            rayRatio, verdict(rayRatio, 1.2, true));
        std::printf(
            "| computeRay with rotation: at most 1.2x without (scales 1.5 and 0.8) | "
            "%.2fx | %s |\n",
            scaledRayRatio, verdict(scaledRayRatio, 1.2, true));
    }

    // How many of the formula's divisions per point a setup turns into
    // multiplications.
    static int divisionsSaved(const filmtrans::BatchSetup& s) {
        int saved = 0;
        saved += (s.exactDivisors & filmtrans::kExactOutputWidth) != 0 ? 1 : 0;
        saved += (s.exactDivisors & filmtrans::kExactOutputHeight) != 0 ? 1 : 0;
        saved += (s.exactDivisors & filmtrans::kExactPostscale) != 0 ? 2 : 0;
        saved += (s.exactDivisors & filmtrans::kExactPrescale) != 0 ? 2 : 0;
        if (s.variant != filmtrans::FilmVariant::Unrotated) {
            saved += (s.exactDivisors & filmtrans::kExactAspect) != 0 ? 1 : 0;
        }
        return saved;
    }

    void printPaths() const {
        std::printf(
            "\n| per-point work alone, 64 points | ns/point | 7-division floor, same width | "
            "ratio |\n|---|---|---|---|\n");
        for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
            for (const char* v : {"Scaled", "TranslationFirst"}) {
                const double t = get(pathName(path.name, v, kBundle), "per_point");
                const double floor = get(floorName(path.name, 7, kBundle), "per_point");
                std::printf("| %s, %s | %.3f | %.3f | %.2f |\n", path.name, v, t, floor, t / floor);
            }
        }
    }

    void printRay() const {
        std::printf(
            "\n| computeRay, through the host | reads the point, ns/call | reads nothing, "
            "ns/call | the wrapped camera alone | arithmetic alone, setup formed | "
            "arithmetic alone, forming the setup |\n|---|---|---|---|---|---|\n");
        for (const Variant& v : kVariants) {
            const std::string name = v.name;
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", v.name,
                        get("computeRay/" + name + "/consuming", "per_call"),
                        get("computeRay/" + name + "/trivial", "per_call"),
                        get("wrapped/consuming/computeRay", "per_call"),
                        get("wrappedFromOutput/formed/" + name, "per_call"),
                        get("wrappedFromOutput/forming/" + name, "per_call"));
        }
    }

    void printEnvironmentPerCall() const {
        std::printf(
            "\n| default environment guaranteed per ray call, through the host, reads every "
            "point | as today | environment saved, set and restored per call | cost |\n"
            "|---|---|---|---|\n");
        for (const char* name : {"Scaled", "TranslationFirst"}) {
            for (const std::uint32_t n : {kBundle, 16U}) {
                const double today = get(raysName(name, true, n), "per_point");
                const double guarded = get(std::string("defaultEnvironmentPerCall/computeRays/") +
                                               name + "/" + std::to_string(n),
                                           "per_point");
                std::printf("| computeRays, %s, %u points, ns/point | %.3f | %.3f | %+.1f %% |\n",
                            name, n, today, guarded, 100.0 * (guarded / today - 1.0));
            }
            const double today = get(std::string("computeRay/") + name + "/consuming", "per_call");
            const double guarded =
                get(std::string("defaultEnvironmentPerCall/computeRay/") + name, "per_call");
            std::printf("| computeRay, %s, ns/call | %.2f | %.2f | %+.1f %% |\n", name, today,
                        guarded, 100.0 * (guarded / today - 1.0));
        }
    }

    void printPeer() const {
        std::printf(
            "\n| 2x3 affine peer, 64 points | matrix per frame, ns/point | matrix per call, "
            "ns/point | largest deviation from the batch form, px | results not bit-exact, "
            "of 128 |\n|---|---|---|---|---|\n");
        for (const Variant& v : kVariants) {
            const std::string name = std::string("affinePeer/") + v.name;
            std::printf("| %s | %.3f | %.3f | %.3g | %.0f |\n", v.name,
                        get(std::string("affinePeerPerFrame/") + v.name, "per_point"),
                        get(name, "per_point"), get(name, "max_dev_px"),
                        get(name, "inexact_of_128"));
        }
    }

    // The rate of `prefix`/N against N times the rate of one thread.
    double scaling(const std::string& prefix, double threads) const {
        const double one = get(prefix + "1", "points_per_second");
        return get(prefix + std::to_string(static_cast<int>(threads)), "points_per_second") /
               (threads * one);
    }

    void printThreads() const {
        const std::string camera = "threads/computeRays/Scaled/";
        std::string floor;
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& [name, f] : figures_) {
            if (name.rfind(camera, 0) == 0) {
                rows.emplace_back(f.at("threads"), name);
            } else if (name.rfind("threads/divisionFloor/", 0) == 0) {
                floor = name.substr(0, name.rfind('/') + 1);
            }
        }
        std::sort(rows.begin(), rows.end());
        const double single = get(camera + "1", "points_per_second");
        std::printf(
            "\n| threads on one installed camera (Scaled, 64 points, reads every point) "
            "| Mpoints/s | N x one thread | ratio | at least 0.9 | CPU ns per call and thread "
            "| the division floor's own ratio | ratio / floor's |\n"
            "|---|---|---|---|---|---|---|---|\n");
        for (const auto& [threads, name] : rows) {
            const double ratio = scaling(camera, threads);
            const double floorRatio = floor.empty() ? NAN : scaling(floor, threads);
            std::printf("| %.0f | %.1f | %.1f | %.2f | %s | %.0f | %.2f | %.2f |\n", threads,
                        get(name, "points_per_second") / 1e6, threads * single / 1e6, ratio,
                        verdict(ratio, 0.9, false), get(name, "cpu_ns_per_call"), floorRatio,
                        ratio / floorRatio);
        }
    }

    std::map<std::string, Figures> figures_;
    std::map<std::string, int> ranks_;
};

// With repetitions, the fastest of them as an aggregate of its own.
double fastestOf(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

template <class... Args>
void add(const std::string& name, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->ComputeStatistics("fastest", fastestOf);
}

void registerAll() {
    for (const Variant& v : kVariants) {
        for (const bool consuming : {true, false}) {
            add(raysName(v.name, consuming, kBundle), bmComputeRays, &v, consuming, kBundle);
        }
    }
    for (const std::uint32_t n : kSizes) {
        if (n != kBundle) {
            add(raysName("Scaled", true, n), bmComputeRays, &variant("Scaled"), true, n);
        }
    }
    for (const char* name : {"Scaled", "TranslationFirst", "Unrotated"}) {
        add(raysName(name, true, 0), bmComputeRays, &variant(name), true, 0U);
    }
    for (const bool consuming : {true, false}) {
        add(("wrapped/" + camerasName(consuming) + "/computeRays"), bmWrappedComputeRays,
            consuming);
        add(("wrapped/" + camerasName(consuming) + "/computeRay"), bmWrappedComputeRay, consuming);
    }
    add("inProcess/allocations", bmInProcessAllocations);
    for (const Variant& v : kVariants) {
        add((std::string("scalarBaseline/") + v.name), bmScalarBaseline, &v);
    }
    for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
        for (const char* name : {"Scaled", "TranslationFirst"}) {
            for (const std::uint32_t n : kSizes) {
                add(pathName(path.name, name, n), bmPath, path, &variant(name), n);
            }
        }
    }
    struct Floor {
        const char* name;
        FloorFn fn;
    };
    std::vector<Floor> floors{{"scalar", filmbench::divisionFloorScalar}};
#if defined(__x86_64__) || defined(__i386__)
    floors.push_back({"sse2", filmbench::divisionFloorSse2});
    for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
        if (std::string(path.name) == "avx") {
            floors.push_back({"avx", filmbench::divisionFloorAvx});
        }
    }
#endif
    for (const Floor& f : floors) {
        for (const std::uint32_t n : kSizes) {
            add(floorName(f.name, 7, n), bmDivisionFloor, f.fn, 7, n);
        }
        add(floorName(f.name, 6, kBundle), bmDivisionFloor, f.fn, 6, kBundle);
    }
    for (const Variant& v : kVariants) {
        add((std::string("affinePeer/") + v.name), bmAffinePeer, &v, true);
        add((std::string("affinePeerPerFrame/") + v.name), bmAffinePeer, &v, false);
    }
    for (const Variant& v : kVariants) {
        for (const bool consuming : {true, false}) {
            add((std::string("computeRay/") + v.name + "/" + camerasName(consuming)), bmComputeRay,
                &v, consuming);
        }
        for (const bool formed : {true, false}) {
            add((std::string("wrappedFromOutput/") + (formed ? "formed/" : "forming/") + v.name),
                bmWrappedFromOutput, &v, formed);
        }
    }
    add("frame/beginAndEnd", bmFrame);
    for (const char* name : {"Scaled", "TranslationFirst"}) {
        if (std::string(name) == "TranslationFirst") {
            add(raysName(name, true, 16), bmComputeRays, &variant(name), true, 16U);
        }
        for (const std::uint32_t n : {kBundle, 16U}) {
            add(std::string("defaultEnvironmentPerCall/computeRays/") + name + "/" +
                    std::to_string(n),
                bmComputeRaysInDefaultEnvironment, &variant(name), n);
        }
        add(std::string("defaultEnvironmentPerCall/computeRay/") + name,
            bmComputeRayInDefaultEnvironment, &variant(name));
    }

    // 1, 2, 4, ... threads, and the number of processors.
    const int processors = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int n = 1; n < processors; n *= 2) {
        counts.push_back(n);
    }
    counts.push_back(processors);
    for (const int n : counts) {
        benchmark::RegisterBenchmark("threads/computeRays/Scaled", bmThreads)
            ->Threads(n)
            ->UseRealTime();
        // The widest floor: the one the camera's path is measured against.
        benchmark::RegisterBenchmark(
            (std::string("threads/divisionFloor/") + floors.back().name).c_str(), bmThreadsFloor,
            floors.back().fn)
            ->Threads(n)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const Variant& shared = variant("Scaled");
    InstalledCamera sharedCamera(loaded(), shared.params, shared.width, shared.height, gConsuming);
    gSharedCamera = &sharedCamera;
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
