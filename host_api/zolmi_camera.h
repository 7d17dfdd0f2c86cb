#pragma once

#include <cstdint>

namespace ZUtils {

// The renderer's record of one bundle of screen points handed to
// ZolmiCamera::computeRays. Only `pointCount` is read by cameras that merely
// pass the bundle on; whatever a renderer keeps behind it is its own.
struct PointBundle {
    std::uint32_t pointCount;  // number of points, at most kMaxBundlePoints
};

// The largest bundle a renderer hands to computeRays.
inline constexpr std::uint32_t kMaxBundlePoints = 64;

// An 8-byte value of two 32-bit components, passed through mapPair.
struct CameraPair {
    std::uint32_t first;
    std::uint32_t second;
};

// Three floats answered by getTriple.
struct CameraTriple {
    float a;
    float b;
    float c;
};

// The renderer's camera interface. The ten operations sit in this fixed slot
// order; renderers and plug-ins call each other through these slots only.
// There is deliberately no virtual destructor: nobody destroys a camera
// through this interface, the camera's owner does.
class ZolmiCamera {
public:
    // Computes the ray through screen point (x, y), in pixels of the output
    // image. The other arguments belong to the renderer and are opaque here.
    virtual std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                                    std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                                    std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) = 0;
    // Computes the rays through bundle->pointCount points whose coordinates are
    // xs[i], ys[i]. The arrays are only read; the bundle is the renderer's.
    virtual std::int32_t computeRays(PointBundle* bundle, const double* xs, const double* ys,
                                     std::uint32_t a, std::uint32_t b, bool flag) = 0;
    virtual std::int32_t queryA() = 0;
    virtual std::int32_t queryB(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    virtual CameraPair mapPair(const CameraPair& pair) = 0;
    virtual void notifyA(std::uint32_t value) = 0;
    virtual void notifyB(std::uint32_t value) = 0;
    virtual void notifyC(std::uint32_t value) = 0;
    virtual void notifyD(std::uint32_t value) = 0;
    virtual CameraTriple getTriple() = 0;

protected:
    ZolmiCamera() = default;
    ZolmiCamera(const ZolmiCamera&) = default;
    ZolmiCamera& operator=(const ZolmiCamera&) = default;
    ~ZolmiCamera() = default;
};

}  // namespace ZUtils
