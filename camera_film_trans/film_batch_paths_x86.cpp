// x86 processors: SSE2 is part of every x86-64 processor (and of every
// processor this library is built for on 32-bit x86, see the compiler
// flags); AVX is used only when both the processor and the operating system
// support it (processor_features.h).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_batch_paths.h"
#include "runtime/processor_features.h"

namespace filmtrans {
namespace {

constexpr BatchPath kPaths[] = {
    {"scalar", mapBatchScalar, scalarMapFor},
    {"sse2", mapBatchSse2, sse2MapFor},
    {"avx", mapBatchAvx, avxMapFor},
};
constexpr std::size_t kPathsWithoutAvx = 2;
constexpr std::size_t kAllPaths = sizeof kPaths / sizeof kPaths[0];

// How many entries of kPaths this processor runs; 0 until examined. Threads
// that race on the first call all find the same answer, so the race only
// repeats the examination, and no lock is taken.
std::atomic<std::size_t> gSupportedCount{0};

}  // namespace

BatchPathList supportedBatchPaths() {
    std::size_t count = gSupportedCount.load(std::memory_order_relaxed);
    if (count == 0) {
        count = processor_features::runsAvx() ? kAllPaths : kPathsWithoutAvx;
        gSupportedCount.store(count, std::memory_order_relaxed);
    }
    return BatchPathList{kPaths, count};
}

const BatchPath& preferredBatchPath() {
    const BatchPathList paths = supportedBatchPaths();
    return paths.first[paths.count - 1];
}

}  // namespace filmtrans
