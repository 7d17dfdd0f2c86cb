#pragma once

#include <cstdint>

// The film transform: maps a point in pixels of the output image to the point
// at which the wrapped camera is asked for its ray. It is a pure function of
// its arguments. Every step is one IEEE double operation rounded on its own,
// in a fixed order, so that every machine of a render farm gets the same bits.
//
// Frames: "output" is the pixel grid of the image being rendered, "film" the
// normalised coordinates (u from -1 to +1 left to right, v from +1 to -1 top
// to bottom) on which the scales, the translation and the rotation act, and
// "wrapped" the pixel grid in which the wrapped camera is asked.
namespace filmtrans {

// The eight parameter values of one plug-in instance, in the order the
// camera stores them (its parameter cells). The defaults are the parameter
// table's (film_trans_parameters.h).
struct FilmParams {
    float prescale;
    float postscale;
    float transx;
    float transy;
    float pivotx;
    float pivoty;
    float rotation;
    std::int32_t rot_before_trans;  // 0 is false, anything else true
};

struct FilmPoint {
    double x;
    double y;
};

// Which of the three per-point sequences the steps run. The rotation test and
// rot_before_trans are decided once per setup, never per point. Without a
// rotation the place of the translation makes no difference.
enum class FilmVariant : unsigned {
    Unrotated,         // translate, no rotation
    TranslationFirst,  // translate, then rotate about the pivot (rot_before_trans true)
    TranslationLast,   // rotate about the pivot, then translate (rot_before_trans false)
};
inline constexpr unsigned kFilmVariants = 3;

// Everything a mapping reads: the eight parameter values and the output
// image's size in pixels. Ten 32-bit values without padding, so that two
// inputs compare bit for bit (a NaN cell equals itself, -0 differs from +0).
struct FilmInputs {
    FilmParams params;
    std::int32_t width;
    std::int32_t height;
};
static_assert(sizeof(FilmInputs) == 40, "ten 32-bit values, no padding");

// The divisors of the steps: Wd (step 1), Hd (step 2), the postscale (steps 1
// and 2), m (step 5.5) and the prescale (steps 7 and 8). Bits of
// FilmSetup::exactDivisors.
enum ExactDivisor : unsigned {
    kExactOutputWidth = 1U << 0,
    kExactOutputHeight = 1U << 1,
    kExactPostscale = 1U << 2,
    kExactAspect = 1U << 3,
    kExactPrescale = 1U << 4,
};
inline constexpr unsigned kExactDivisorSets = 1U << 5;
// Both scales: the divisors the parameters' defaults of 1 make exact.
inline constexpr unsigned kExactScales = kExactPostscale | kExactPrescale;

// True, with `reciprocal` set to 1 / divisor, when a multiplication by that
// reciprocal gives the bits of the division by `divisor` for every dividend:
// when `divisor` is +-1 or a power of two whose reciprocal is a normal double
// (film_transform.cpp gives the proof). False for every other divisor.
bool exactReciprocal(double divisor, double& reciprocal);

// One value for each of the five divisors.
struct FilmDivisors {
    double outputWidth;
    double outputHeight;
    double postscale;
    double aspect;
    double prescale;
};

// The quantities of the transform that depend on its inputs alone, formed once
// before the first point. Both forms use them; a setup is valid for exactly
// the inputs it was formed from.
struct FilmSetup {
    FilmInputs inputs;    // what the setup was formed from
    double outputWidth;   // Wd, the width in output pixels
    double outputHeight;  // Hd
    double aspect;        // m = Hd / Wd: film-u units of one film-v unit, in pixels
    double postscale;     // divides the film coordinates first
    double prescale;      // divides the film coordinates last
    double transx;        // horizontal translation, in film-u units
    double transyFilmV;   // transy / m: the vertical translation in film-v units
    double pivotx;        // pivot, film u
    double pivotyFilmV;   // pivoty / m: the pivot's film v
    double sin;           // sine of the rotation, widened from float
    double cos;           // cosine of the rotation, widened from float
    // The exact reciprocals of the divisors named in exactDivisors; the
    // steps multiply by these instead of dividing by those divisors.
    FilmDivisors reciprocal;
    // Reciprocals of the divisors for the fused multiply-add path's
    // quotients (film_batch_fma.cpp), formed only where that path runs a
    // batch setup; zero otherwise.
    FilmDivisors fmaReciprocal;
    FilmVariant variant;
    unsigned exactDivisors;  // ExactDivisor bits
    // The one decision of the setup: which instantiation of the steps runs,
    // for both forms and every path (the variant, how the scales' quotients
    // are formed, whether the frame's divisors are multiplied by their
    // reciprocals; film_formula.h numbers them).
    unsigned plan;
};

// Makes `setup` run with every division a division, as the reference does,
// whatever reciprocals are exact.
void keepEveryDivision(FilmSetup& setup);

// Forms in `setup` the quantities for the given inputs. It writes every field
// in place, so that a setup formed on the stack of a call is read back without
// waiting for pieces of a copy. The forming runs in the default floating-point
// environment (round to nearest, no flushing), whatever the calling thread's
// is, which is restored afterwards: a setup's bits depend on its inputs alone
// (film_float_environment.h).
void formFilmSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                   FilmSetup& setup);
FilmSetup makeFilmSetup(std::int32_t width, std::int32_t height, const FilmParams& params);

