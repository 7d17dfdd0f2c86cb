#pragma once

// A renderer's camera behind the plug-in that hands every point the plug-in
// asks it for to its owner: the way the tool and the Python module read the
// plug-in's own mapping. `Keeper` derives from it and has a member
// `void keep(double x, double y)` (static or not), called once a point in the
// order asked, from whichever thread makes the call. The other calls answer
// as the null camera does.

#include <cstdint>

#include "host_api/zolmi_camera.h"
#include "host_kit/null_camera.h"

namespace hostkit {

template <class Keeper>
class PointCamera : public NullCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t /*context*/, std::uint32_t /*arg0*/,
                            std::uint32_t /*arg1*/, std::uint32_t /*arg2*/, std::uint32_t /*arg3*/,
                            std::uint32_t /*arg4*/, std::uint32_t /*arg5*/,
                            std::uint32_t /*arg6*/) override {
        self().keep(x, y);
        return 0;
    }
    // A null bundle counts as a bundle of no points.
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t /*a*/, std::uint32_t /*b*/, bool /*flag*/) override {
        const std::uint32_t n = bundle != nullptr ? bundle->pointCount : 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            self().keep(xs[i], ys[i]);
        }
        return 0;
    }

private:
    // Our own object, of the type that derives from us.
    Keeper& self() { return static_cast<Keeper&>(*this); }
};

}  // namespace hostkit
