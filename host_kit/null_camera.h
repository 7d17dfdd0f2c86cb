#pragma once

#include <cstdint>

#include "host_api/zolmi_camera.h"

namespace hostkit {

// A renderer's camera that does nothing: every ray request is answered with
// 0 and shades nothing, queries answer 0, mapPair answers the pair it was
// given, getTriple three zeros, notifications are ignored. Cameras of a host
// derive from it and replace the operations they mean. Safe from any number
// of threads.
class NullCamera : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double /*x*/, double /*y*/, std::uint64_t /*context*/,
                            std::uint32_t /*arg0*/, std::uint32_t /*arg1*/, std::uint32_t /*arg2*/,
                            std::uint32_t /*arg3*/, std::uint32_t /*arg4*/, std::uint32_t /*arg5*/,
                            std::uint32_t /*arg6*/) override {
        return 0;
    }
    std::int32_t computeRays(ZUtils::PointBundle* /*bundle*/, const double* /*xs*/,
                             const double* /*ys*/, std::uint32_t /*a*/, std::uint32_t /*b*/,
                             bool /*flag*/) override {
        return 0;
    }
    std::int32_t queryA() override { return 0; }
    std::int32_t queryB(std::uint32_t /*a*/, std::uint32_t /*b*/, std::uint32_t /*c*/) override {
        return 0;
    }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override { return pair; }
    void notifyA(std::uint32_t /*value*/) override {}
    void notifyB(std::uint32_t /*value*/) override {}
    void notifyC(std::uint32_t /*value*/) override {}
    void notifyD(std::uint32_t /*value*/) override {}
    ZUtils::CameraTriple getTriple() override { return {0.0F, 0.0F, 0.0F}; }
};

}  // namespace hostkit
