// Many threads ask one FilmTransCamera for rays at once, as a renderer's
// worker threads do during a frame. The camera writes nothing but each call's
// own storage, so every call must map its points exactly as the scalar forms
// do, whatever runs beside it. Built with ThreadSanitizer, the same run also
// shows that no call touches memory that another call writes.
//
// The run is bounded by default; ZOLMI_STRESS_THREADS and ZOLMI_STRESS_CALLS
// make it larger on demand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_transform.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/null_camera.h"

namespace {

using ZUtils::PointBundle;
using ZUtils::ZolmiCamera;

constexpr std::uint32_t kBundleCapacity = ZUtils::kMaxBundlePoints;

// What the wrapped camera received in one call, kept per thread: the thread
// number travels as a pass-through argument, so concurrent calls never write
// the same record.
struct Received {
    double rayX;
    double rayY;
    std::uint32_t pointCount;
    double xs[kBundleCapacity];
    double ys[kBundleCapacity];
};

class PerThreadCamera final : public hostkit::NullCamera {
public:
    explicit PerThreadCamera(std::size_t threads) : received_(threads) {}

    std::int32_t computeRay(double x, double y, std::uint64_t thread, std::uint32_t arg0,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t) override {
        received_[thread].rayX = x;
        received_[thread].rayY = y;
        return static_cast<std::int32_t>(arg0);
    }
    std::int32_t computeRays(PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t thread, std::uint32_t b, bool) override {
        Received& r = received_[thread];
        r.pointCount = bundle->pointCount;
        std::copy(xs, xs + bundle->pointCount, r.xs);
        std::copy(ys, ys + bundle->pointCount, r.ys);
        return static_cast<std::int32_t>(b);
    }

    const Received& received(std::size_t thread) const { return received_[thread]; }

private:
    std::vector<Received> received_;
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

unsigned fromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

struct Tally {
    std::atomic<std::uint64_t> rayCalls{0};
    std::atomic<std::uint64_t> bundleCalls{0};
    std::atomic<std::uint64_t> points{0};
    std::atomic<std::uint64_t> mismatches{0};
};

// One worker: `calls` rounds of one computeRay and one computeRays, bundle
// sizes cycling through 0..64, each result checked against the scalar forms.
void work(FilmTransCamera& camera, const PerThreadCamera& wrapped, std::uint32_t thread,
          unsigned calls, const std::atomic<bool>& go, Tally& tally) {
    std::mt19937_64 rng(0x5EED0000U + thread);
    std::uniform_real_distribution<double> coord(-100.0, 800.0);
    const filmtrans::FilmParams params = camera.params;
    const std::int32_t width = camera.frameRecord->width;
    const std::int32_t height = camera.frameRecord->height;
    double xs[kBundleCapacity];
    double ys[kBundleCapacity];
    double expectedXs[kBundleCapacity];
    double expectedYs[kBundleCapacity];
    std::uint64_t mismatches = 0;
    std::uint64_t points = 0;

    while (!go.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    for (unsigned call = 0; call < calls; ++call) {
        const double x = coord(rng);
        const double y = coord(rng);
        const std::int32_t rayResult = camera.computeRay(x, y, thread, call, 0, 0, 0, 0, 0, 0);
        const filmtrans::FilmPoint expected =
            filmtrans::wrappedFromOutput(x, y, width, height, params);
        const Received& got = wrapped.received(thread);
        if (rayResult != static_cast<std::int32_t>(call) || !sameBits(expected.x, got.rayX) ||
            !sameBits(expected.y, got.rayY)) {
            ++mismatches;
        }

        const auto n = static_cast<std::uint32_t>(call % (kBundleCapacity + 1));
        for (std::uint32_t i = 0; i < n; ++i) {
            xs[i] = coord(rng);
            ys[i] = coord(rng);
        }
        PointBundle bundle{n};
        const std::int32_t raysResult =
            camera.computeRays(&bundle, xs, ys, thread, call, (call & 1U) != 0);
        filmtrans::wrappedFromOutputBatchScalar(xs, ys, n, width, height, params, expectedXs,
                                                expectedYs);
        bool same = raysResult == static_cast<std::int32_t>(call) && got.pointCount == n;
        for (std::uint32_t i = 0; same && i < n; ++i) {
            same = sameBits(expectedXs[i], got.xs[i]) && sameBits(expectedYs[i], got.ys[i]);
        }
        if (!same) {
            ++mismatches;
        }
        points += 1 + n;
    }
    tally.rayCalls += calls;
    tally.bundleCalls += calls;
    tally.points += points;
    tally.mismatches += mismatches;
}

struct Phase {
    const char* name;
    filmtrans::FilmParams params;
    bool formSetup;  // as the instance forms it; otherwise the formed setup is stale
};

// Each of the batch form's variants, and the single-point form's rotation,
// gets its own phase; the cells change, and the setup is formed, only between
// phases, never while rays are being computed. Phases with and without a
// formed setup run the calls' two ways to their setup.
TEST(CameraUnderConcurrentRayRequests, EveryResultMatchesTheScalarFormsBitForBit) {
    const unsigned threads = std::max(2U, fromEnvironment("ZOLMI_STRESS_THREADS", 16));
    const unsigned calls = std::max(1U, fromEnvironment("ZOLMI_STRESS_CALLS", 4000));
    const Phase phases[] = {
        {"rotation, then translation", {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 1}, true},
        {"translation, then rotation", {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 0}, true},
        {"no rotation, setup stale", {2.0F, 0.5F, 0.25F, -0.125F, 0.0F, 0.0F, 0.0F, 1}, false},
        {"default scales, rotated", {1.0F, 1.0F, 0.25F, -0.125F, 0.0F, 0.0F, 0.5F, 1}, true},
    };

    ZUtils::FrameRecord frame{1920, 1080};
    PerThreadCamera wrapped(threads);
    FilmTransCamera camera;
    camera.frameRecord = &frame;
    camera.wrappedCamera = &wrapped;

    std::uint64_t totalCalls = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        const filmtrans::FilmParams& p = phase.params;
        camera.params = p;
        if (phase.formSetup) {
            camera.formSetup(frame.width, frame.height);
        }

        Tally tally;
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (std::uint32_t t = 0; t < threads; ++t) {
            pool.emplace_back(work, std::ref(camera), std::cref(wrapped), t, calls, std::cref(go),
                              std::ref(tally));
        }
        go.store(true, std::memory_order_release);
        for (std::thread& t : pool) {
            t.join();
        }
        EXPECT_EQ(std::uint64_t{threads} * calls, tally.rayCalls.load());
        EXPECT_EQ(std::uint64_t{threads} * calls, tally.bundleCalls.load());
        EXPECT_EQ(0U, tally.mismatches.load());
        totalCalls += tally.rayCalls.load() + tally.bundleCalls.load();
        RecordProperty(std::string("points_") + std::to_string(&phase - phases),
                       std::to_string(tally.points.load()));
    }
    RecordProperty("threads", std::to_string(threads));
    RecordProperty("calls", std::to_string(totalCalls));
    std::printf("%u threads x %u rounds x %zu phases: %llu ray requests checked\n", threads, calls,
                std::size(phases), static_cast<unsigned long long>(totalCalls));
}

}  // namespace
