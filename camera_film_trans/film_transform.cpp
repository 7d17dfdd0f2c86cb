#include "camera_film_trans/film_transform.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_sincos.h"

namespace filmtrans {

bool rotationApplies(float rotation) {
    // 9.99999997e-7f, bit pattern 0x358637BD: the float nearest to 1e-6.
    constexpr float kRotationThreshold = 9.99999997e-7F;
    return std::fabs(rotation) > kRotationThreshold;
}

unsigned planOf(std::int32_t /*width*/, std::int32_t /*height*/, const FilmParams& params) {
    if (!rotationApplies(params.rotation)) {
        return static_cast<unsigned>(FilmVariant::Unrotated);
    }
    // The steps follow the sample position from the output pixel back to the
    // wrapped camera's pixel, so they change the picture in the opposite
    // order: the picture is rotated before it is translated (rot_before_trans)
    // when the position is translated first.
    return static_cast<unsigned>(params.rot_before_trans != 0 ? FilmVariant::TranslationFirst
                                                              : FilmVariant::TranslationLast);
}

bool sameInputs(const FilmInputs& a, const FilmInputs& b) {
    // Bit patterns, not values: a NaN cell equals itself, and -0 differs from
    // +0, which can change the sign of a result.
    constexpr std::size_t kWords = sizeof(FilmInputs) / sizeof(std::uint64_t);
    std::uint64_t wordsA[kWords];
    std::uint64_t wordsB[kWords];
    std::memcpy(wordsA, &a, sizeof wordsA);
    std::memcpy(wordsB, &b, sizeof wordsB);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
        differ |= wordsA[i] ^ wordsB[i];
    }
    return differ == 0;
}

namespace {

// formFilmSetup, inline where the single-point form forms its setup itself.
inline void formFilmSetupHere(std::int32_t width, std::int32_t height, const FilmParams& params,
                              FilmSetup& setup) {
    setup.inputs.params = params;
    setup.inputs.width = width;
    setup.inputs.height = height;
    setup.outputWidth = static_cast<double>(width);
    setup.outputHeight = static_cast<double>(height);
    setup.aspect = setup.outputHeight / setup.outputWidth;
    setup.postscale = params.postscale;
    setup.prescale = params.prescale;
    setup.transx = params.transx;
    setup.transyFilmV = static_cast<double>(params.transy) / setup.aspect;
    setup.pivotx = params.pivotx;
    setup.pivotyFilmV = static_cast<double>(params.pivoty) / setup.aspect;
    setup.plan = planOf(width, height, params);
    setup.variant = static_cast<FilmVariant>(setup.plan % kFilmVariants);
    if (setup.variant != FilmVariant::Unrotated) {
        const SinCos sc = sinCosRounded(params.rotation);
        setup.sin = sc.sin;
        setup.cos = sc.cos;
    } else {
        setup.sin = 0.0;
        setup.cos = 0.0;
    }
}

}  // namespace

void formFilmSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                   FilmSetup& setup) {
    formFilmSetupHere(width, height, params, setup);
}

FilmSetup makeFilmSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    FilmSetup setup;
    formFilmSetup(width, height, params, setup);
    return setup;
}

namespace {

// The single-point form: the formula over one double.
template <unsigned Plan>
inline FilmPoint wrappedFromOutputWith(const FilmSetup& setup, double x, double y) {
    const FilmLanes<double> k(setup);
    const PixelCoords<double> wrapped =
        wrappedFromFilm<kVariantOf<Plan>, FilmForm::SinglePoint>(k, filmFromOutput(k, x, y));
    return FilmPoint{wrapped.x, wrapped.y};
}

struct SinglePoint {
    static constexpr unsigned canonical(unsigned plan) { return plan; }

    template <unsigned Plan>
    static FilmPoint run(const FilmSetup& setup, double x, double y) {
        return wrappedFromOutputWith<Plan>(setup, x, y);
    }
};

// The same, forming the setup in the instantiation, where the compiler keeps
// its quantities in registers instead of storing them for another function.
struct SinglePointForming {
    static constexpr unsigned canonical(unsigned plan) { return plan; }

    template <unsigned Plan>
    static FilmPoint run(double x, double y, std::int32_t width, std::int32_t height,
                         const FilmParams& params) {
        FilmSetup setup;
        formFilmSetupHere(width, height, params, setup);
        return wrappedFromOutputWith<Plan>(setup, x, y);
    }
};

}  // namespace

FilmPoint wrappedFromOutput(double x, double y, const FilmSetup& setup) {
    return runPlan<SinglePoint>(setup.plan, setup, x, y);
}

FilmPoint wrappedFromOutput(double x, double y, std::int32_t width, std::int32_t height,
                            const FilmParams& params) {
    return runPlan<SinglePointForming>(planOf(width, height, params), x, y, width, height, params);
}

}  // namespace filmtrans
