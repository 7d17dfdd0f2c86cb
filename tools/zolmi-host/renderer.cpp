/*
 * Cuts the frame into short spans of pixels, which threads claim from an atomic counter, turn into
 * bundles of sample points for the active camera, and average into the image. FrameJob holds the
 * state the threads share; renderFrame sizes the image before starting them and reads the outcome
 * after joining them. Spans do not overlap, so pixels are written without a lock. The first
 * failure is kept as text, stops further claims and is raised on the calling thread.
 */
#include "tools/zolmi-host/renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "host_kit/platform.h"
#include "tools/zolmi-host/pinhole_camera.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// A work item is one span of up to kSpanPixels pixels of one row: small
// enough to spread over many threads, large enough to fill whole bundles.
constexpr std::int32_t kSpanPixels = 64;

class FrameJob {
public:
    // The division rounds up so that a short last span is counted: a width of 100 gives (100 + 63)
    // / 64 = 2 spans, of 64 and 36 pixels.
    FrameJob(const ZUtils::ZolmiRenderer& renderer, const RenderSettings& settings, Image& image)
        : camera_(renderer.viewRecord->activeCamera),
          samples_(settings.samples),
          image_(image),
          spansPerRow_((image.width + kSpanPixels - 1) / kSpanPixels),
          totalSpans_(static_cast<std::int64_t>(spansPerRow_) * image.height) {}

    std::int64_t totalSpans() const { return totalSpans_; }
    std::int64_t spansDone() const { return spansDone_.load(std::memory_order_relaxed); }
    bool failed() const { return failed_.load(); }
    const std::string& failure() const { return failure_; }

    // Takes spans until none is left or some thread failed.
    void work() {
        try {
            for (;;) {
                const std::int64_t span = nextSpan_.fetch_add(1);
                if (span >= totalSpans_ || failed_.load()) {
                    return;
                }
                // Span indices run along the rows: with 2 spans per row, span 5 is row 5 / 2 = 2,
                // starting at column (5 % 2) * 64 = 64.
                renderSpan(static_cast<std::int32_t>(span / spansPerRow_),
                           static_cast<std::int32_t>(span % spansPerRow_) * kSpanPixels);
                // Relaxed order is enough because this count only drives the progress loop; the
                // pixels are read after the join, which orders them.
                spansDone_.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (const std::exception& e) {
            fail(std::string("the camera raised an error: ") + e.what());
        } catch (...) {
            fail("the camera raised an unknown error");
        }
    }

private:
    // Only the first failure is kept. The text is stored before the flag is raised, and
    // renderFrame reads it after joining the threads, so failure() takes no lock.
    void fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failed_.load()) {
            failure_ = why;
            failed_.store(true);
        }
    }

