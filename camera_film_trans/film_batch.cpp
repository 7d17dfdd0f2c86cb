#include <atomic>

#include "camera_film_trans/film_batch_paths.h"

namespace filmtrans {
namespace {

// The preferred path, looked up on the first call. Threads that race on the
// first call all find the same path, so the race only repeats the lookup;
// no lock is taken, and afterwards a call pays one load and one
// well-predicted branch for the choice.
std::atomic<BatchMapFn> gPreferredMap{nullptr};
static_assert(std::atomic<BatchMapFn>::is_always_lock_free);

}  // namespace

void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs) {
    BatchMapFn map = gPreferredMap.load(std::memory_order_relaxed);
    if (map == nullptr) {
        map = preferredBatchPath().map;
        gPreferredMap.store(map, std::memory_order_relaxed);
    }
    const BatchSetup k = makeBatchSetup(width, height, params);
    map(k, xs, ys, count, outXs, outYs);
}

}  // namespace filmtrans
