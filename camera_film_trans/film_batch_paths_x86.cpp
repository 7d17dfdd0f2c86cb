// x86 processors: SSE2 is part of every x86-64 processor (and of every
// processor this library is built for on 32-bit x86, see the compiler
// flags); AVX, and AVX2 with FMA, are used only when both the processor and
// the operating system support them (processor_features.h).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_batch_paths.h"
#include "runtime/processor_features.h"

namespace filmtrans {
namespace {

constexpr BatchPath kScalar{"scalar", mapBatchScalar, scalarMapFor};
constexpr BatchPath kSse2{"sse2", mapBatchSse2, sse2MapFor};
constexpr BatchPath kAvx{"avx", mapBatchAvx, avxMapFor};
constexpr BatchPath kFma{"fma", mapBatchFma, fmaMapFor};

// The paths of each kind of processor, the preferred one last. Where the
// fused multiply-add path runs, it is preferred: it gives the same bits as
// the others, forms its own quotients where a scale or, with a rotation, m
// is divided by (faster there than the divisions, docs/performance.md) and
// runs the AVX path's instantiation for every other plan.
constexpr BatchPath kSse2Paths[] = {kScalar, kSse2};
constexpr BatchPath kAvxPaths[] = {kScalar, kSse2, kAvx};
constexpr BatchPath kFmaPaths[] = {kScalar, kSse2, kAvx, kFma};

// The list this processor runs; null until examined. Threads that race on
// the first call all find the same answer, so the race only repeats the
// examination, and no lock is taken.
std::atomic<const BatchPathList*> gSupported{nullptr};
static_assert(std::atomic<const BatchPathList*>::is_always_lock_free);

constexpr BatchPathList kLists[] = {
    {kSse2Paths, sizeof kSse2Paths / sizeof kSse2Paths[0]},
    {kAvxPaths, sizeof kAvxPaths / sizeof kAvxPaths[0]},
    {kFmaPaths, sizeof kFmaPaths / sizeof kFmaPaths[0]},
};

}  // namespace

BatchPathList supportedBatchPaths() {
    const BatchPathList* list = gSupported.load(std::memory_order_relaxed);
    if (list == nullptr) {
        if (processor_features::runsAvx2Fma()) {
            list = &kLists[2];
        } else {
            list = processor_features::runsAvx() ? &kLists[1] : &kLists[0];
        }
        gSupported.store(list, std::memory_order_relaxed);
    }
    return *list;
}

const BatchPath& preferredBatchPath() {
    const BatchPathList paths = supportedBatchPaths();
    return paths.first[paths.count - 1];
}

}  // namespace filmtrans
