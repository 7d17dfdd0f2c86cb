/*
 * Entry points for mapping a batch of points, which differ in where the setup comes from and which
 * path runs. One takes a setup the caller has already formed; the other two go through
 * mapFormingSetup, which forms one for each call and then follows either the setup's own map
 * function or the scalar reference.
 */
#include "camera_film_trans/film_batch_paths.h"

namespace filmtrans {
namespace {

enum class MapBy { PreferredPath, ScalarReference };

// Maps with a setup formed on this call's stack.
void mapFormingSetup(MapBy by, const double* xs, const double* ys, std::uint32_t count,
                     std::int32_t width, std::int32_t height, const FilmParams& params,
                     double* outXs, double* outYs) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    if (by == MapBy::ScalarReference) {
        // Must follow formBatchSetup, since it adjusts the formed setup. mapBatchScalar is then
        // called by name, bypassing whichever path setup.map holds.
        keepEveryDivision(setup);
        mapBatchScalar(setup, xs, ys, count, outXs, outYs);
    } else {
        setup.map(setup, xs, ys, count, outXs, outYs);
    }
}

}  // namespace

// Forms nothing itself, so one setup can serve many batches of the same frame size and parameters.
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
