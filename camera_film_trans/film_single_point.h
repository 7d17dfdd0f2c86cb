#pragma once

// The single-point form with a formed setup, inline: a switch on the setup's
// plan picks one of its twelve instantiations in the caller, so that a ray
// call runs the arithmetic without a call of its own and keeps the ray's
// other arguments in their registers (film_trans_camera.cpp).
//
// Included only by files built with the library's baseline flags and without
// the vectorisers (camera_film_trans/CMakeLists.txt), which name N_BASE as
// their FILMTRANS_SET: like the formula, everything here is that set's
// (film_formula.h).

#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_transform.h"

namespace filmtrans {
namespace FILMTRANS_SET {

// The single-point form skips the quotients of each scale that is 1 (the
// default) and divides by every other divisor, since image sides that are
// powers of two are rare and each divisor told apart doubles the
// instantiations: it runs the low bits of the setup's plan (film_formula.h),
// twelve instantiations.
inline constexpr unsigned kSinglePointPlans = kFilmVariants * kScaleCases;
static_assert(kSinglePointPlans == 12, "twelve single-point plans");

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
    // The low bits of a setup's plan are 0 to 11; the last is the default,
    // so that every value of the switch has a case.
    switch (setup.plan % kFramePlans) {
        case 0:
            return singlePointWith<0>(setup, x, y);
        case 1:
            return singlePointWith<1>(setup, x, y);
        case 2:
            return singlePointWith<2>(setup, x, y);
        case 3:
            return singlePointWith<3>(setup, x, y);
        case 4:
            return singlePointWith<4>(setup, x, y);
        case 5:
            return singlePointWith<5>(setup, x, y);
        case 6:
            return singlePointWith<6>(setup, x, y);
        case 7:
            return singlePointWith<7>(setup, x, y);
        case 8:
            return singlePointWith<8>(setup, x, y);
        case 9:
            return singlePointWith<9>(setup, x, y);
        case 10:
            return singlePointWith<10>(setup, x, y);
        default:
            return singlePointWith<11>(setup, x, y);
    }
}

}  // namespace FILMTRANS_SET
}  // namespace filmtrans
