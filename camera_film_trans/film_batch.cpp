#include <atomic>

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_float_environment.h"

namespace filmtrans {
namespace {

// The preferred path, looked up on the first setup formed. Threads that race
// on the first one all find the same path, so the race only repeats the
// lookup; no lock is taken.
std::atomic<const BatchPath*> gPreferredPath{nullptr};
static_assert(std::atomic<const BatchPath*>::is_always_lock_free);

const BatchPath& preferredPath() {
    const BatchPath* path = gPreferredPath.load(std::memory_order_relaxed);
    if (path == nullptr) {
        path = &preferredBatchPath();
        gPreferredPath.store(path, std::memory_order_relaxed);
    }
    return *path;
}

}  // namespace

void formBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                    BatchSetup& setup) {
    // One environment for the whole forming: the products below and the
    // reciprocals a path forms for its setup (mapFor) are part of it.
    setup.inputs.params = params;
    setup.inputs.width = width;
    setup.inputs.height = height;
    const DefaultFloatEnvironment environment(&setup);
    formFilmSetupInDefaultEnvironment(setup.inputs.width, setup.inputs.height, setup.inputs.params,
                                      setup);
    setup.aspectSin = setup.aspect * setup.sin;
    setup.wrappedPerFilmU = setup.outputWidth * 0.5;
    setup.wrappedPerFilmV = 0.5 * setup.outputHeight;
    setup.fmaQuotients = false;
    setup.divisionMap = nullptr;
    setup.fmaLanesFirst = kNoFmaLanes;
    setup.map = preferredPath().mapFor(setup);
}

BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    return setup;
}

void keepEveryDivision(BatchSetup& setup) {
    const DefaultFloatEnvironment environment(&setup);
    keepEveryDivision(static_cast<FilmSetup&>(setup));
    setup.map = preferredPath().mapFor(setup);
}

namespace {

enum class MapBy { PreferredPath, ScalarReference };

// Maps with a setup formed on this call's stack.
void mapFormingSetup(MapBy by, const double* xs, const double* ys, std::uint32_t count,
                     std::int32_t width, std::int32_t height, const FilmParams& params,
                     double* outXs, double* outYs) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    if (by == MapBy::ScalarReference) {
        keepEveryDivision(setup);
        mapBatchScalar(setup, xs, ys, count, outXs, outYs);
    } else {
        setup.map(setup, xs, ys, count, outXs, outYs);
    }
}

}  // namespace

void wrappedFromOutputBatch(const BatchSetup& setup, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs) {
    setup.map(setup, xs, ys, count, outXs, outYs);
}

void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs) {
    mapFormingSetup(MapBy::PreferredPath, xs, ys, count, width, height, params, outXs, outYs);
}

void wrappedFromOutputBatchScalar(const double* xs, const double* ys, std::uint32_t count,
                                  std::int32_t width, std::int32_t height, const FilmParams& params,
                                  double* outXs, double* outYs) {
    mapFormingSetup(MapBy::ScalarReference, xs, ys, count, width, height, params, outXs, outYs);
}

}  // namespace filmtrans
