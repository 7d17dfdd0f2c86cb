// The batch form in the four lanes of AVX packed doubles.
//
// Only this file is compiled with -mavx (and never with -mfma: a fused
// multiply-add would round once where the formula rounds twice). Its lane
// type (film_lanes_avx.h) has internal linkage, so every instantiation of
// the formula here is this file's own; it must not call any ordinary inline
// function that other files also use, since the linker keeps one copy of
// such a function for the whole library, and if it kept this file's
// VEX-encoded copy, processors without AVX would fault in the other paths.

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_lanes_avx.h"

namespace filmtrans {

void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    mapBatchOver<Quad>(setup, xs, ys, count, outXs, outYs);
}

BatchMapFn avxMapForPlan(unsigned plan) {
    return batchMapOver<Quad>(plan);
}

BatchMapFn avxMapFor(BatchSetup& setup) {
    return avxMapForPlan(setup.plan);
}

}  // namespace filmtrans