// The single-point form, used for one ray at a time, with a setup formed for
// the inputs, or forming one for `width`, `height` (the output image's size in
// pixels) and `params` (in the default environment, as formFilmSetup does).
// The steps per point run in the calling thread's environment: in the default
// one they give the formula's bits; in another rounding direction each step
// is rounded in that direction; with round to nearest and subnormals flushed
// or read as zero the results are the default ones unless an input or an
// intermediate value of the steps is subnormal.
FilmPoint wrappedFromOutput(double x, double y, const FilmSetup& setup);
FilmPoint wrappedFromOutput(double x, double y, std::int32_t width, std::int32_t height,
                            const FilmParams& params);

struct BatchSetup;

// An instantiation of the batch form: maps all `count` points (xs[i], ys[i])
// into (outXs[i], outYs[i]) with the given setup, writing no other entry.
// The arrays must not overlap.
using BatchMapFn = void (*)(const BatchSetup& setup, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs);

// The batch form's setup: the single-point form's quantities and the three
// products the batch form forms once where the single-point form multiplies
// per point.
struct BatchSetup : FilmSetup {
    double aspectSin;        // m * s
    double wrappedPerFilmU;  // Wd * 0.5: wrapped-camera pixels per film-u unit
    double wrappedPerFilmV;  // 0.5 * Hd
    // The preferred path's instantiation for `plan`, chosen when the setup is
    // formed, so that a call goes straight to it.
    BatchMapFn map;
    // The fused multiply-add path only: whether every divisor its plan
    // divides by has a reciprocal in fmaReciprocal that its proof admits (map
    // is then that path's instantiation), and the AVX instantiation of the
    // same plan, to which it hands the calls and groups of points outside its
    // proof's conditions.
    bool fmaQuotients;
    BatchMapFn divisionMap;
};

void formBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params,
                    BatchSetup& setup);
// keepEveryDivision for a batch setup, whose instantiation follows the plan.
void keepEveryDivision(BatchSetup& setup);
BatchSetup makeBatchSetup(std::int32_t width, std::int32_t height, const FilmParams& params);

// The batch form: maps `count` points (xs[i], ys[i]) into (outXs[i], outYs[i])
// with the quantities of a setup. One product is grouped differently from the
// single-point form, so the two forms may differ in the last bit of x'. The
// fastest path this processor supports is used; every path gives the bits of
// wrappedFromOutputBatchScalar. Input and output arrays may not overlap.
void wrappedFromOutputBatch(const BatchSetup& setup, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs);
// The same, forming the setup for this call.
void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs);

// The batch form one point at a time, with no packed arithmetic and every
// division a division: the reference that the paths are held against.
void wrappedFromOutputBatchScalar(const double* xs, const double* ys, std::uint32_t count,
                                  std::int32_t width, std::int32_t height, const FilmParams& params,
                                  double* outXs, double* outYs);

// True when `rotation` is large enough for the rotation step to run: its
// single-precision magnitude strictly above the float nearest to 1e-6. A NaN
// angle fails the test.
bool rotationApplies(float rotation);

}  // namespace filmtrans
