#pragma once

// The single-point form with a formed setup, inline: a switch on the setup's
// plan picks one of its fifteen instantiations in the caller, so that a ray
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

// The single-point form multiplies by the exact reciprocals of the two
// scales, skips both where they are 1 (the defaults), and divides by the
// frame's divisors always, since image sides that are powers of two are rare
// and each divisor told apart doubles the instantiations. Its plans are
// numbered densely, so that a ray call's switch is one table: the variant,
// plus kFilmVariants times the scales' case, which is 0 for both divided by,
// 1 for the postscale multiplied by its reciprocal, 2 for the prescale, 3 for
// both, and 4 for both 1.
inline constexpr unsigned kUnitScaleCase = 4;

// `plan` (FilmSetup::plan) with only the scales' choice kept.
constexpr unsigned singlePointScales(unsigned plan) {
    return planOnly(plan, kExactScales);
}

// The single-point plan of a setup's plan, `unitScales` its FilmSetup field.
constexpr unsigned singlePointPlan(unsigned plan, bool unitScales) {
    const unsigned exact = plan / kFilmVariants;
    const unsigned scales = unitScales ? kUnitScaleCase
                                       : ((exact & kExactPostscale) != 0 ? 1U : 0U) +
                                             ((exact & kExactPrescale) != 0 ? 2U : 0U);
    return plan % kFilmVariants + kFilmVariants * scales;
}

// The instantiation's plan (film_formula.h) of single-point plan `p`.
constexpr unsigned planOfSinglePoint(unsigned p) {
    const unsigned scales = p / kFilmVariants;
    const unsigned exact = scales == kUnitScaleCase
                               ? kExactScales | kUnitScales
                               : ((scales & 1U) != 0 ? kExactPostscale : 0U) |
                                     ((scales & 2U) != 0 ? kExactPrescale : 0U);
    return p % kFilmVariants + kFilmVariants * exact;
}

// Every plan's single-point plan runs the instantiation of the plan's own
// choice of scales (with the unit case where both are 1).
constexpr bool singlePointPlansMatch() {
    for (unsigned plan = 0; plan < kFilmPlans; ++plan) {
        const unsigned scales = singlePointScales(plan);
        const unsigned exact = scales / kFilmVariants;
        if (planOfSinglePoint(singlePointPlan(plan, false)) != scales) {
            return false;
        }
        if ((exact & kExactScales) == kExactScales &&
            planOfSinglePoint(singlePointPlan(plan, true)) !=
                scales + kFilmVariants * kUnitScales) {
            return false;
        }
    }
    return true;
}
static_assert(singlePointPlansMatch(), "the single-point plans and their instantiations agree");

template <unsigned Plan>
FILMTRANS_STEP FilmPoint singlePointWith(const FilmSetup& setup, double x, double y) {
    const FilmLanes<double, kExactOf<Plan>> k(setup);
    const PixelCoords<double> wrapped =
        wrappedFromFilm<kVariantOf<Plan>, FilmForm::SinglePoint>(k, filmFromOutput(k, x, y));
    return FilmPoint{wrapped.x, wrapped.y};
}

template <unsigned P>
FILMTRANS_STEP FilmPoint singlePointAt(const FilmSetup& setup, double x, double y) {
    return singlePointWith<planOfSinglePoint(P)>(setup, x, y);
}

// The single-point form with `setup`, which must have been formed for the
// inputs (wrappedFromOutput).
FILMTRANS_STEP FilmPoint singlePointInline(const FilmSetup& setup, double x, double y) {
    static_assert(kFilmVariants * (kUnitScaleCase + 1) == 15, "fifteen single-point plans");
    // singlePointPlan gives exactly the values 0 to 14; the last is the
    // default, so that every value of the switch has a case.
    switch (setup.singlePointPlan) {
        case 0:
            return singlePointAt<0>(setup, x, y);
        case 1:
            return singlePointAt<1>(setup, x, y);
        case 2:
            return singlePointAt<2>(setup, x, y);
        case 3:
            return singlePointAt<3>(setup, x, y);
        case 4:
            return singlePointAt<4>(setup, x, y);
        case 5:
            return singlePointAt<5>(setup, x, y);
        case 6:
            return singlePointAt<6>(setup, x, y);
        case 7:
            return singlePointAt<7>(setup, x, y);
        case 8:
            return singlePointAt<8>(setup, x, y);
        case 9:
            return singlePointAt<9>(setup, x, y);
        case 10:
            return singlePointAt<10>(setup, x, y);
        case 11:
            return singlePointAt<11>(setup, x, y);
        case 12:
            return singlePointAt<12>(setup, x, y);
        case 13:
            return singlePointAt<13>(setup, x, y);
        default:
            return singlePointAt<14>(setup, x, y);
    }
}

}  // namespace FILMTRANS_SET
}  // namespace filmtrans
