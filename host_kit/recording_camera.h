#pragma once

#include <cstdint>
#include <vector>

#include "host_api/zolmi_camera.h"

namespace hostkit {

// A renderer's camera that records every call it receives, with its
// arguments, and answers with values the caller sets. The points of all ray
// requests, single and bundled, are also kept in one list in the order
// asked. A bundle's points are read from the arrays it came with, all
// pointCount of them. One thread at a time.
class RecordingCamera final : public ZUtils::ZolmiCamera {
public:
    struct Point {
        double x;
        double y;
    };
    struct RayCall {
        double x;
        double y;
        std::uint64_t context;
        std::uint32_t args[7];
    };
    struct RaysCall {
        ZUtils::PointBundle* bundle;
        const double* xs;
        const double* ys;
        std::vector<double> mappedXs;  // the pointCount entries, copied at the call
        std::vector<double> mappedYs;
        std::uint32_t a;
        std::uint32_t b;
        bool flag;
    };
    struct Notification {
        char which;  // 'A' to 'D'
        std::uint32_t value;
    };

    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override {
        rayCalls.push_back({x, y, context, {arg0, arg1, arg2, arg3, arg4, arg5, arg6}});
        points.push_back({x, y});
        return rayResult;
    }
    // A null bundle counts as a bundle of no points.
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override {
        const std::uint32_t n = bundle != nullptr ? bundle->pointCount : 0;
        raysCalls.push_back({bundle, xs, ys, std::vector<double>(xs, xs + n),
                             std::vector<double>(ys, ys + n), a, b, flag});
        for (std::uint32_t i = 0; i < n; ++i) {
            points.push_back({xs[i], ys[i]});
        }
        return raysResult;
    }
    std::int32_t queryA() override {
        ++queryACalls;
        return queryAResult;
    }
    std::int32_t queryB(std::uint32_t /*a*/, std::uint32_t /*b*/, std::uint32_t /*c*/) override {
        ++queryBCalls;
        return queryBResult;
    }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override {
        mapPairArgument = &pair;
        return mapPairResult;
    }
    void notifyA(std::uint32_t value) override { notifications.push_back({'A', value}); }
    void notifyB(std::uint32_t value) override { notifications.push_back({'B', value}); }
    void notifyC(std::uint32_t value) override { notifications.push_back({'C', value}); }
    void notifyD(std::uint32_t value) override { notifications.push_back({'D', value}); }
    ZUtils::CameraTriple getTriple() override {
        ++getTripleCalls;
        return tripleResult;
    }

    // The answers. queryB and getTriple answer values that no camera in
    // front of this one would answer by itself, so that a caller sees
    // whether they were asked.
    std::int32_t rayResult = 0;
    std::int32_t raysResult = 0;
    std::int32_t queryAResult = 0;
    std::int32_t queryBResult = 77;
    ZUtils::CameraPair mapPairResult{0, 0};
    ZUtils::CameraTriple tripleResult{5.0F, 6.0F, 7.0F};

    std::vector<RayCall> rayCalls;
    std::vector<RaysCall> raysCalls;
    std::vector<Point> points;
    std::vector<Notification> notifications;
    const ZUtils::CameraPair* mapPairArgument = nullptr;
    int queryACalls = 0;
    int queryBCalls = 0;
    int getTripleCalls = 0;
};

}  // namespace hostkit
