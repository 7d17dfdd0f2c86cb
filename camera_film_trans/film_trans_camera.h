#pragma once

#include <cstdint>

#include "camera_film_trans/film_transform.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_renderer.h"

// The camera that the plug-in puts in front of the renderer's camera for a
// frame. It maps every requested screen point through the film transform and
// asks the wrapped camera for the ray through the mapped point.
//
// Threads: during a call the camera writes nothing but the call's own
// storage, so any number of ray calls may run at once, and takes no lock. The
// fields are written only by the owning plug-in instance (at construction,
// frame begin and when the host sets a parameter through it) and by the host
// through the bound parameter cells, never while ray calls are running.
//
// Floating-point environment: a setup (the sine and cosine of the rotation
// and every quantity formed from the cells and the frame size) is formed in
// round to nearest without flushing, whatever the environment of the thread
// that forms it (formSetup, or a ray call that forms its own), and that
// thread's environment is restored afterwards. The steps per point run in
// the environment of the thread that makes the ray call:
//   - in the default one (round to nearest, no flushing) they give the
//     formula's bits, with a setup formed beforehand or by the call alike;
//   - in another rounding direction each step is rounded in that direction;
//   - with round to nearest and subnormal results flushed to zero or
//     subnormal operands read as zero, the results are the default ones
//     unless a point's input or an intermediate value of its steps is
//     subnormal.
// The camera does not set the environment per call (docs/performance.md
// gives what that would cost).
class FilmTransCamera final : public ZUtils::ZolmiCamera {
public:
    // Gives the pointers and the cells no value: the owning instance sets the
    // two pointers and the host stores the parameter values through the bound
    // cells. The formed setup is formed for all-zero inputs until the instance
    // forms it for its own.
    FilmTransCamera();

    // Forms the setup that the ray calls use while the cells hold what they
    // hold now and the frame is `width` x `height` pixels. Called by the owning
    // instance whenever the cells or the frame may have changed, never while
    // ray calls run.
    void formSetup(std::int32_t width, std::int32_t height);

    // Maps (x, y) by the single-point form and forwards; 0 without a wrapped
    // camera. The other arguments reach the wrapped camera unchanged.
    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override;
    // Maps the bundle's points by the batch form into two buffers of this call
    // and forwards them with the same bundle; 0 without a wrapped camera. A
    // bundle of more than kMaxBundlePoints is refused with 0 and not forwarded.
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override;
    // Forwarded; 0 without a wrapped camera.
    std::int32_t queryA() override;
    // Always 0; the wrapped camera is not asked.
    std::int32_t queryB(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    // Forwarded with the same reference; a copy of `pair` without a wrapped camera.
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override;
    // Forwarded; nothing without a wrapped camera.
    void notifyA(std::uint32_t value) override;
    void notifyB(std::uint32_t value) override;
    void notifyC(std::uint32_t value) override;
    void notifyD(std::uint32_t value) override;
    // Always (1, 1, 1); the wrapped camera is not asked.
    ZUtils::CameraTriple getTriple() override;

    // The fields below are the camera's whole state, in this fixed order.
    // Image size of the frame; read only while wrappedCamera is non-null.
    ZUtils::FrameRecord* frameRecord;
    // The camera that was active when the frame began; null until then.
    ZUtils::ZolmiCamera* wrappedCamera;
    // The eight parameter cells (prescale ... rot_before_trans), bound by name
    // to the instance's parameter list and read afresh by every ray call.
    filmtrans::FilmParams params;
    // The setup formed by formSetup, with the inputs it was formed for. A ray
    // call reads the cells and the frame size afresh and uses this setup only
    // when they are its inputs bit for bit; otherwise it forms a setup of its
    // own on its stack.
    filmtrans::BatchSetup formedSetup;
};
