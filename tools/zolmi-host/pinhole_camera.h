#pragma once

#include <cstdint>

#include "host_api/zolmi_camera.h"
#include "host_kit/null_camera.h"
#include "tools/zolmi-host/test_chart.h"

namespace zhost {

// The renderer's record of one bundle. The plug-in passes the bundle pointer
// through to the wrapped camera untouched, so the renderer's own fields
// behind the header come back with it: here, where the camera puts the
// colour of each point.
struct RenderBundle {
    ZUtils::PointBundle header;  // first, so a PointBundle* to it is a RenderBundle*
    Colour* colours;             // header.pointCount entries, written by computeRays
};

// A pinhole camera at the origin looking along +z at the test chart, which
// stands on the plane z = kChartDistance facing the camera. Pixel (x, y) of a
// width x height image looks along ((x - width/2) / f, (height/2 - y) / f, 1),
// with the focal length f chosen so that the whole chart fits the image with
// a narrow margin. Ray requests may come from any number of threads at once:
// the camera writes nothing but the caller's output.
class PinholeCamera final : public hostkit::NullCamera {
public:
    static constexpr double kChartDistance = 2.0;

    PinholeCamera(std::int32_t width, std::int32_t height);

    // The colour seen through pixel point (x, y).
    Colour shade(double x, double y) const;

    // `context` is the address of one Colour that receives the result.
    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override;
    // `bundle` is a RenderBundle; answers the number of points shaded.
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override;

private:
    double centreX_;
    double centreY_;
    double focal_;  // pixels
};

}  // namespace zhost
