#pragma once

// Building blocks of the batch form shared by its scalar and packed paths:
// the quantities formed once per call, and the per-point sequence of
// operations. Every packed lane carries out exactly the scalar sequence.

#include <cstdint>

#include "film_transform.h"

namespace filmtrans {

// Which of the three per-point sequences a call runs. The rotation test and
// rot_before_trans are decided once per call, never per point. Without a
// rotation the place of the translation makes no difference.
enum class BatchVariant {
    Unrotated,         // translate, no rotation
    TranslationFirst,  // translate, then rotate about the pivot (rot_before_trans true)
    TranslationLast,   // rotate about the pivot, then translate (rot_before_trans false)
};

// Quantities of the batch form formed once per call.
struct BatchSetup {
    double wd;  // image width
    double hd;  // image height
    double m;   // aspect ratio hd / wd
    double prescale;
    double postscale;
    double transx;
    double transyM;  // transy / m
    double pivotx;
    double pivotyM;  // pivoty / m
    double s;        // sine of the rotation, widened from float
    double c;        // cosine of the rotation, widened from float
    double ms;       // m * s
    double hw;       // wd * 0.5
    double hh;       // 0.5 * hd
    BatchVariant variant;
};

BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params);

// One point of the batch form, in scalar arithmetic.
template <BatchVariant V>
inline void mapPointBatch(const BatchSetup& k, double x, double y, double& xOut, double& yOut) {
    double u = ((x * 2.0) - k.wd) / k.wd;
    u = u / k.postscale;
    double v = (k.hd - (y * 2.0)) / k.hd;
    v = v / k.postscale;
    if constexpr (V != BatchVariant::TranslationLast) {
        u = u + k.transx;
        v = v + k.transyM;
    }
    if constexpr (V != BatchVariant::Unrotated) {
        const double dx = u - k.pivotx;
        const double dy = v - k.pivotyM;
        u = k.pivotx + ((k.c * dx) - (k.ms * dy));
        v = k.pivotyM + ((dy * k.c) + ((dx * k.s) / k.m));
    }
    if constexpr (V == BatchVariant::TranslationLast) {
        u = u + k.transx;
        v = v + k.transyM;
    }
    xOut = ((u / k.prescale) + 1.0) * k.hw;
    yOut = (1.0 - (v / k.prescale)) * k.hh;
}

// Runs `mapPointBatch<V>` over points [first, count).
template <BatchVariant V>
inline void mapRangeScalar(const BatchSetup& k, const double* xs, const double* ys,
                           std::uint32_t first, std::uint32_t count, double* outXs, double* outYs) {
    for (std::uint32_t i = first; i < count; ++i) {
        mapPointBatch<V>(k, xs[i], ys[i], outXs[i], outYs[i]);
    }
}

void mapRangeScalar(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t first,
                    std::uint32_t count, double* outXs, double* outYs);

// The packed paths. Each maps all `count` points with the given setup.
void mapBatchSse2(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs);

}  // namespace filmtrans
