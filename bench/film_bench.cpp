// The film transform against its limit and its peers: computeRays on full
// bundles for each variant, the division floor in the same vector width, the
// scalar batch form as the baseline, every packed path on its own, the 2x3
// affine matrix that a renderer without a bit-exactness contract would use,
// computeRay per call, the forwarding overhead, and one frame's
// frameBegin/frameEnd. After the usual output a summary prints the ratios
// as Markdown tables (the medians when run with repetitions).
//
// Run: scripts/bench, or build/<dir>/bin/film_bench [benchmark flags].

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/division_floor.h"
#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_trans_camera_plugin.h"
#include "camera_film_trans/film_trans_param_desc.h"
#include "camera_film_trans/film_transform.h"
#include "camera_film_trans/user_plugin_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_plugin_interface.h"
#include "host_kit/null_camera.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/film_params.h"

namespace {

using filmtrans::BatchPath;
using filmtrans::FilmParams;

constexpr std::uint32_t kBundle = ZUtils::kMaxBundlePoints;
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// The four parameter sets measured: without rotation, with the translation
// before and after it, and with everything set. Every one has a translation;
// the last adds an off-centre pivot and scales other than 1, which shows
// whether the divider finishes divisions by one early (the others have them).
struct Variant {
    const char* name;
    FilmParams params;
    int divisionsPerPoint;
};
using testing_support::paramsWith;
const Variant kVariants[] = {
    {"Unrotated", paramsWith({{"transx", 0.5F}, {"transy", 0.25F}}), 6},
    {"TranslationFirst", paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}}), 7},
    {"TranslationLast",
     paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}, {"rot_before_trans", 0}}),
     7},
    {"Scaled", testing_support::everyParameterSet(), 7},
};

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

// A wrapped camera that does nothing, so that the cost of forwarding shows.
using TrivialCamera = hostkit::NullCamera;

// A FilmTransCamera bound as frameBegin binds it, in front of a TrivialCamera.
struct BoundCamera {
    TrivialCamera wrapped;
    ZUtils::FrameRecord frame{kWidth, kHeight};
    FilmTransCamera camera;

    explicit BoundCamera(const FilmParams& p) {
        camera.frameRecord = &frame;
        camera.wrappedCamera = &wrapped;
        camera.params = p;
    }
};

// The renderer calls through the camera interface; hiding the pointer keeps
// the compiler from calling the final class directly.
ZUtils::ZolmiCamera* opaque(ZUtils::ZolmiCamera* camera) {
    benchmark::DoNotOptimize(camera);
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

void reportAllocations(benchmark::State& state, std::uint64_t before, std::uint32_t calls) {
    const std::uint64_t made = testing_support::allocationCount() - before;
    state.counters["allocs_per_call"] =
        static_cast<double>(made) / (static_cast<double>(state.iterations()) * calls);
}

// --- the plug-in's own calls ------------------------------------------------

void bmComputeRays(benchmark::State& state, const Variant& v) {
    BoundCamera bound(v.params);
    ZUtils::ZolmiCamera* camera = opaque(&bound.camera);
    ZUtils::PointBundle bundle{kBundle};
    const std::uint64_t before = testing_support::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    reportAllocations(state, before, 1);
    reportPerPoint(state, kBundle);
}

// An empty bundle: the per-call setup (with sine and cosine) and the
// forwarding, without any point.
void bmComputeRaysEmpty(benchmark::State& state, const Variant& v) {
    BoundCamera bound(v.params);
    ZUtils::ZolmiCamera* camera = opaque(&bound.camera);
    ZUtils::PointBundle bundle{0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    reportPerCall(state, 1);
}

void bmTrivialComputeRays(benchmark::State& state) {
    TrivialCamera wrapped;
    ZUtils::ZolmiCamera* camera = opaque(&wrapped);
    ZUtils::PointBundle bundle{kBundle};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera->computeRays(&bundle, kPoints.xs, kPoints.ys, 0, 0, false));
    }
    reportPerCall(state, 1);
}

void bmComputeRay(benchmark::State& state, const Variant& v) {
    BoundCamera bound(v.params);
    ZUtils::ZolmiCamera* camera = opaque(&bound.camera);
    const std::uint64_t before = testing_support::allocationCount();
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(
                camera->computeRay(kPoints.xs[i], kPoints.ys[i], 0, 0, 0, 0, 0, 0, 0, 0));
        }
    }
    reportAllocations(state, before, kBundle);
    reportPerCall(state, kBundle);
}

void bmTrivialComputeRay(benchmark::State& state) {
    TrivialCamera wrapped;
    ZUtils::ZolmiCamera* camera = opaque(&wrapped);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(
                camera->computeRay(kPoints.xs[i], kPoints.ys[i], 0, 0, 0, 0, 0, 0, 0, 0));
        }
    }
    reportPerCall(state, kBundle);
}

