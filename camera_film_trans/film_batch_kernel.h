#pragma once

// Building blocks of the batch form shared by its scalar and packed paths:
// the quantities formed once per call, and the per-point sequence of
// operations. Every packed lane carries out exactly the scalar sequence.

#include <cstdint>

#include "camera_film_trans/film_transform.h"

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

// One point of the batch form, in scalar arithmetic: the twin that every
// packed lane follows operation for operation. It runs in two halves, so
// that the packed paths can run the first half over a whole bundle before
// the second: the first needs nothing of the rotation, and its divisions then
// keep the divider busy while the sine and cosine are still being computed.

// The first half: film coordinates of the pixel, with the postscale applied.
inline void filmFromOutputBatch(const BatchSetup& k, double x, double y, double& u, double& v) {
    u = ((x * 2.0) - k.wd) / k.wd;
    u = u / k.postscale;
    v = (k.hd - (y * 2.0)) / k.hd;
    v = v / k.postscale;
}

// The second half: translation and rotation in the variant's order, the
// prescale, and back to pixels of the wrapped camera.
template <BatchVariant V>
inline void wrappedFromFilmBatch(const BatchSetup& k, double u, double v, double& xOut,
                                 double& yOut) {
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

template <BatchVariant V>
inline void mapPointBatch(const BatchSetup& k, double x, double y, double& xOut, double& yOut) {
    double u = 0.0;
    double v = 0.0;
    filmFromOutputBatch(k, x, y, u, v);
    wrappedFromFilmBatch<V>(k, u, v, xOut, yOut);
}

// A path of the batch form: maps all `count` points (xs[i], ys[i]) into
// (outXs[i], outYs[i]) with the given setup, writing no other entry. The
// output arrays may be used as scratch space before the results are stored;
// they must not overlap the inputs. Every path gives the bits of
// mapBatchScalar for every input.
using BatchMapFn = void (*)(const BatchSetup& k, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs);

// One point at a time in scalar arithmetic; the reference.
void mapBatchScalar(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                    double* outXs, double* outYs);

// x86 only. Pairs in the two lanes of SSE2, then an odd last point in scalar
// form.
void mapBatchSse2(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs);

// x86 with AVX only (the caller checks the processor). Groups of four in
// the lanes of AVX, then the remaining pair and odd point as mapBatchSse2
// maps them.
void mapBatchAvx(const BatchSetup& k, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs);

}  // namespace filmtrans
