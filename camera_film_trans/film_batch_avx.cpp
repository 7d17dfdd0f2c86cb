// The batch form in the four lanes of AVX packed doubles.
//
// Only this file is compiled with -mavx (and never with -mfma: a fused
// multiply-add would round once where the formula rounds twice). Everything
// it compiles, the formula and its lane type (film_lanes_avx.h) included, is
// in the namespace N_AVX of its set (film_formula.h): the linker keeps one
// copy of an inline function for the whole library, and if it kept a
// VEX-encoded copy from here for code that other files share, processors
// without AVX would fault in the other paths.

#include "camera_film_trans/film_batch_paths.h"
#define FILMTRANS_SET N_AVX
#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_lanes_avx.h"

namespace filmtrans {

void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    N_AVX::mapBatchOver<N_AVX::Quad>(setup, xs, ys, count, outXs, outYs);
}

BatchMapFn avxMapForPlan(unsigned plan) {
    return N_AVX::batchMapOver<N_AVX::Quad>(plan);
}

BatchMapFn avxMapFor(BatchSetup& setup) {
    return avxMapForPlan(setup.plan);
}

}  // namespace filmtrans
