// The batch form one point at a time. This file is compiled without the
// compiler's auto-vectoriser, so that the reference really is scalar code
// (see CMakeLists.txt); the loops have internal linkage so that no packed
// copy of them from another file can be merged in at link time.

#include "camera_film_trans/film_batch_kernel.h"
#include "camera_film_trans/film_sincos.h"

namespace filmtrans {

BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    BatchSetup k{};
    k.wd = static_cast<double>(width);
    k.hd = static_cast<double>(height);
    k.m = k.hd / k.wd;
    k.prescale = params.prescale;
    k.postscale = params.postscale;
    k.transx = params.transx;
    k.transyM = static_cast<double>(params.transy) / k.m;
    k.pivotx = params.pivotx;
    k.pivotyM = static_cast<double>(params.pivoty) / k.m;
    k.hw = k.wd * 0.5;
    k.hh = 0.5 * k.hd;
    if (rotationApplies(params.rotation)) {
        const SinCos sc = sinCosRounded(params.rotation);
        k.s = sc.sin;
        k.c = sc.cos;
        k.ms = k.m * k.s;
        k.variant = params.rot_before_trans != 0 ? BatchVariant::TranslationFirst
                                                 : BatchVariant::TranslationLast;
    } else {
        k.variant = BatchVariant::Unrotated;
    }
    return k;
}

namespace {

template <BatchVariant V>
void mapPointsScalar(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                     double* outXs, double* outYs) {
    for (std::uint32_t i = 0; i < count; ++i) {
        mapPointBatch<V>(k, xs[i], ys[i], outXs[i], outYs[i]);
    }
}

}  // namespace

void mapBatchScalar(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                    double* outXs, double* outYs) {
    switch (k.variant) {
        case BatchVariant::Unrotated:
            mapPointsScalar<BatchVariant::Unrotated>(k, xs, ys, count, outXs, outYs);
            break;
        case BatchVariant::TranslationFirst:
            mapPointsScalar<BatchVariant::TranslationFirst>(k, xs, ys, count, outXs, outYs);
            break;
        case BatchVariant::TranslationLast:
            mapPointsScalar<BatchVariant::TranslationLast>(k, xs, ys, count, outXs, outYs);
            break;
    }
}

void wrappedFromOutputBatchScalar(const double* xs, const double* ys, std::uint32_t count,
                                  std::int32_t width, std::int32_t height, const FilmParams& params,
                                  double* outXs, double* outYs) {
    const BatchSetup k = makeBatchSetup(width, height, params);
    mapBatchScalar(k, xs, ys, count, outXs, outYs);
}

}  // namespace filmtrans
