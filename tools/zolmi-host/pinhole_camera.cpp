#include "tools/zolmi-host/pinhole_camera.h"

#include <algorithm>

namespace zhost {

namespace {
// The share of the image the chart spans along its tighter axis; the rest is
// background, so the chart's edges show in an untransformed picture too.
constexpr double kChartFill = 0.92;
}  // namespace

PinholeCamera::PinholeCamera(std::int32_t width, std::int32_t height)
    : centreX_(0.5 * width), centreY_(0.5 * height) {
    // Plane units per pixel follow from the tighter of the two axes.
    const double fitWidth = kChartFill * centreX_ / kChartHalfWidth;
    const double fitHeight = kChartFill * centreY_ / kChartHalfHeight;
    focal_ = std::min(fitWidth, fitHeight) * kChartDistance;
}

Colour PinholeCamera::shade(double x, double y) const {
    const double dx = (x - centreX_) / focal_;
    const double dy = (centreY_ - y) / focal_;
    const double dz = 1.0;
    // The ray from the origin meets the plane z = kChartDistance at t.
    const double t = kChartDistance / dz;
    return chartColour(t * dx, t * dy);
}

std::int32_t PinholeCamera::computeRay(double x, double y, std::uint64_t context,
                                       std::uint32_t /*arg0*/, std::uint32_t /*arg1*/,
                                       std::uint32_t /*arg2*/, std::uint32_t /*arg3*/,
                                       std::uint32_t /*arg4*/, std::uint32_t /*arg5*/,
                                       std::uint32_t /*arg6*/) {
    // The renderer passes the address of the result in the context value.
    Colour* out = reinterpret_cast<Colour*>(  // NOLINT(performance-no-int-to-ptr)
        static_cast<std::uintptr_t>(context));
    if (out == nullptr) {
        return 0;
    }
    *out = shade(x, y);
    return 1;
}

std::int32_t PinholeCamera::computeRays(ZUtils::PointBundle* bundle, const double* xs,
                                        const double* ys, std::uint32_t /*a*/, std::uint32_t /*b*/,
                                        bool /*flag*/) {
    RenderBundle* record = reinterpret_cast<RenderBundle*>(bundle);
    const std::uint32_t n = record->header.pointCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        record->colours[i] = shade(xs[i], ys[i]);
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace zhost
