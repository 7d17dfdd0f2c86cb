// The batch form in the two lanes of SSE2 packed doubles. Each lane carries
// out the scalar sequence of filmFromOutputBatch and wrappedFromFilmBatch
// operation for operation, so a point's result does not depend on its
// position in the bundle.

#include <emmintrin.h>

#include "camera_film_trans/film_batch_kernel.h"

namespace filmtrans {
namespace {

// The first half for every pair, into the output arrays. It does not wait
// for the sine and cosine of the setup, so its divisions overlap them.
void filmFromOutputSse2(const BatchSetup& k, const double* xs, const double* ys,
                        std::uint32_t pairEnd, double* us, double* vs) {
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d wd = _mm_set1_pd(k.wd);
    const __m128d hd = _mm_set1_pd(k.hd);
    const __m128d postscale = _mm_set1_pd(k.postscale);
    for (std::uint32_t i = 0; i < pairEnd; i += 2) {
        const __m128d x = _mm_loadu_pd(xs + i);
        const __m128d y = _mm_loadu_pd(ys + i);
        __m128d u = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(x, two), wd), wd);
        u = _mm_div_pd(u, postscale);
        __m128d v = _mm_div_pd(_mm_sub_pd(hd, _mm_mul_pd(y, two)), hd);
        v = _mm_div_pd(v, postscale);
        _mm_storeu_pd(us + i, u);
        _mm_storeu_pd(vs + i, v);
    }
}

// The second half for every pair, in place.
template <BatchVariant V>
void wrappedFromFilmSse2(const BatchSetup& k, std::uint32_t pairEnd, double* outXs, double* outYs) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d m = _mm_set1_pd(k.m);
    const __m128d prescale = _mm_set1_pd(k.prescale);
    const __m128d transx = _mm_set1_pd(k.transx);
    const __m128d transyM = _mm_set1_pd(k.transyM);
    const __m128d pivotx = _mm_set1_pd(k.pivotx);
    const __m128d pivotyM = _mm_set1_pd(k.pivotyM);
    const __m128d s = _mm_set1_pd(k.s);
    const __m128d c = _mm_set1_pd(k.c);
    const __m128d ms = _mm_set1_pd(k.ms);
    const __m128d hw = _mm_set1_pd(k.hw);
    const __m128d hh = _mm_set1_pd(k.hh);
    for (std::uint32_t i = 0; i < pairEnd; i += 2) {
        __m128d u = _mm_loadu_pd(outXs + i);
        __m128d v = _mm_loadu_pd(outYs + i);
        if constexpr (V != BatchVariant::TranslationLast) {
            u = _mm_add_pd(u, transx);
            v = _mm_add_pd(v, transyM);
        }
        if constexpr (V != BatchVariant::Unrotated) {
            const __m128d dx = _mm_sub_pd(u, pivotx);
            const __m128d dy = _mm_sub_pd(v, pivotyM);
            u = _mm_add_pd(pivotx, _mm_sub_pd(_mm_mul_pd(c, dx), _mm_mul_pd(ms, dy)));
            v = _mm_add_pd(pivotyM,
                           _mm_add_pd(_mm_mul_pd(dy, c), _mm_div_pd(_mm_mul_pd(dx, s), m)));
        }
        if constexpr (V == BatchVariant::TranslationLast) {
            u = _mm_add_pd(u, transx);
            v = _mm_add_pd(v, transyM);
        }
        _mm_storeu_pd(outXs + i, _mm_mul_pd(_mm_add_pd(_mm_div_pd(u, prescale), one), hw));
        _mm_storeu_pd(outYs + i, _mm_mul_pd(_mm_sub_pd(one, _mm_div_pd(v, prescale)), hh));
    }
}

template <BatchVariant V>
void mapBatchSse2Variant(const BatchSetup& k, const double* xs, const double* ys,
                         std::uint32_t count, double* outXs, double* outYs) {
    const std::uint32_t pairEnd = count & ~std::uint32_t{1};
    filmFromOutputSse2(k, xs, ys, pairEnd, outXs, outYs);
    wrappedFromFilmSse2<V>(k, pairEnd, outXs, outYs);
    if (pairEnd != count) {
        mapPointBatch<V>(k, xs[pairEnd], ys[pairEnd], outXs[pairEnd], outYs[pairEnd]);
    }
}

}  // namespace

void mapBatchSse2(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs) {
    switch (k.variant) {
        case BatchVariant::Unrotated:
            mapBatchSse2Variant<BatchVariant::Unrotated>(k, xs, ys, count, outXs, outYs);
            break;
        case BatchVariant::TranslationFirst:
            mapBatchSse2Variant<BatchVariant::TranslationFirst>(k, xs, ys, count, outXs, outYs);
            break;
        case BatchVariant::TranslationLast:
            mapBatchSse2Variant<BatchVariant::TranslationLast>(k, xs, ys, count, outXs, outYs);
            break;
    }
}

}  // namespace filmtrans
