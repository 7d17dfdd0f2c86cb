#pragma once

#include <cstdint>

namespace ZUtils {

// The renderer's record of one bundle of screen points handed to
// ZolmiCamera::computeRays. Only `pointCount` is read by cameras that merely
// pass the bundle on; whatever a renderer keeps behind it is its own.
struct PointBundle {
    std::uint32_t pointCount;  // number of points, at most kMaxBundlePoints
};

// The largest bundle a renderer hands to computeRays. A camera that maps a
// bundle into storage of its own needs room for this many points; a larger
// bundle is outside the interface, and a camera may refuse it with 0.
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
//
// Ownership: a camera belongs to whoever made it. There is deliberately no
// virtual destructor: nobody destroys a camera through this interface. A
// camera that stands in front of another (the one it wraps) does not own it.
//
// Threads: during a frame the renderer calls its active camera from any
// number of threads at once, so a camera writes nothing but each call's own
// storage, and a camera that wraps another calls it from whichever thread
// called in. Nothing changes a camera's setup (which camera it wraps, its
// parameters) while the renderer's calls on it run; the frame protocol of
// the host-bound interface keeps those changes between frames.
//
// Unless said otherwise, the meaning of the arguments and results belongs to
// the renderer. A camera that wraps another hands the values that it does not
// use to the wrapped camera unchanged and gives back that camera's answer.
class ZolmiCamera {
public:
    // Computes the ray through screen point (x, y), in pixels of the output
    // image. The other arguments belong to the renderer and are opaque here.
    // Answers the renderer's result for the ray.
    virtual std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                                    std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                                    std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) = 0;
    // Computes the rays through bundle->pointCount points whose coordinates are
    // xs[i], ys[i]. The arrays belong to the caller and hold pointCount
    // entries, valid for the call alone; they are only read. The bundle is the
    // renderer's: a camera that wraps another passes the same record on, with
    // arrays of its own if it moves the points. Answers the renderer's result
    // for the bundle.
    virtual std::int32_t computeRays(PointBundle* bundle, const double* xs, const double* ys,
                                     std::uint32_t a, std::uint32_t b, bool flag) = 0;
    // A query of the renderer's; a camera that wraps another passes it on.
    virtual std::int32_t queryA() = 0;
    // A query that each camera answers for itself: a camera that wraps
    // another answers 0 without asking it.
    virtual std::int32_t queryB(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    // Maps a pair of the renderer's; a camera that wraps another passes on
    // the same reference and gives back the wrapped camera's pair, and
    // without one answers a copy of `pair`. The reference is valid for the
    // call alone.
    virtual CameraPair mapPair(const CameraPair& pair) = 0;
    // Notifications of the renderer's, no answer; a camera that wraps another
    // passes each on with its value.
    virtual void notifyA(std::uint32_t value) = 0;
    virtual void notifyB(std::uint32_t value) = 0;
    virtual void notifyC(std::uint32_t value) = 0;
    virtual void notifyD(std::uint32_t value) = 0;
    // Three values that each camera answers for itself: a camera that wraps
    // another answers (1, 1, 1) without asking it.
    virtual CameraTriple getTriple() = 0;

    // The slots of this table; it has no destructor, so computeRay is the
    // first entry.
    struct Slots {
        enum : int {
            computeRay,
            computeRays,
            queryA,
            queryB,
            mapPair,
            notifyA,
            notifyB,
            notifyC,
            notifyD,
            getTriple,
            count
        };
    };

protected:
    ZolmiCamera() = default;
    ZolmiCamera(const ZolmiCamera&) = default;
    ZolmiCamera& operator=(const ZolmiCamera&) = default;
    ~ZolmiCamera() = default;
};

}  // namespace ZUtils
