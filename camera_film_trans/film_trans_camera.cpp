#include "camera_film_trans/film_trans_camera.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// The single-point form inline, as the baseline set's code (film_formula.h).
#define FILMTRANS_SET N_BASE
#include "camera_film_trans/film_single_point.h"

using ZUtils::CameraPair;
using ZUtils::CameraTriple;
using ZUtils::PointBundle;

namespace {

// True when `setup` was formed for these cells and this frame size: the ten
// 32-bit values compared as bit patterns, so that a NaN cell matches itself
// and -0 does not match +0 (it can change the sign of a result).
inline bool formedFor(const filmtrans::BatchSetup& setup, const filmtrans::FilmParams& cells,
                      const ZUtils::FrameRecord& frame) {
    const filmtrans::FilmInputs& then = setup.inputs;
    static_assert(sizeof cells == 32 && offsetof(filmtrans::FilmInputs, width) == 32 &&
                      offsetof(filmtrans::FilmInputs, height) == 36,
                  "eight 32-bit cells, then the width and the height");
    const auto* now = reinterpret_cast<const unsigned char*>(&cells);
    const auto* was = reinterpret_cast<const unsigned char*>(&then);
    const std::int32_t size[2] = {frame.width, frame.height};
#if defined(__SSE2__) || defined(_M_X64)
    // In vector registers, so that the ray call's general registers hold its
    // arguments and it saves fewer of its own.
    const auto at = [](const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i differ = _mm_or_si128(
        _mm_or_si128(_mm_xor_si128(at(now), at(was)), _mm_xor_si128(at(now + 16), at(was + 16))),
        _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(size)),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(was + 32))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
    const auto word = [](const void* p) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    const std::uint64_t differ = (word(now) ^ word(was)) | (word(now + 8) ^ word(was + 8)) |
                                 (word(now + 16) ^ word(was + 16)) |
                                 (word(now + 24) ^ word(was + 24)) | (word(size) ^ word(was + 32));
    return differ == 0;
#endif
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
    if (!formedFor(formedSetup, params, *frameRecord)) {
        return computeRayForming(*this, x, y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6);
    }
    const filmtrans::FilmPoint p = filmtrans::N_BASE::singlePointInline(formedSetup, x, y);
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
    const bool formed = formedFor(formedSetup, params, *frameRecord);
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
