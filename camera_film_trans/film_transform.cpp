#include "camera_film_trans/film_transform.h"

#include <cmath>

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_float_environment.h"
#include "camera_film_trans/film_sincos.h"
// The single-point form, as the baseline set's code (film_formula.h).
#define FILMTRANS_SET N_BASE
#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_single_point.h"
#include "camera_film_trans/float_bits.h"

namespace filmtrans {

bool rotationApplies(float rotation) {
    // 9.99999997e-7f, bit pattern 0x358637BD: the float nearest to 1e-6.
    constexpr float kRotationThreshold = 9.99999997e-7F;
    return std::fabs(rotation) > kRotationThreshold;
}

// Why a multiplication by r = 1/d gives the bits of the division by d, for
// every double x, when d = +-2^e with -1022 <= e <= 1022 (the only divisors
// accepted below):
//
// - r = +-2^-e is a normal double, so it is 1/d exactly, and the real numbers
//   x * r and x / d are equal for every finite x.
// - IEEE 754 defines the product and the quotient alike as that real number
//   rounded once, in the current rounding direction. Equal real results give
//   the same double: normal or subnormal (how a tiny result rounds depends on
//   its real value alone), and an infinity on overflow, whose threshold is a
//   property of the real value too. A zero result takes the exclusive or of
//   the operands' signs, and r has the sign of d.
// - x = +-infinity: both give the infinity of sign sign(x) * sign(d), since d
//   and r are finite and non-zero (neither infinity * 0 nor infinity /
//   infinity arises).
// - x a NaN: both give x's NaN, quietened. Neither d nor r is a NaN, so there
//   is no second payload to choose between.
// - d and r are both normal, so a processor that reads subnormal operands as
//   zero reads them unchanged, and x alike in both operations; one that
//   flushes subnormal results to zero decides from the same real result. The
//   equality therefore holds under every rounding direction and flush
//   setting that a host may have chosen, and the operations raise the same
//   exception flags.
//
// Excluded: d = +-2^1023, whose reciprocal 2^-1023 is subnormal (an operand
// flushed to zero would turn the product into 0); subnormal d, whose
// reciprocal overflows; zeros, infinities and NaNs, which have no finite
// reciprocal; and every other d, whose reciprocal is inexact. The divisors
// met in practice (float scales widened, image sides, their ratio) never come
// near the excluded powers.
bool exactReciprocal(double divisor, double& reciprocal) {
    const std::uint64_t bits = bitsOf(divisor);
    constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
    const std::uint64_t biasedExponent = (bits >> 52) & 0x7FF;
    // Biased exponents 1 to 2045 are the powers 2^-1022 to 2^1022.
    if ((bits & kFractionMask) != 0 || biasedExponent < 1 || biasedExponent > 2045) {
        return false;
    }
    reciprocal = 1.0 / divisor;
    return true;
}

void keepEveryDivision(FilmSetup& setup) {
    setup.exactDivisors = 0;
    setup.plan = N_BASE::planOf(setup.variant, 0, false, false);
}

namespace {

// Forms the setup's quantities from setup.inputs, in the environment that
// the caller has set (DefaultFloatEnvironment).
inline void formFromInputs(FilmSetup& setup) {
    const FilmParams& params = setup.inputs.params;
    setup.outputWidth = static_cast<double>(setup.inputs.width);
    setup.outputHeight = static_cast<double>(setup.inputs.height);
    setup.aspect = setup.outputHeight / setup.outputWidth;
    setup.postscale = params.postscale;
    setup.prescale = params.prescale;
    setup.transx = params.transx;
    setup.transyFilmV = static_cast<double>(params.transy) / setup.aspect;
    setup.pivotx = params.pivotx;
    setup.pivotyFilmV = static_cast<double>(params.pivoty) / setup.aspect;
    if (!rotationApplies(params.rotation)) {
        setup.variant = FilmVariant::Unrotated;
    } else {
        // The steps follow the sample position from the output pixel back to
        // the wrapped camera's pixel, so they change the picture in the
        // opposite order: the picture is rotated before it is translated
        // (rot_before_trans) when the position is translated first.
        setup.variant = params.rot_before_trans != 0 ? FilmVariant::TranslationFirst
                                                     : FilmVariant::TranslationLast;
    }
    const struct {
        double divisor;
        double* reciprocal;
        ExactDivisor bit;
    } divisors[] = {
        {setup.outputWidth, &setup.reciprocal.outputWidth, kExactOutputWidth},
        {setup.outputHeight, &setup.reciprocal.outputHeight, kExactOutputHeight},
        {setup.postscale, &setup.reciprocal.postscale, kExactPostscale},
        {setup.aspect, &setup.reciprocal.aspect, kExactAspect},
        {setup.prescale, &setup.reciprocal.prescale, kExactPrescale},
    };
    setup.exactDivisors = 0;
    for (const auto& d : divisors) {
        *d.reciprocal = 0.0;
        if (exactReciprocal(d.divisor, *d.reciprocal)) {
            setup.exactDivisors |= d.bit;
        }
    }
    setup.plan = N_BASE::planOf(setup.variant, setup.exactDivisors, params.postscale == 1.0F,
                                params.prescale == 1.0F);
    setup.fmaReciprocal = FilmDivisors{};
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
    setup.inputs.params = params;
    setup.inputs.width = width;
    setup.inputs.height = height;
    const DefaultFloatEnvironment environment(&setup);
    formFromInputs(setup);
}

void formBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                    BatchSetup& setup) {
    setup.inputs.params = params;
    setup.inputs.width = width;
    setup.inputs.height = height;
    // One environment for the whole forming: the products below and the
    // reciprocals a path forms for its setup (mapFor) are part of it.
    const DefaultFloatEnvironment environment(&setup);
    formFromInputs(setup);
    setup.aspectSin = setup.aspect * setup.sin;
    setup.wrappedPerFilmU = setup.outputWidth * 0.5;
    setup.wrappedPerFilmV = 0.5 * setup.outputHeight;
    setup.fmaQuotients = false;
    setup.divisionMap = nullptr;
    setup.map = preferredBatchPath().mapFor(setup);
}

BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    BatchSetup setup;
    formBatchSetup(width, height, params, setup);
    return setup;
}

void keepEveryDivision(BatchSetup& setup) {
    const DefaultFloatEnvironment environment(&setup);
    keepEveryDivision(static_cast<FilmSetup&>(setup));
    setup.map = preferredBatchPath().mapFor(setup);
}

FilmSetup makeFilmSetup(std::int32_t width, std::int32_t height, const FilmParams& params) {
    FilmSetup setup;
    formFilmSetup(width, height, params, setup);
    return setup;
}

FilmPoint wrappedFromOutput(double x, double y, const FilmSetup& setup) {
    return N_BASE::singlePointInline(setup, x, y);
}

FilmPoint wrappedFromOutput(double x, double y, std::int32_t width, std::int32_t height,
                            const FilmParams& params) {
    // The point goes through memory with the setup, so that its steps, which
    // run in the caller's environment, are read after that is back.
    struct {
        FilmSetup setup;
        double x;
        double y;
    } forming;
    forming.x = x;
    forming.y = y;
    formFilmSetup(width, height, params, forming.setup);
    return N_BASE::singlePointInline(forming.setup, forming.x, forming.y);
}

}  // namespace filmtrans
