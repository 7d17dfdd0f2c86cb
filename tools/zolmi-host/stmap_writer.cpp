#include "tools/zolmi-host/stmap_writer.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/frame_scope.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/point_camera.h"
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

constexpr std::int32_t kChannels = 4;
// Coordinates, not colours: no colour space is recorded.
const char* const kChannelNames[kChannels] = {"R", "G", "B", "A"};

// Where the wrapped camera puts the points it is asked for: the row that the
// calling thread is computing. Each thread computes whole rows, so the
// points of a row arrive in order on one thread.
struct RowPoints {
    double* xs;
    double* ys;
    std::size_t capacity;
    std::size_t count = 0;  // asked for, kept or not
};

thread_local RowPoints* rowOfThisThread = nullptr;

// The renderer's camera behind the plug-in: keeps the points of the ray
// requests in the calling thread's row. Called from several threads at
// once, as a renderer's camera is.
class RowCamera final : public hostkit::PointCamera<RowCamera> {
private:
    friend class hostkit::PointCamera<RowCamera>;
    static void keep(double x, double y) {
        RowPoints* row = rowOfThisThread;
        if (row == nullptr) {
            return;
        }
        if (row->count < row->capacity) {
            row->xs[row->count] = x;
            row->ys[row->count] = y;
        }
        ++row->count;
    }
};

// Rows of the ST-map computed by several threads at once during one frame
// of the plug-in. Every row is sent in the same bundles whichever thread
// computes it, so the values do not depend on the number of threads.
class RowComputer {
public:
    RowComputer(ZUtils::ZolmiCamera* camera, const StmapFrame& frame)
        : camera_(camera), frame_(frame), call_(hostkit::platform::currentPluginCall()) {}

    // Computes rows [first, first + count) into `out`, kChannels floats a
    // pixel; an empty string, or what the plug-in did wrong.
    std::string computeRows(std::int32_t first, std::int32_t count, float* out) {
        const std::int32_t threads = std::max(1, std::min(frame_.threads, count));
        scratch_.resize(static_cast<std::size_t>(threads));
        error_.clear();
        const auto work = [&](std::int32_t t) {
            // Every thread asks for rays on behalf of the frame's plug-in
            // call, and names it for the crash and exit lines as its own.
            const hostkit::platform::PluginCallScope scope(call_);
            std::vector<double>& points = scratch_[static_cast<std::size_t>(t)];
            points.resize(2 * static_cast<std::size_t>(frame_.width));
            for (std::int32_t r = t; r < count; r += threads) {
                float* row = out + static_cast<std::size_t>(r) * rowValues();
                if (!computeRow(first + r, points.data(), row)) {
                    return;
                }
            }
        };
        std::vector<std::thread> helpers;
        for (std::int32_t t = 1; t < threads; ++t) {
            helpers.emplace_back(work, t);
        }
        work(0);
        for (std::thread& helper : helpers) {
            helper.join();
        }
        return error_;
    }

    std::size_t rowValues() const {
        return static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(kChannels);
    }

private:
    bool computeRow(std::int32_t y, double* points, float* out) {
        const std::size_t width = static_cast<std::size_t>(frame_.width);
        RowPoints row{points, points + width, width};
        rowOfThisThread = &row;
        double xs[ZUtils::kMaxBundlePoints];
        double ys[ZUtils::kMaxBundlePoints];
        if (camera_ != nullptr) {
            for (std::int32_t first = 0; first < frame_.width;
                 first += static_cast<std::int32_t>(ZUtils::kMaxBundlePoints)) {
                ZUtils::PointBundle bundle{0};
                for (std::int32_t x = first;
                     x < frame_.width && bundle.pointCount < ZUtils::kMaxBundlePoints; ++x) {
                    xs[bundle.pointCount] = x + 0.5;
                    ys[bundle.pointCount] = y + 0.5;
                    ++bundle.pointCount;
                }
                camera_->computeRays(&bundle, xs, ys, 0, 0, false);
            }
        }
        rowOfThisThread = nullptr;
        if (row.count != width) {
            const std::lock_guard<std::mutex> lock(errorMutex_);
            if (error_.empty()) {
                error_ = "the plug-in asked the wrapped camera for " + std::to_string(row.count) +
                         " rays for the " + std::to_string(width) + " pixel centres of row " +
                         std::to_string(y) + "; expected one per pixel";
            }
            return false;
        }
        const double w = frame_.width;
        const double h = frame_.height;
        for (std::size_t i = 0; i < width; ++i) {
            const double px = row.xs[i];
            const double py = row.ys[i];
            // Written so that a NaN point falls outside.
            const bool inside = px >= 0.0 && px < w && py >= 0.0 && py < h;
            float* pixel = out + i * kChannels;
            pixel[0] = static_cast<float>(px / w);
            pixel[1] = static_cast<float>(frame_.bottomLeft ? 1.0 - py / h : py / h);
            pixel[2] = 0.0F;
            pixel[3] = inside ? 1.0F : 0.0F;
        }
        return true;
    }

