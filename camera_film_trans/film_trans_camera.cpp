#include "camera_film_trans/film_trans_camera.h"

#include <cstddef>
#include <cstring>

#include "camera_film_trans/film_single_point.h"

using ZUtils::CameraPair;
using ZUtils::CameraTriple;
using ZUtils::PointBundle;

namespace {

// One 64-bit word of the cells.
inline std::uint64_t cellWord(const filmtrans::FilmParams& cells, std::size_t i) {
    std::uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&cells) + i * sizeof word,
                sizeof word);
    return word;
}

// True when `setup` was formed for these cells and this frame size: the ten
// 32-bit values compared as bit patterns, so that a NaN cell matches itself
// and -0 does not match +0 (it can change the sign of a result).
inline bool formedFor(const filmtrans::BatchSetup& setup, const filmtrans::FilmParams& cells,
                      std::int32_t width, std::int32_t height) {
    static_assert(sizeof cells == 4 * sizeof(std::uint64_t), "eight 32-bit cells");
    const filmtrans::FilmParams& then = setup.inputs.params;
    const std::uint64_t differ =
        (cellWord(cells, 0) ^ cellWord(then, 0)) | (cellWord(cells, 1) ^ cellWord(then, 1)) |
        (cellWord(cells, 2) ^ cellWord(then, 2)) | (cellWord(cells, 3) ^ cellWord(then, 3));
    return differ == 0 && width == setup.inputs.width && height == setup.inputs.height;
}

// computeRay for cells or a frame that the formed setup was not formed for:
// the single-point form forms its own. Out of line and with computeRay's
// arguments in computeRay's order, so that computeRay reaches it by a jump
// and saves no registers for the common case.
[[gnu::noinline]] std::int32_t computeRayForming(const FilmTransCamera& camera, double x, double y,
                                                 std::uint64_t context, std::uint32_t arg0,
                                                 std::uint32_t arg1, std::uint32_t arg2,
                                                 std::uint32_t arg3, std::uint32_t arg4,
                                                 std::uint32_t arg5, std::uint32_t arg6) {
    const filmtrans::FilmPoint p = filmtrans::wrappedFromOutput(
        x, y, camera.frameRecord->width, camera.frameRecord->height, camera.params);
    return camera.wrappedCamera->computeRay(p.x, p.y, context, arg0, arg1, arg2, arg3, arg4, arg5,
                                            arg6);
}

}  // namespace

FilmTransCamera::FilmTransCamera() {  // NOLINT(cppcoreguidelines-pro-type-member-init)
    filmtrans::formBatchSetup(0, 0, filmtrans::FilmParams{}, formedSetup);
}

void FilmTransCamera::formSetup(std::int32_t width, std::int32_t height) {
    filmtrans::formBatchSetup(width, height, params, formedSetup);
}

std::int32_t FilmTransCamera::computeRay(double x, double y, std::uint64_t context,
                                         std::uint32_t arg0, std::uint32_t arg1, std::uint32_t arg2,
                                         std::uint32_t arg3, std::uint32_t arg4, std::uint32_t arg5,
                                         std::uint32_t arg6) {
    ZUtils::ZolmiCamera* wrapped = wrappedCamera;
    if (wrapped == nullptr) {
        return 0;
    }
    if (!formedFor(formedSetup, params, frameRecord->width, frameRecord->height)) {
        return computeRayForming(*this, x, y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6);
    }
    const filmtrans::FilmPoint p = filmtrans::singlePointInline(formedSetup, x, y);
    return wrapped->computeRay(p.x, p.y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6);
}

std::int32_t FilmTransCamera::computeRays(PointBundle* bundle, const double* xs, const double* ys,
                                          std::uint32_t a, std::uint32_t b, bool flag) {
    ZUtils::ZolmiCamera* wrapped = wrappedCamera;
    if (wrapped == nullptr) {
        return 0;
    }
    const std::uint32_t count = bundle->pointCount;
    // Forwarding a larger bundle would make the wrapped camera read past the
    // ends of the two buffers; it is outside the interface, so it is refused.
    if (count > ZUtils::kMaxBundlePoints) {
        return 0;
    }
    // Automatic storage of this call: concurrent calls never share buffers.
    alignas(32) double mappedXs[ZUtils::kMaxBundlePoints];
    alignas(32) double mappedYs[ZUtils::kMaxBundlePoints];
    const std::int32_t width = frameRecord->width;
    const std::int32_t height = frameRecord->height;
    const bool formed = formedFor(formedSetup, params, width, height);
    // An empty bundle has no point to map: nothing is called to map none.
    if (count != 0) {
        if (formed) {
            formedSetup.map(formedSetup, xs, ys, count, mappedXs, mappedYs);
        } else {
            filmtrans::wrappedFromOutputBatch(xs, ys, count, width, height, params, mappedXs,
                                              mappedYs);
        }
    }
    return wrapped->computeRays(bundle, mappedXs, mappedYs, a, b, flag);
}

std::int32_t FilmTransCamera::queryA() {
    return wrappedCamera != nullptr ? wrappedCamera->queryA() : 0;
}

std::int32_t FilmTransCamera::queryB(std::uint32_t /*a*/, std::uint32_t /*b*/,
                                     std::uint32_t /*c*/) {
    return 0;
}

CameraPair FilmTransCamera::mapPair(const CameraPair& pair) {
    return wrappedCamera != nullptr ? wrappedCamera->mapPair(pair) : pair;
}

void FilmTransCamera::notifyA(std::uint32_t value) {
    if (wrappedCamera != nullptr) {
        wrappedCamera->notifyA(value);
    }
}

void FilmTransCamera::notifyB(std::uint32_t value) {
    if (wrappedCamera != nullptr) {
        wrappedCamera->notifyB(value);
    }
}

void FilmTransCamera::notifyC(std::uint32_t value) {
    if (wrappedCamera != nullptr) {
        wrappedCamera->notifyC(value);
    }
}

void FilmTransCamera::notifyD(std::uint32_t value) {
    if (wrappedCamera != nullptr) {
        wrappedCamera->notifyD(value);
    }
}

CameraTriple FilmTransCamera::getTriple() {
    return CameraTriple{1.0F, 1.0F, 1.0F};
}
