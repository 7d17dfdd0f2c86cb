#pragma once

// An independent reference of the film transform for the tests and the
// fuzzer: the steps of the formula written out plainly, one double operation
// a line, with real divisions, in scalar code. It shares no code with the
// plug-in's formula (camera_film_trans/film_formula.h) or its setups, so a
// mistake in the formula's template, which every path of the plug-in
// instantiates, shows as a difference from this. It only borrows the
// plug-in's single-precision sine and cosine, which have tests of their own
// (film_sincos_test.cpp).
//
// The quantities formed once per call are formed in the default
// floating-point environment, as the plug-in forms its setups; the steps per
// point run in the calling thread's environment. Each result also says
// whether a subnormal value met the steps (an input, an operand or a
// rounded intermediate), where flushing or reading subnormals as zero can
// change the result.

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "camera_film_trans/film_sincos.h"
#include "camera_film_trans/film_transform.h"

namespace testing_support {

// The quantities of one call, for the frame and the parameter values.
struct ReferenceQuantities {
    double wd;  // width, exactly
    double hd;  // height, exactly
    double m;   // hd / wd
    double postscale;
    double prescale;
    double transx;
    double transyOverM;  // transy / m
    double pivotx;
    double pivotyOverM;  // pivoty / m
    double s;            // sine of the rotation, rounded to float
    double c;            // cosine
    double ms;           // m * s (batch form)
    double hw;           // wd * 0.5 (batch form)
    double hh;           // 0.5 * hd (batch form)
    bool rotated;
    bool translationFirst;
};

// The mapped point, and whether a subnormal value met its steps.
struct ReferencePoint {
    double x;
    double y;
    bool subnormalMet;
};

namespace reference_detail {

// A value's bits, read once: a volatile read is not moved past the calls
// that change the environment.
inline double settled(const volatile double& v) {
    return v;
}

inline bool isSubnormal(double v) {
    return std::fpclassify(v) == FP_SUBNORMAL;
}

}  // namespace reference_detail

// Forms the quantities in the default environment and puts the thread's
// back. The inputs are read and the results written through volatile
// objects, so that no step is moved across the environment's change.
inline ReferenceQuantities referenceQuantities(std::int32_t width, std::int32_t height,
                                               const filmtrans::FilmParams& params) {
    using reference_detail::settled;
    std::fenv_t saved;
    std::fegetenv(&saved);
#if defined(__SSE2__) || defined(_M_X64)
    // MinGW-w64's default environment keeps the MXCSR's flush bits (DAZ,
    // FTZ) as they were: the default control word is set outright.
    const unsigned savedCsr = _mm_getcsr();
    std::fesetenv(FE_DFL_ENV);
    _mm_setcsr(0x1F80U);
#else
    std::fesetenv(FE_DFL_ENV);
#endif
    volatile std::int32_t w = width;
    volatile std::int32_t h = height;
    volatile float fv[7] = {params.prescale, params.postscale, params.transx,  params.transy,
                            params.pivotx,   params.pivoty,    params.rotation};
    ReferenceQuantities q{};
    const double wd = static_cast<double>(w);
    const double hd = static_cast<double>(h);
    const double m = hd / wd;
    const double transy = static_cast<double>(fv[3]);
    const double pivoty = static_cast<double>(fv[5]);
    const float rotation = fv[6];
    // |rotation| > the float nearest 1e-6 (0x358637BD), in single precision;
    // a NaN fails.
    const std::uint32_t thresholdBits = 0x358637BDU;
    float threshold = 0.0F;
    std::memcpy(&threshold, &thresholdBits, sizeof threshold);
    const float magnitude = rotation < 0.0F ? -rotation : rotation;
    volatile double out[14];
    out[0] = wd;
    out[1] = hd;
    out[2] = m;
    out[3] = static_cast<double>(fv[1]);
    out[4] = static_cast<double>(fv[0]);
    out[5] = static_cast<double>(fv[2]);
    out[6] = transy / m;
    out[7] = static_cast<double>(fv[4]);
    out[8] = pivoty / m;
    double s = 0.0;
    double c = 0.0;
    q.rotated = magnitude > threshold;
    if (q.rotated) {
        const filmtrans::SinCos sc = filmtrans::sinCosRounded(rotation);
        s = sc.sin;
        c = sc.cos;
    }
    out[9] = s;
    out[10] = c;
    out[11] = m * s;
    out[12] = wd * 0.5;
    out[13] = 0.5 * hd;
    std::fesetenv(&saved);
#if defined(__SSE2__) || defined(_M_X64)
    _mm_setcsr(savedCsr);
#endif
    q.wd = settled(out[0]);
    q.hd = settled(out[1]);
    q.m = settled(out[2]);
    q.postscale = settled(out[3]);
    q.prescale = settled(out[4]);
    q.transx = settled(out[5]);
    q.transyOverM = settled(out[6]);
    q.pivotx = settled(out[7]);
    q.pivotyOverM = settled(out[8]);
    q.s = settled(out[9]);
    q.c = settled(out[10]);
    q.ms = settled(out[11]);
    q.hw = settled(out[12]);
    q.hh = settled(out[13]);
    q.translationFirst = params.rot_before_trans != 0;
    return q;
}

// Both forms' steps for one point; `batch` chooses the batch form's
// grouping of m * s and its scaling back to pixels.
inline ReferencePoint referencePoint(const ReferenceQuantities& q, double x, double y, bool batch) {
    bool subnormal = false;
    // Every input, operand and rounded result of a step goes through here.
    const auto t = [&subnormal](double v) {
        subnormal = subnormal || reference_detail::isSubnormal(v);
        return v;
    };
    t(x);
    t(y);
    // 1 and 2: film coordinates, the postscale.
    const double x2 = t(x * 2.0);
    const double u0 = t(x2 - t(q.wd));
    const double u1 = t(u0 / q.wd);
    double u = t(u1 / t(q.postscale));
    const double y2 = t(y * 2.0);
    const double v0 = t(t(q.hd) - y2);
    const double v1 = t(v0 / q.hd);
    double v = t(v1 / q.postscale);
    // 4: translation first.
    if (q.translationFirst || !q.rotated) {
        u = t(u + t(q.transx));
        v = t(v + t(q.transyOverM));
    }
    // 5: the rotation about the pivot.
    if (q.rotated) {
        const double dx = t(u - t(q.pivotx));
        const double dy = t(v - t(q.pivotyOverM));
        const double cdx = t(t(q.c) * dx);
        double turned = 0.0;
        if (batch) {
            turned = t(t(q.ms) * dy);
        } else {
            const double dym = t(dy * t(q.m));
            turned = t(dym * t(q.s));
        }
        const double du = t(cdx - turned);
        u = t(q.pivotx + du);
        const double dyc = t(dy * q.c);
        const double dxs = t(dx * q.s);
        const double dxsm = t(dxs / q.m);
        const double dv = t(dyc + dxsm);
        v = t(q.pivotyOverM + dv);
        // 6: translation last.
        if (!q.translationFirst) {
            u = t(u + q.transx);
            v = t(v + q.transyOverM);
        }
    }
    // 7 and 8: the prescale, back to pixels.
    const double up = t(u / t(q.prescale));
    const double vp = t(v / q.prescale);
    const double up1 = t(up + 1.0);
    const double vp1 = t(1.0 - vp);
    double outX = 0.0;
    double outY = 0.0;
    if (batch) {
        outX = t(up1 * t(q.hw));
        outY = t(vp1 * t(q.hh));
    } else {
        outX = t(t(q.wd * up1) * 0.5);
        outY = t(t(q.hd * vp1) * 0.5);
    }
    return {outX, outY, subnormal};
}

inline ReferencePoint referenceSinglePoint(double x, double y, std::int32_t width,
                                           std::int32_t height,
                                           const filmtrans::FilmParams& params) {
    return referencePoint(referenceQuantities(width, height, params), x, y, false);
}

// The batch form over n points.
inline void referenceBatch(const double* xs, const double* ys, std::uint32_t n, std::int32_t width,
                           std::int32_t height, const filmtrans::FilmParams& params, double* outXs,
                           double* outYs) {
    const ReferenceQuantities q = referenceQuantities(width, height, params);
    for (std::uint32_t i = 0; i < n; ++i) {
        const ReferencePoint p = referencePoint(q, xs[i], ys[i], true);
        outXs[i] = p.x;
        outYs[i] = p.y;
    }
}

}  // namespace testing_support