    ZUtils::ZolmiCamera* camera_;
    const StmapFrame& frame_;
    const char* call_;  // the frame's plug-in call, made on the thread that began it
    std::vector<std::vector<double>> scratch_;  // a row's points, for each thread
    std::mutex errorMutex_;
    std::string error_;
};

// Rows a block: as many as fit in kStmapBlockBytes, at most 256, at least one.
std::int32_t rowsPerBlock(std::int32_t width) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * kChannels * sizeof(float);
    const std::uint64_t rows = std::min<std::uint64_t>(256, kStmapBlockBytes / rowBytes);
    return static_cast<std::int32_t>(std::max<std::uint64_t>(rows, 1));
}

}  // namespace

void writeStmap(const hostkit::PluginInstance& instance, const StmapFrame& frame, std::FILE* stream,
                const std::string& path) {
    const auto check = [&path](const std::string& error) {
        if (!error.empty()) {
            throw ToolError("cannot write '" + path + "': " + error);
        }
    };
    // The caller's thread compresses alone when it is the only one.
    const std::int32_t compressing = ScanlineImageFile::threadsWithin(
        kStmapCompressionBytes, frame.width, kChannels, frame.threads > 1 ? frame.threads : 0);
    ScanlineImageFile file;
    check(file.begin(stream, frame.width, frame.height, kChannels, kChannelNames, PixelType::Float,
                     compressing));

    RowCamera wrapped;
    hostkit::RendererRecords records(&wrapped, frame.width, frame.height);
    const hostkit::platform::PluginCallScope call("frame (frameBegin, computeRays, frameEnd)");
    hostkit::FrameScope scope(instance.iface(), records.renderer);
    RowComputer computer(records.view.activeCamera, frame);
    const std::int32_t blockRows = std::min(rowsPerBlock(frame.width), frame.height);
    // Two blocks: while one is compressed and written, the next is computed
    // on a thread of its own, so that neither waits for the other. One
    // thread computes and writes in turn, on the caller's thread alone.
    const bool overlapped = frame.threads > 1;
    std::vector<float> blocks[2];
    for (std::vector<float>& block : blocks) {
        block.resize(static_cast<std::size_t>(blockRows) * computer.rowValues());
    }
    const auto rowsOfBlock = [&](std::int32_t first) {
        return std::min(blockRows, frame.height - first);
    };
    std::string wrong = computer.computeRows(0, rowsOfBlock(0), blocks[0].data());
    std::string written;
    int current = 0;
    for (std::int32_t first = 0; first < frame.height && wrong.empty() && written.empty();
         first += blockRows) {
        const std::int32_t next = first + blockRows;
        std::string nextWrong;
        std::thread computing;
        const auto computeNext = [&, next, current] {
            nextWrong = computer.computeRows(next, rowsOfBlock(next), blocks[1 - current].data());
        };
        if (next < frame.height && overlapped) {
            computing = std::thread(computeNext);
        }
        written = file.writeRows(blocks[current].data(), rowsOfBlock(first));
        if (computing.joinable()) {
            computing.join();
        } else if (next < frame.height && written.empty()) {
            computeNext();
        }
        wrong = nextWrong;
        current = 1 - current;
    }
    if (!wrong.empty()) {
        throw ToolError(wrong);
    }
    check(written);
    scope.end();
    check(file.finish());
}

}  // namespace zhost
