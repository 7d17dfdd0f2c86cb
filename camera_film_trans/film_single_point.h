#pragma once

// The single-point form with a formed setup, inline: a switch on the setup's
// plan picks one of its twelve instantiations in the caller, so that a ray
// call runs the arithmetic without a call of its own and keeps the ray's
// other arguments in their registers (film_trans_camera.cpp).
//
// Included only by files built with the library's baseline flags and without
// the vectorisers (camera_film_trans/CMakeLists.txt): its instantiations over
// double are ordinary inline code, which a file built for a wider
// instruction set must never hold a copy of (film_formula.h).

#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_transform.h"

namespace filmtrans {

// The plans the single-point form tells apart: it multiplies by the exact
// reciprocals of the two scales (the defaults 1 among them) and divides by
// the frame's divisors always, since image sides that are powers of two are
// rare and each divisor told apart doubles the instantiations.
constexpr unsigned singlePointPlan(unsigned plan) {
    return planOnly(plan, kExactPostscale | kExactPrescale);
}

template <unsigned Plan>
FILMTRANS_STEP FilmPoint singlePointWith(const FilmSetup& setup, double x, double y) {
    const FilmLanes<double, kExactOf<Plan>> k(setup);
    const PixelCoords<double> wrapped =
        wrappedFromFilm<kVariantOf<Plan>, FilmForm::SinglePoint>(k, filmFromOutput(k, x, y));
    return FilmPoint{wrapped.x, wrapped.y};
}

// The single-point form with `setup`, which must have been formed for the
// inputs (wrappedFromOutput).
FILMTRANS_STEP FilmPoint singlePointInline(const FilmSetup& setup, double x, double y) {
    constexpr auto kUnrotated = static_cast<unsigned>(FilmVariant::Unrotated);
    constexpr auto kFirst = static_cast<unsigned>(FilmVariant::TranslationFirst);
    constexpr auto kLast = static_cast<unsigned>(FilmVariant::TranslationLast);
    constexpr unsigned kPost = kFilmVariants * kExactPostscale;
    constexpr unsigned kPre = kFilmVariants * kExactPrescale;
    // singlePointPlan gives exactly these twelve values; the last is the
    // default, so that every value of the switch has a case.
    switch (setup.singlePointPlan) {
        case kUnrotated:
            return singlePointWith<kUnrotated>(setup, x, y);
        case kFirst:
            return singlePointWith<kFirst>(setup, x, y);
        case kLast:
            return singlePointWith<kLast>(setup, x, y);
        case kUnrotated + kPost:
            return singlePointWith<kUnrotated + kPost>(setup, x, y);
        case kFirst + kPost:
            return singlePointWith<kFirst + kPost>(setup, x, y);
        case kLast + kPost:
            return singlePointWith<kLast + kPost>(setup, x, y);
        case kUnrotated + kPre:
            return singlePointWith<kUnrotated + kPre>(setup, x, y);
        case kFirst + kPre:
            return singlePointWith<kFirst + kPre>(setup, x, y);
        case kLast + kPre:
            return singlePointWith<kLast + kPre>(setup, x, y);
        case kUnrotated + kPost + kPre:
            return singlePointWith<kUnrotated + kPost + kPre>(setup, x, y);
        case kFirst + kPost + kPre:
            return singlePointWith<kFirst + kPost + kPre>(setup, x, y);
        default:
            return singlePointWith<kLast + kPost + kPre>(setup, x, y);
    }
}

}  // namespace filmtrans