    void renderSpan(std::int32_t row, std::int32_t firstColumn) {
        const std::int32_t pixels = std::min(kSpanPixels, image_.width - firstColumn);
        const std::int32_t perPixel = samples_ * samples_;
        const std::int64_t points = static_cast<std::int64_t>(pixels) * perPixel;
        float sums[kSpanPixels][3] = {};

        double xs[ZUtils::kMaxBundlePoints];
        double ys[ZUtils::kMaxBundlePoints];
        Colour colours[ZUtils::kMaxBundlePoints];
        std::int32_t owner[ZUtils::kMaxBundlePoints];
        const double cell = 1.0 / samples_;

        // A bundle may hold samples of several pixels, and one pixel's samples may be split
        // between bundles, so colours are summed by owner and divided only at the end.
        for (std::int64_t first = 0; first < points; first += ZUtils::kMaxBundlePoints) {
            const std::int64_t count =
                std::min<std::int64_t>(ZUtils::kMaxBundlePoints, points - first);
            for (std::int64_t k = 0; k < count; ++k) {
                const std::int64_t index = first + k;
                // With samples_ = 2, index 6 is pixel 6 / 4 = 1 and sample 2, so sx = 0 and sy =
                // 1: the point lies at (0.25, 0.75) within that pixel.
                const std::int32_t pixel = static_cast<std::int32_t>(index / perPixel);
                const std::int32_t sample = static_cast<std::int32_t>(index % perPixel);
                const std::int32_t sx = sample % samples_;
                const std::int32_t sy = sample / samples_;
                xs[k] = (firstColumn + pixel) + (sx + 0.5) * cell;
                ys[k] = row + (sy + 0.5) * cell;
                owner[k] = pixel;
            }
            RenderBundle bundle{{static_cast<std::uint32_t>(count)}, colours};
            const std::int32_t shaded = camera_->computeRays(&bundle.header, xs, ys, 0, 0, false);
            // The colours array is reused from bundle to bundle, so after a short count some
            // entries could be stale or never set; the span is given up before they are summed.
            if (shaded != count) {
                fail("the camera shaded " + std::to_string(shaded) + " of a bundle of " +
                     std::to_string(count) + " points");
                return;
            }
            for (std::int64_t k = 0; k < count; ++k) {
                sums[owner[k]][0] += colours[k].r;
                sums[owner[k]][1] += colours[k].g;
                sums[owner[k]][2] += colours[k].b;
            }
        }
        float* out =
            image_.values.data() + (static_cast<std::size_t>(row) * image_.width + firstColumn) * 3;
        for (std::int32_t p = 0; p < pixels; ++p) {
            for (int c = 0; c < 3; ++c) {
                out[p * 3 + c] = sums[p][c] / static_cast<float>(perPixel);
            }
        }
    }

    ZUtils::ZolmiCamera* camera_;
    std::int32_t samples_;
    Image& image_;
    std::int32_t spansPerRow_;
    std::int64_t totalSpans_;
    std::atomic<std::int64_t> nextSpan_{0};
    std::atomic<std::int64_t> spansDone_{0};
    std::atomic<bool> failed_{false};
    std::mutex failureMutex_;
    std::string failure_;
};

}  // namespace

Image renderFrame(const ZUtils::ZolmiRenderer& renderer, const RenderSettings& settings) {
    Image image;
    image.width = renderer.frameRecord->width;
    image.height = renderer.frameRecord->height;
    if (renderer.viewRecord->activeCamera == nullptr) {
        throw ToolError("the renderer has no active camera for the frame");
    }
    image.channels = 3;
    image.values.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0.0F);

    FrameJob job(renderer, settings, image);
    std::vector<std::thread> workers;
    const std::int32_t threads = std::max(1, settings.threads);
    workers.reserve(static_cast<std::size_t>(threads));
    // The workers run the rays on behalf of the frame's plug-in call, and
    // name it for the crash and exit lines as their own.
    const char* const call = hostkit::platform::currentPluginCall();
    for (std::int32_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back([&job, call] {
                const hostkit::platform::PluginCallScope scope(call);
                job.work();
            });
        } catch (const std::system_error&) {
            // The system gave fewer threads than asked: the ones running take
            // every span between them.
            if (workers.empty()) {
                // No thread is running yet, so there is nothing to join before leaving.
                throw ToolError("cannot start a render thread");
            }
            break;
        }
    }
    if (settings.progress) {
        // The failure flag is tested too, since the threads then stop claiming spans and the count
        // may never reach the total. With no spans the loop is skipped, so the division never sees
        // a zero total.
        while (job.spansDone() < job.totalSpans() && !job.failed()) {
            settings.progress(static_cast<double>(job.spansDone()) /
                              static_cast<double>(job.totalSpans()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (job.failed()) {
        throw ToolError("rendering failed: " + job.failure());
    }
    // The polling loop can end before the last spans were shown, so the full share is reported
    // here, and only on success.
    if (settings.progress) {
        settings.progress(1.0);
    }
    return image;
}

}  // namespace zhost