// The single-point arithmetic alone, as computeRay runs it.
void bmWrappedFromOutput(benchmark::State& state, const Variant& v) {
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBundle; ++i) {
            benchmark::DoNotOptimize(filmtrans::wrappedFromOutput(kPoints.xs[i], kPoints.ys[i],
                                                                  kWidth, kHeight, v.params));
        }
    }
    reportPerCall(state, kBundle);
}

// The host's frameBegin and frameEnd on an instance made by the plug-in's
// descriptor, through the host-bound interface as the host calls them.
void bmFrame(benchmark::State& state) {
    FilmTransCamera_ParamDesc schema;
    UserPluginDesc desc(&schema);
    auto* plugin = static_cast<FilmTransCamera_Plugin*>(desc.newPlugin(nullptr));
    auto* iface = static_cast<ZUtils::ZolmiPluginInterface*>(
        plugin->getInterface(ZUtils::kZolmiPluginInterfaceId));
    benchmark::DoNotOptimize(iface);
    TrivialCamera rendererCamera;
    ZUtils::ViewRecord view{&rendererCamera};
    ZUtils::FrameRecord frame{kWidth, kHeight};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    const std::uint64_t before = testing_support::allocationCount();
    for (auto _ : state) {
        iface->frameBegin(&renderer);
        iface->frameEnd(&renderer);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before, 1);
    reportPerCall(state, 1);
    if (view.activeCamera != &rendererCamera) {
        state.SkipWithError("frameEnd did not give the renderer its camera back");
    }
    desc.deletePlugin(plugin);
}

// --- the batch form without the camera --------------------------------------

