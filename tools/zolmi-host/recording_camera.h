#pragma once

#include <cstdint>
#include <vector>

#include "host_api/zolmi_camera.h"

namespace zhost {

// A wrapped camera that records every point at which it is asked for a ray,
// in the order asked, and the arguments that came with the last request. It
// answers each ray request with a value of its own, so that a caller can tell
// whether a result was passed back unchanged. One thread at a time.
class RecordingCamera final : public ZUtils::ZolmiCamera {
public:
    struct Point {
        double x;
        double y;
    };

    // What computeRay answers; computeRays answers the bundle's point count
    // plus this value.
    static constexpr std::int32_t kRayAnswer = 0x5A17;

    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override {
        points.push_back({x, y});
        ++rayCalls;
        lastContext = context;
        lastArgs[0] = arg0;
        lastArgs[1] = arg1;
        lastArgs[2] = arg2;
        lastArgs[3] = arg3;
        lastArgs[4] = arg4;
        lastArgs[5] = arg5;
        lastArgs[6] = arg6;
        return kRayAnswer;
    }

    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override {
        ++raysCalls;
        lastBundle = bundle;
        lastA = a;
        lastB = b;
        lastFlag = flag;
        const std::uint32_t n = bundle != nullptr ? bundle->pointCount : 0;
        lastBundleCount = n;
        for (std::uint32_t i = 0; i < n; ++i) {
            points.push_back({xs[i], ys[i]});
        }
        return kRayAnswer + static_cast<std::int32_t>(n);
    }

    std::int32_t queryA() override { return 0; }
    std::int32_t queryB(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override { return pair; }
    void notifyA(std::uint32_t) override {}
    void notifyB(std::uint32_t) override {}
    void notifyC(std::uint32_t) override {}
    void notifyD(std::uint32_t) override {}
    ZUtils::CameraTriple getTriple() override { return {1.0F, 1.0F, 1.0F}; }

    std::vector<Point> points;
    int rayCalls = 0;
    int raysCalls = 0;
    std::uint64_t lastContext = 0;
    std::uint32_t lastArgs[7] = {};
    ZUtils::PointBundle* lastBundle = nullptr;
    std::uint32_t lastBundleCount = 0;
    std::uint32_t lastA = 0;
    std::uint32_t lastB = 0;
    bool lastFlag = false;
};

}  // namespace zhost
