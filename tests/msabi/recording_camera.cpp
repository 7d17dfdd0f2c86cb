/*
 * Plays the renderer's camera: it counts calls, keeps the latest arguments and gives known
 * answers, so that a test can tell what the plug-in's camera forwarded and what it answered
 * itself. When a sink is attached, both ray operations also pass their points to collect, which is
 * how the mapping comparison gathers its output.
 */
#include "tests/msabi/harness.h"

namespace msabi {

// Counts on past the capacity without writing: with room for 11, a twelfth point leaves the arrays
// alone but makes the count 12, and compareCase then sees the mismatch.
void RecordingCamera::collect(double x, double y) {
    if (sinkCount < sinkCapacity) {
        sinkX[sinkCount] = x;
        sinkY[sinkCount] = y;
    }
    ++sinkCount;
}

int32_t RecordingCamera::computeRay(double x, double y, uint64_t context, uint32_t arg0,
                                    uint32_t arg1, uint32_t arg2, uint32_t arg3, uint32_t arg4,
                                    uint32_t arg5, uint32_t arg6) {
    ++rayCalls;
    rayX = x;
    rayY = y;
    rayContext = context;
    const uint32_t args[7] = {arg0, arg1, arg2, arg3, arg4, arg5, arg6};
    for (int i = 0; i < 7; ++i) {
        rayArgs[i] = args[i];
    }
    if (sinkX != nullptr) {
        collect(x, y);
    }
    return kRayResult;
}

int32_t RecordingCamera::computeRays(ZUtils::PointBundle* bundle, const double* xs,
                                     const double* ys, uint32_t a, uint32_t b, bool flag) {
    ++raysCalls;
    raysBundle = bundle;
    raysXs = xs;
    raysYs = ys;
    raysA = a;
    raysB = b;
    raysFlag = flag;
    const uint32_t n = bundle->pointCount;
    // Copies at once, while the caller's buffers are valid. Points beyond kMaxBundlePoints are
    // neither copied nor collected.
    for (uint32_t i = 0; i < n && i < ZUtils::kMaxBundlePoints; ++i) {
        raysXsCopy[i] = xs[i];
        raysYsCopy[i] = ys[i];
        if (sinkX != nullptr) {
            collect(xs[i], ys[i]);
        }
    }
    return kRaysResult;
}

int32_t RecordingCamera::queryA() {
    ++queryACalls;
    return kQueryAResult;
}

int32_t RecordingCamera::queryB(uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/) {
    ++queryBCalls;
    // Differs from the 0 expected of the plug-in's camera.
    return 77;
}

ZUtils::CameraPair RecordingCamera::mapPair(const ZUtils::CameraPair& pair) {
    ++mapPairCalls;
    mapPairArgument = &pair;
    // An answer that differs from the argument in both halves.
    return ZUtils::CameraPair{~pair.second, pair.first + 0x01010101U};
}

void RecordingCamera::notifyA(uint32_t value) {
    ++notifyCalls[0];
    notifyValues[0] = value;
}

void RecordingCamera::notifyB(uint32_t value) {
    ++notifyCalls[1];
    notifyValues[1] = value;
}

void RecordingCamera::notifyC(uint32_t value) {
    ++notifyCalls[2];
    notifyValues[2] = value;
}

void RecordingCamera::notifyD(uint32_t value) {
    ++notifyCalls[3];
    notifyValues[3] = value;
}

ZUtils::CameraTriple RecordingCamera::getTriple() {
    ++tripleCalls;
    return kTriple;
}

}  // namespace msabi
