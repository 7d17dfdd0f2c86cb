// The batch form in the four lanes of AVX packed doubles. Each lane carries
// out the scalar sequence of filmFromOutputBatch and wrappedFromFilmBatch
// operation for operation, so a point's result does not depend on its
// position in the bundle.
//
// Only this file is compiled with -mavx (and never with -mfma: a fused
// multiply-add would round once where the batch form rounds twice). It must
// not instantiate or call any inline function that other files also use: the
// linker keeps one copy of such a function for the whole library, and if it
// kept this file's VEX-encoded copy, processors without AVX would fault in
// the SSE2 and scalar paths. The remaining pair and odd point are therefore
// handed to mapBatchSse2, compiled without AVX, rather than mapped here.

#include <immintrin.h>

#include "camera_film_trans/film_batch_kernel.h"

namespace filmtrans {
namespace {

// The first half for every group of four, into the output arrays. It needs
// nothing of the rotation, so the processor can run its divisions while the
// sine and cosine of the setup are still being computed.
void filmFromOutputAvx(const BatchSetup& k, const double* xs, const double* ys,
                       std::uint32_t quadEnd, double* us, double* vs) {
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d wd = _mm256_set1_pd(k.wd);
    const __m256d hd = _mm256_set1_pd(k.hd);
    const __m256d postscale = _mm256_set1_pd(k.postscale);
    for (std::uint32_t i = 0; i < quadEnd; i += 4) {
        const __m256d x = _mm256_loadu_pd(xs + i);
        const __m256d y = _mm256_loadu_pd(ys + i);
        __m256d u = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(x, two), wd), wd);
        u = _mm256_div_pd(u, postscale);
        __m256d v = _mm256_div_pd(_mm256_sub_pd(hd, _mm256_mul_pd(y, two)), hd);
        v = _mm256_div_pd(v, postscale);
        _mm256_storeu_pd(us + i, u);
        _mm256_storeu_pd(vs + i, v);
    }
}

// The second half for every group of four, in place.
template <BatchVariant V>
void wrappedFromFilmAvx(const BatchSetup& k, std::uint32_t quadEnd, double* outXs, double* outYs) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d m = _mm256_set1_pd(k.m);
    const __m256d prescale = _mm256_set1_pd(k.prescale);
    const __m256d transx = _mm256_set1_pd(k.transx);
    const __m256d transyM = _mm256_set1_pd(k.transyM);
    const __m256d pivotx = _mm256_set1_pd(k.pivotx);
    const __m256d pivotyM = _mm256_set1_pd(k.pivotyM);
    const __m256d s = _mm256_set1_pd(k.s);
    const __m256d c = _mm256_set1_pd(k.c);
    const __m256d ms = _mm256_set1_pd(k.ms);
    const __m256d hw = _mm256_set1_pd(k.hw);
    const __m256d hh = _mm256_set1_pd(k.hh);
    for (std::uint32_t i = 0; i < quadEnd; i += 4) {
        __m256d u = _mm256_loadu_pd(outXs + i);
        __m256d v = _mm256_loadu_pd(outYs + i);
        if constexpr (V != BatchVariant::TranslationLast) {
            u = _mm256_add_pd(u, transx);
            v = _mm256_add_pd(v, transyM);
        }
        if constexpr (V != BatchVariant::Unrotated) {
            const __m256d dx = _mm256_sub_pd(u, pivotx);
            const __m256d dy = _mm256_sub_pd(v, pivotyM);
            u = _mm256_add_pd(pivotx, _mm256_sub_pd(_mm256_mul_pd(c, dx), _mm256_mul_pd(ms, dy)));
            v = _mm256_add_pd(pivotyM, _mm256_add_pd(_mm256_mul_pd(dy, c),
                                                     _mm256_div_pd(_mm256_mul_pd(dx, s), m)));
        }
        if constexpr (V == BatchVariant::TranslationLast) {
            u = _mm256_add_pd(u, transx);
            v = _mm256_add_pd(v, transyM);
        }
        _mm256_storeu_pd(outXs + i,
                         _mm256_mul_pd(_mm256_add_pd(_mm256_div_pd(u, prescale), one), hw));
        _mm256_storeu_pd(outYs + i,
                         _mm256_mul_pd(_mm256_sub_pd(one, _mm256_div_pd(v, prescale)), hh));
    }
}

void wrappedFromFilmAvxVariant(const BatchSetup& k, std::uint32_t quadEnd, double* outXs,
                               double* outYs) {
    switch (k.variant) {
        case BatchVariant::Unrotated:
            wrappedFromFilmAvx<BatchVariant::Unrotated>(k, quadEnd, outXs, outYs);
            break;
        case BatchVariant::TranslationFirst:
            wrappedFromFilmAvx<BatchVariant::TranslationFirst>(k, quadEnd, outXs, outYs);
            break;
        case BatchVariant::TranslationLast:
            wrappedFromFilmAvx<BatchVariant::TranslationLast>(k, quadEnd, outXs, outYs);
            break;
    }
}

}  // namespace

void mapBatchAvx(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    const std::uint32_t quadEnd = count & ~std::uint32_t{3};
    filmFromOutputAvx(k, xs, ys, quadEnd, outXs, outYs);
    wrappedFromFilmAvxVariant(k, quadEnd, outXs, outYs);
    if (quadEnd != count) {
        mapBatchSse2(k, xs + quadEnd, ys + quadEnd, count - quadEnd, outXs + quadEnd,
                     outYs + quadEnd);
    }
}

}  // namespace filmtrans
