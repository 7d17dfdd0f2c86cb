#include "camera_film_trans/film_trans_camera.h"

using ZUtils::CameraPair;
using ZUtils::CameraTriple;
using ZUtils::PointBundle;

std::int32_t FilmTransCamera::computeRay(double x, double y, std::uint64_t context,
                                         std::uint32_t arg0, std::uint32_t arg1, std::uint32_t arg2,
                                         std::uint32_t arg3, std::uint32_t arg4, std::uint32_t arg5,
                                         std::uint32_t arg6) {
    ZUtils::ZolmiCamera* wrapped = wrappedCamera;
    if (wrapped == nullptr) {
        return 0;
    }
    const filmtrans::FilmPoint p =
        filmtrans::wrappedFromOutput(x, y, frameRecord->width, frameRecord->height, params);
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
    filmtrans::wrappedFromOutputBatch(xs, ys, count, frameRecord->width, frameRecord->height,
                                      params, mappedXs, mappedYs);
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