void bmWrappedFromOutputBatch(benchmark::State& state, const Variant& v) {
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    for (auto _ : state) {
        filmtrans::wrappedFromOutputBatch(kPoints.xs, kPoints.ys, kBundle, kWidth, kHeight,
                                          v.params, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
}

// The baseline: the scalar batch form, one point at a time, setup included.
void bmScalarBaseline(benchmark::State& state, const Variant& v) {
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    for (auto _ : state) {
        filmtrans::wrappedFromOutputBatchScalar(kPoints.xs, kPoints.ys, kBundle, kWidth, kHeight,
                                                v.params, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
}

// One path's per-point work alone, the per-call setup formed beforehand.
void bmPath(benchmark::State& state, BatchPath path, const Variant& v) {
    const filmtrans::BatchSetup k = filmtrans::makeBatchSetup(kWidth, kHeight, v.params);
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    for (auto _ : state) {
        path.map(k, kPoints.xs, kPoints.ys, kBundle, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
}

// The divisors of the Scaled variant, in the order of the batch form: the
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

void bmDivisionFloor(benchmark::State& state, FloorFn floor, int divisions) {
    const double* divisors = floorDivisors();
    for (auto _ : state) {
        floor(kPoints.xs, kPoints.ys, kBundle, divisors, divisions);
    }
    reportPerPoint(state, kBundle);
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

// With `perCall`, the matrix is formed on every call, as computeRays forms its
// setup; otherwise once, as a renderer would fold it once per frame.
void bmAffinePeer(benchmark::State& state, const Variant& v, bool perCall) {
    alignas(32) double outX[kBundle];
    alignas(32) double outY[kBundle];
    FilmParams params = v.params;
    Affine perFrame = affineFromFilm(kWidth, kHeight, params);
    for (auto _ : state) {
        benchmark::DoNotOptimize(params);
        benchmark::DoNotOptimize(perFrame);
        applyAffine(perCall ? affineFromFilm(kWidth, kHeight, params) : perFrame, kPoints.xs,
                    kPoints.ys, kBundle, outX, outY);
        benchmark::ClobberMemory();
    }
    reportPerPoint(state, kBundle);
    // How far the peer lands from the bit-exact batch form.
    double exactX[kBundle];
    double exactY[kBundle];
    filmtrans::wrappedFromOutputBatchScalar(kPoints.xs, kPoints.ys, kBundle, kWidth, kHeight,
                                            v.params, exactX, exactY);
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

// --- summary ----------------------------------------------------------------

// Collects each benchmark's counters (the median when repeated) and prints
// the ratios after the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            if (run.error_occurred || (!median && !single) || (single && medians_.count(name))) {
                continue;
            }
            if (median) {
                medians_[name] = true;
            }
            Figures& f = figures_[name];
            for (const auto& [key, counter] : run.counters) {
                // Times per point and per call are kept in nanoseconds.
                const bool time = key == "per_point" || key == "per_call";
                f[key] = time ? counter.value * 1e9 : counter.value;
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

    void printSummary() const {
        const BatchPath& preferred = filmtrans::preferredBatchPath();
        const std::string floorName = std::string("divisionFloor/") + preferred.name + "/";
        std::printf("\n## Summary (medians; computeRays runs the %s path)\n\n", preferred.name);
        std::printf(
            "| computeRays, 64 points | ns/point | division floor, %s | ratio to floor | "
            "batch form without the camera | scalar baseline | speed-up vs baseline | "
            "2x3 affine peer | allocations per call |\n|---|---|---|---|---|---|---|---|---|\n",
            preferred.name);
        for (const Variant& v : kVariants) {
            const std::string name = v.name;
            const double rays = get("computeRays/" + name, "per_point");
            const double floor =
                get(floorName + std::to_string(v.divisionsPerPoint) + "_divisions", "per_point");
            const double baseline = get("scalarBaseline/" + name, "per_point");
            std::printf(
                "| %s (%d divisions) | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.3f | %.0f |\n",
                v.name, v.divisionsPerPoint, rays, floor, rays / floor,
                get("wrappedFromOutputBatch/" + name, "per_point"), baseline, baseline / rays,
                get("affinePeerPerFrame/" + name, "per_point"),
                get("computeRays/" + name, "allocs_per_call"));
        }

        std::printf(
            "\n| per-point work alone, 64 points | ns/point | division floor ns/point | ratio |\n"
            "|---|---|---|---|\n");
        for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
            for (const Variant& v : kVariants) {
                const double t = get(std::string("path/") + path.name + "/" + v.name, "per_point");
                const double floor = get(std::string("divisionFloor/") + path.name + "/" +
                                             std::to_string(v.divisionsPerPoint) + "_divisions",
                                         "per_point");
                std::printf("| %s, %s | %.3f | %.3f | %.2f |\n", path.name, v.name, t, floor,
                            t / floor);
            }
        }

        const double trivialRay = get("trivialCamera/computeRay", "per_call");
        std::printf(
            "\n| computeRay, per call | ns/call | forwarded call alone | arithmetic alone | "
            "excess over both | allocations per call |\n|---|---|---|---|---|---|\n");
        for (const Variant& v : kVariants) {
            const double ray = get(std::string("computeRay/") + v.name, "per_call");
            const double arithmetic = get(std::string("wrappedFromOutput/") + v.name, "per_call");
            std::printf("| %s | %.2f | %.2f | %.2f | %+.2f | %.0f |\n", v.name, ray, trivialRay,
                        arithmetic, ray - trivialRay - arithmetic,
                        get(std::string("computeRay/") + v.name, "allocs_per_call"));
        }

        std::printf("\n| per call | ns/call |\n|---|---|\n");
        std::printf("| computeRays forwarded by the trivial camera alone | %.2f |\n",
                    get("trivialCamera/computeRays", "per_call"));
        for (const char* v : {"Unrotated", "TranslationFirst"}) {
            std::printf("| computeRays, empty bundle, %s (setup and forwarding) | %.2f |\n", v,
                        get(std::string("computeRaysEmpty/") + v, "per_call"));
        }
        std::printf("| frameBegin + frameEnd | %.2f |\n", get("frame/beginAndEnd", "per_call"));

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
        std::fflush(stdout);
    }

    std::map<std::string, Figures> figures_;
    std::map<std::string, bool> medians_;
};

void registerAll() {
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("computeRays/") + v.name).c_str(), bmComputeRays,
                                     v);
    }
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("scalarBaseline/") + v.name).c_str(),
                                     bmScalarBaseline, v);
    }
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("wrappedFromOutputBatch/") + v.name).c_str(),
                                     bmWrappedFromOutputBatch, v);
    }
    for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
        for (const Variant& v : kVariants) {
            benchmark::RegisterBenchmark((std::string("path/") + path.name + "/" + v.name).c_str(),
                                         bmPath, path, v);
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
        for (int divisions : {6, 7}) {
            benchmark::RegisterBenchmark((std::string("divisionFloor/") + f.name + "/" +
                                          std::to_string(divisions) + "_divisions")
                                             .c_str(),
                                         bmDivisionFloor, f.fn, divisions);
        }
    }
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("affinePeer/") + v.name).c_str(), bmAffinePeer, v,
                                     true);
        benchmark::RegisterBenchmark((std::string("affinePeerPerFrame/") + v.name).c_str(),
                                     bmAffinePeer, v, false);
    }
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("computeRay/") + v.name).c_str(), bmComputeRay,
                                     v);
    }
    benchmark::RegisterBenchmark("trivialCamera/computeRay", bmTrivialComputeRay);
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("wrappedFromOutput/") + v.name).c_str(),
                                     bmWrappedFromOutput, v);
    }
    benchmark::RegisterBenchmark("trivialCamera/computeRays", bmTrivialComputeRays);
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        benchmark::RegisterBenchmark((std::string("computeRaysEmpty/") + v.name).c_str(),
                                     bmComputeRaysEmpty, v);
    }
    benchmark::RegisterBenchmark("frame/beginAndEnd", bmFrame);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
