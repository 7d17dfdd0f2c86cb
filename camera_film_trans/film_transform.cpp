#include "camera_film_trans/film_transform.h"

#include <cmath>

#include "camera_film_trans/film_sincos.h"

namespace filmtrans {

bool rotationApplies(float rotation) {
    // 9.99999997e-7f, bit pattern 0x358637BD: the float nearest to 1e-6.
    constexpr float kRotationThreshold = 9.99999997e-7F;
    return std::fabs(rotation) > kRotationThreshold;
}

FilmPoint wrappedFromOutput(double x, double y, std::int32_t width, std::int32_t height,
                            const FilmParams& params) {
    const double wd = static_cast<double>(width);
    const double hd = static_cast<double>(height);
    const double prescale = params.prescale;
    const double postscale = params.postscale;
    const double transx = params.transx;
    const double transy = params.transy;
    const double pivotx = params.pivotx;
    const double pivoty = params.pivoty;
    const bool translateFirst = params.rot_before_trans != 0;

    // Normalise to film coordinates: u from -1 to +1 left to right, v from +1
    // to -1 top to bottom.
    double u = ((x * 2.0) - wd) / wd;
    u = u / postscale;
    double v = (hd - (y * 2.0)) / hd;
    v = v / postscale;
    const double m = hd / wd;

    if (translateFirst) {
        u = u + transx;
        v = v + (transy / m);
    }
    if (rotationApplies(params.rotation)) {
        const double py = pivoty / m;
        const double dx = u - pivotx;
        const double dy = v - py;
        const SinCos sc = sinCosRounded(params.rotation);
        const double s = sc.sin;
        const double c = sc.cos;
        // dy is scaled by m before it meets s; the batch form multiplies by
        // the precomputed m * s instead, which may differ in the last bit.
        u = pivotx + ((c * dx) - ((dy * m) * s));
        v = py + ((dy * c) + ((dx * s) / m));
    }
    if (!translateFirst) {
        u = u + transx;
        v = v + (transy / m);
    }

    const double xOut = (wd * ((u / prescale) + 1.0)) * 0.5;
    const double yOut = (hd * (1.0 - (v / prescale))) * 0.5;
    return FilmPoint{xOut, yOut};
}

}  // namespace filmtrans
