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

void formBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                    BatchSetup& setup) {
    formFilmSetup(width, height, params, setup);
    setup.aspectSin = setup.aspect * setup.sin;
    setup.wrappedPerFilmU = setup.outputWidth * 0.5;
    setup.wrappedPerFilmV = 0.5 * setup.outputHeight;
}

BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    return setup;
}

namespace {

BatchMapFn preferredMap() {
    BatchMapFn map = gPreferredMap.load(std::memory_order_relaxed);
    if (map == nullptr) {
        map = preferredBatchPath().map;
        gPreferredMap.store(map, std::memory_order_relaxed);
    }
    return map;
}

// `map` with a setup formed on this call's stack.
void mapFormingSetup(BatchMapFn map, const double* xs, const double* ys, std::uint32_t count,
                     std::int32_t width, std::int32_t height, const FilmParams& params,
                     double* outXs, double* outYs) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    map(setup, xs, ys, count, outXs, outYs);
}

}  // namespace

void wrappedFromOutputBatch(const BatchSetup& setup, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs) {
    preferredMap()(setup, xs, ys, count, outXs, outYs);
}

void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs) {
    mapFormingSetup(preferredMap(), xs, ys, count, width, height, params, outXs, outYs);
}

void wrappedFromOutputBatchScalar(const double* xs, const double* ys, std::uint32_t count,
                                  std::int32_t width, std::int32_t height, const FilmParams& params,
                                  double* outXs, double* outYs) {
    mapFormingSetup(mapBatchScalar, xs, ys, count, width, height, params, outXs, outYs);
}

}  // namespace filmtrans
