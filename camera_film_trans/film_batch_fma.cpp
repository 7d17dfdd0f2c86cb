// The batch form in the four lanes of AVX, with the quotients by m and the
// scales formed by fused multiply-adds instead of divisions (the width and
// the height are still divided by, on the divider beside them).
//
// Only this file is compiled with -mavx2 -mfma. -ffp-contract=off holds here
// as everywhere: the compiler never fuses a product and a sum of the formula
// on its own; the only fused multiply-adds are the two written below as
// intrinsics, whose single rounding the proof relies on. Like the AVX file,
// everything it compiles is in the namespace N_AVX2 of its set, and it calls
// no standard algorithm (film_formula.h; tests/check_no_shared_code.cmake
// checks it).
//
// --- Why the quotient is the division's, bit for bit -----------------------
//
// For a divisor b of the setup, y is a reciprocal formed once (1 / b, in
// whatever rounding the host had chosen). Per dividend a the path computes
//
//     q  = RN(a * y)             a product
//     r  = RN(a - q * b)         _mm256_fnmadd_pd: one rounding
//     q' = RN(q + r * y)         _mm256_fmadd_pd: one rounding
//
// and the claim is q' = RN(a / b), the bits of the division, under these
// conditions (RN: rounding to nearest, ties to even):
//
//   (M) MXCSR is in its default state: rounding to nearest, neither flush to
//       zero nor denormals are zero, every exception masked. Read once per
//       call; any other state sends the whole call to the AVX path. (Within
//       the ranges below no operand or result is subnormal, so the flush
//       settings would not change a bit; they are excluded so that nothing
//       rests on that. Masked exceptions let a group compute lanes that will
//       be recomputed, below, without trapping.)
//   (D) the divisor is a normal double with 2^-256 <= |b| < 2^256, and
//       d = b * y - 1 satisfies |d| <= 2^-54. d is formed exactly by one
//       fused multiply-add (fmaReciprocalFor): y is 1/b rounded in some
//       direction, so with b = b0 * 2^eb (1 <= b0 < 2) and y = y0 * 2^-eb,
//       either 1/2 <= y0 < 1 and |y0 - 1/b0| < 2^-53, and d is a multiple of
//       2^-105 below 2^-52 in magnitude, or y0 = 1 and d = b0 - 1; a double
//       either way, which every rounding direction returns unrounded. With
//       y = RN(1/b) the condition holds for about three divisors in four
//       (among the integers 1 to 8192, 5963); it holds
//       for 1920, 1080 and their ratio 0.5625, for 1.5, 0.8f and 1.37f, and
//       fails for instance for 1556 and for every b of all-ones significand
//       (2 - 2^-52: y = 1/2 + 2^-53, d = 2^-53 - 2^-105). A setup with a
//       divisor that fails it runs the AVX path.
//   (A) the dividend has a biased exponent from 512 to 1535, that is
//       2^-511 <= |a| < 2^513: no zero, subnormal, infinity or NaN. A
//       dividend outside (A) marks its lane instead: two integer operations
//       on the dividend's bits give a word whose top bit is set exactly
//       then, which runs beside the product and the remainder, and an or
//       gathers the marks of every quotient of a group. A group of four
//       points without a marked lane had every dividend of every quotient
//       in (A); a group with one goes through the AVX path, whose results
//       replace what this path stored for it (where the inputs hold NaNs or
//       infinities, that recomputes it for nothing, at no cost in bits).
//
// Proof. The signs: negating a negates q, r and q'; replacing b and y by -b
// and -y keeps d, negates q and q' and leaves r; RN is symmetric. So let
// a, b > 0 (and so y > 0). Let eb be b's exponent
// (b = b0 * 2^eb, 1 <= b0 < 2) and ez that of z = a / b (z = z0 * 2^ez,
// 1 <= z0 < 2). Then a = a0 * 2^(eb + ez) with a0 = z0 * b0 in [1, 4), and
// y = y0 * 2^-eb with b0 * y0 = 1 + d. From (D) and (A), eb is in
// [-256, 255], a's exponent in [-511, 512] and ez in [-767, 768].
//
// 1. Scaling. Every quantity below is a power of two times its counterpart
//    in the normalised problem (a0, b0, y0), and the ranges keep all of them
//    normal and finite: a * y = 2^ez * a0 * y0 with a0 * y0 in
//    [1 - 2^-54, 2) (step 2); a - q * b = 2^(eb + ez) * (a0 - q0 * b0), a
//    multiple of 2^(eb + ez - 104) >= 2^-616 when not zero (step 3) and
//    below 2^(eb + ez - 51) <= 2^461; q' = 2^ez * q0' with q0' in [1, 2]. RN
//    commutes with scaling by a power of two as long as the result is
//    normal, so it suffices to prove q0' = RN(z0). Below, a, b, y, z, q, r
//    stand for the normalised values, and u = 2^-52 is the spacing of the
//    doubles in [1, 2].
//
// 2. q is one of the two doubles around z, and |z - q| < u. a * y = z (1 + d),
//    so |a * y - z| = z |d| <= (2 - u) 2^-54 < u / 2. Also a * y >=
//    1 - 2^-54 = 1 - u/4, the midpoint between 1 and the double below it,
//    which rounds (tie to even) to 1; and a * y <= (2 - u)(1 + 2^-54) < 2,
//    so q <= 2. Within [1, 2] the doubles are u apart, and a * y lies less
//    than u/2 from z, so RN(a * y) is the double just below z or just above
//    it (z itself when z is a double).
//
// 3. r is exact. a is a double in [1, 4), a multiple of 2^-52; q in [1, 2]
//    and b in [1, 2) are multiples of 2^-52, so q * b is a multiple of
//    2^-104, and so is a - q * b = b (z - q). Its magnitude is below
//    2 * u = 2^53 * 2^-104, so it is an integer of at most 53 bits times
//    2^-104: a double, which the fused multiply-add returns unrounded.
//
// 4. The last step rounds a value within 2^-106 of z. With r exact and
//    y = (1 + d) / b:  q + r * y = q + (z - q)(1 + d) = z + (z - q) d, and
//    |(z - q) d| < u * 2^-54 = 2^-106. The fused multiply-add rounds that
//    value once.
//
// 5. No rounding boundary lies within 2^-106 of z. RN changes its result
//    only at the midpoints between neighbouring doubles: near z these are
//    1 - 2^-54, 2 + 2^-52, and m = (2^53 + 2j + 1) * 2^-53 between the
//    doubles of [1, 2]. The first two are at least 2^-54 away from z. For
//    the others, a - b * m = 2^-105 * N with the integer
//    N = a * 2^105 - B * (2^53 + 2j + 1), where B = b * 2^52 is an integer;
//    write B = 2^t * B' with B' odd and 0 <= t <= 52. a * 2^105 is a
//    multiple of 2^53 (a is a multiple of 2^-52), so N = 2^t * (an even
//    number - an odd number) is not zero and |N| >= 1. Hence
//    |z - m| = |a - b * m| / b >= 2^-105 / b > 2^-106.
//
// So z and q + r * y lie strictly between the same two neighbouring
// boundaries, where RN takes one value: q' = RN(z). (In particular z is never
// a midpoint: the quotient of two doubles is never a tie.)
//
// This is Markstein's correction step for a reciprocal of relative error at
// most 2^-54. With y = RN(1/b) alone the relative error reaches almost
// 2^-53, and q = RN(a * y) then can lie more than an ulp from a / b and
// leave a remainder of 54 bits, which r would round (b = 2 - 2^-52,
// a = 4 - 3 * 2^-51, y = 1/2 + 2^-53: q = 2 - 2^-52, while a / b rounds to
// 2 - 2^-51, and r is rounded; q' happens to be right there, but nothing
// above shows it); condition (D) keeps the proof to the case in which every
// step above holds.
//
// Within the conditions the quotient's bits are the division's, and so every
// result of the formula is the AVX path's (by induction over the steps of a
// group: each dividend is the one the AVX path divides). The sticky flags of
// MXCSR are the one thing that may differ: a product or remainder may be
// inexact where the division was exact, and a group sent to the AVX path may
// have raised flags (an invalid operation from an infinite dividend, say)
// before the AVX path recomputes it.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "camera_film_trans/film_batch_paths.h"
#define FILMTRANS_SET N_AVX2
#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_lanes_avx.h"

namespace filmtrans {
namespace N_AVX2 {
namespace {

// The smaller of two counts; this set's own, not std::min (film_formula.h).
constexpr std::uint32_t fewer(std::uint32_t a, std::uint32_t b) {
    return a < b ? a : b;
}

// (A) for a dividend's bits x: with the sign shifted out, x + x -
// (512 << 53) has its top bit clear exactly when x's biased exponent is from
// 512 to 1535. (Below 512 the subtraction wraps to 2^64 - 2^62 or more; from
// 1536 up the exponent field minus 512 has its top bit set.)
constexpr long long kLowestExponent = 512LL << 53;
// Formed while compiling: no call to the library's inline function remains.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (M): rounding control, flush to zero, denormals are zero and the six
// exception masks, and their default values.
constexpr unsigned kCsrControl = 0xFFC0U;
constexpr unsigned kCsrDefault = 0x1F80U;

bool defaultEnvironment() {
    return (_mm_getcsr() & kCsrControl) == kCsrDefault;
}

}  // namespace

// The formula finds these two through the lane type's namespace, so they are
// members of N_AVX2 itself, with internal linkage.
// a / b, given y with (D), for a in (A); for any other a, the quotient is of
// no use and the top bit of its lane is set in `marks`. Found by the formula
// through the lane type's namespace.
static Quad fmaQuotient(Quad a, Quad b, Quad y, Quad& marks) {
    const __m256i bits = _mm256_castpd_si256(a.lanes());
    const __m256i outside =
        _mm256_sub_epi64(_mm256_add_epi64(bits, bits), _mm256_set1_epi64x(kLowestExponent));
    marks = Quad(_mm256_or_pd(marks.lanes(), _mm256_castsi256_pd(outside)));
    const __m256d q = _mm256_mul_pd(a.lanes(), y.lanes());
    const __m256d r = _mm256_fnmadd_pd(q, b.lanes(), a.lanes());
    return Quad(_mm256_fmadd_pd(r, y.lanes(), q));
}

static Quad orMarks(Quad a, Quad b) {
    return Quad(_mm256_or_pd(a.lanes(), b.lanes()));
}

namespace {

// The marked lanes of a group, one bit each.
std::uint64_t markedLanes(Quad marks) {
    return static_cast<std::uint64_t>(_mm256_movemask_pd(marks.lanes()));
}

// --- the setup's values in lanes, where they are -----------------------------

// The places of the values in the setup's lanes (BatchSetup::fmaLaneRoom).
enum FmaLane : unsigned {
    kLaneOutputWidth,
    kLaneOutputHeight,
    kLaneTransx,
    kLaneTransyFilmV,
    kLanePivotx,
    kLanePivotyFilmV,
    kLaneSin,
    kLaneCos,
    kLaneAspectSin,
    kLaneWrappedPerFilmU,
    kLaneWrappedPerFilmV,
    // For each divisor, what the plan's quotients read: the divisor, or its
    // exact reciprocal where it multiplies; then the reciprocal of the fused
    // quotients.
    kLaneOutputWidthDivisor,
    kLaneOutputHeightDivisor,
    kLaneAspectDivisor,
    kLanePostscale,
    kLanePrescale,
    kLaneOutputWidthFma,
    kLaneOutputHeightFma,
    kLaneAspectFma,
    kLanePostscaleFma,
    kLanePrescaleFma,
    kFmaLanes
};
static_assert(kFmaLanes == kFmaLaneValues, "the setup's room holds every value");

// Where the lanes of value `lane` begin.
const double* laneAt(const double* lanes, FmaLane lane) {
    return lanes + std::size_t{4} * lane;
}

// A value of the setup in four lanes, read from the setup by the
// instruction that uses it (the formula pairs every one with a Quad, whose
// operators convert it).
struct QuadAt {
    const double* lanes;
    // NOLINTNEXTLINE(google-explicit-constructor): read where the formula uses it
    operator Quad() const { return Quad::load(lanes); }
};

// A divisor of the setup read where it is used, as its quotients are formed.
template <Quotient Q>
struct DivisorAt {
    const double* lanes;  // the divisor, or its exact reciprocal
};

template <>
struct DivisorAt<Quotient::Fma> {
    const double* lanes;
    const double* reciprocal;
    // As LaneDivisor's: the lanes of this call whose dividend was outside the
    // proof's range since the marks were last taken.
    mutable Quad marks;
};

Quad operator/(Quad dividend, const DivisorAt<Quotient::Division>& divisor) {
    return dividend / Quad::load(divisor.lanes);
}

Quad operator/(Quad dividend, const DivisorAt<Quotient::Reciprocal>& divisor) {
    return dividend * Quad::load(divisor.lanes);
}

Quad operator/(Quad dividend, const DivisorAt<Quotient::Fma>& divisor) {
    return fmaQuotient(dividend, Quad::load(divisor.lanes), Quad::load(divisor.reciprocal),
                       divisor.marks);
}

template <Quotient Q>
void takeRangeMarks(const DivisorAt<Q>& divisor, Quad& marks) {
    if constexpr (Q == Quotient::Fma) {
        marks = orMarks(marks, divisor.marks);
        divisor.marks = Quad(0.0);
    }
}

// The batch form's quantities for a plan's fused quotients, as the formula
// reads them (BatchLanes), each read from the setup's lanes.
template <unsigned Exact>
struct FmaLanes {
    template <ExactDivisor D>
    using Divisor = DivisorAt<kQuotientOf<Exact, D, Quotient::Fma>>;

    template <ExactDivisor D>
    static Divisor<D> divisor(const double* lanes, FmaLane lane, FmaLane fmaLane) {
        if constexpr (kQuotientOf<Exact, D, Quotient::Fma> == Quotient::Fma) {
            return {laneAt(lanes, lane), laneAt(lanes, fmaLane), Quad(0.0)};
        } else {
            return {laneAt(lanes, lane)};
        }
    }

    // `lanes`: the setup's, from fmaLanesOf.
    explicit FmaLanes(const double* lanes)
        : outputWidth{laneAt(lanes, kLaneOutputWidth)},
          outputWidthDivisor(
              divisor<kExactOutputWidth>(lanes, kLaneOutputWidthDivisor, kLaneOutputWidthFma)),
          outputHeight{laneAt(lanes, kLaneOutputHeight)},
          outputHeightDivisor(
              divisor<kExactOutputHeight>(lanes, kLaneOutputHeightDivisor, kLaneOutputHeightFma)),
          aspectDivisor(divisor<kExactAspect>(lanes, kLaneAspectDivisor, kLaneAspectFma)),
          postscale(divisor<kExactPostscale>(lanes, kLanePostscale, kLanePostscaleFma)),
          prescale(divisor<kExactPrescale>(lanes, kLanePrescale, kLanePrescaleFma)),
          transx{laneAt(lanes, kLaneTransx)},
          transyFilmV{laneAt(lanes, kLaneTransyFilmV)},
          pivotx{laneAt(lanes, kLanePivotx)},
          pivotyFilmV{laneAt(lanes, kLanePivotyFilmV)},
          sin{laneAt(lanes, kLaneSin)},
          cos{laneAt(lanes, kLaneCos)},
          aspectSin{laneAt(lanes, kLaneAspectSin)},
          wrappedPerFilmU{laneAt(lanes, kLaneWrappedPerFilmU)},
          wrappedPerFilmV{laneAt(lanes, kLaneWrappedPerFilmV)} {}

    QuadAt outputWidth;
    Divisor<kExactOutputWidth> outputWidthDivisor;
    QuadAt outputHeight;
    Divisor<kExactOutputHeight> outputHeightDivisor;
    Divisor<kExactAspect> aspectDivisor;
    Divisor<kExactPostscale> postscale;
    Divisor<kExactPrescale> prescale;
    QuadAt transx;
    QuadAt transyFilmV;
    QuadAt pivotx;
    QuadAt pivotyFilmV;
    QuadAt sin;
    QuadAt cos;
    QuadAt aspectSin;
    QuadAt wrappedPerFilmU;
    QuadAt wrappedPerFilmV;
};

template <unsigned Exact>
void takeRangeMarks(const FmaLanes<Exact>& k, Quad& marks) {
    takeRangeMarks(k.outputWidthDivisor, marks);
    takeRangeMarks(k.outputHeightDivisor, marks);
    takeRangeMarks(k.aspectDivisor, marks);
    takeRangeMarks(k.postscale, marks);
    takeRangeMarks(k.prescale, marks);
}

// The index in fmaLaneRoom of its first 32-byte boundary.
unsigned alignedLanesFirst(const BatchSetup& s) {
    const auto address = reinterpret_cast<std::uintptr_t>(s.fmaLaneRoom);
    return static_cast<unsigned>((std::uintptr_t{0} - address) % 32 / sizeof(double));
}

// The setup's lanes, or null where the setup was copied from where it was
// formed to an address of another alignment.
const double* fmaLanesOf(const BatchSetup& s) {
    const unsigned first = alignedLanesFirst(s);
    return first == s.fmaLanesFirst ? s.fmaLaneRoom + first : nullptr;
}

// Fills the setup's lanes for the plan's divisors (`exact`: the ones
// multiplied by their exact reciprocals).
void formFmaLanes(BatchSetup& s, unsigned exact) {
    s.fmaLanesFirst = alignedLanesFirst(s);
    double* const lanes = s.fmaLaneRoom + s.fmaLanesFirst;
    const auto put = [lanes](FmaLane lane, double value) {
        double* const at = lanes + std::size_t{4} * lane;
        at[0] = value;
        at[1] = value;
        at[2] = value;
        at[3] = value;
    };
    const auto used = [exact](ExactDivisor d, double divisor, double reciprocal) {
        return (exact & d) != 0 ? reciprocal : divisor;
    };
    put(kLaneOutputWidth, s.outputWidth);
    put(kLaneOutputHeight, s.outputHeight);
    put(kLaneTransx, s.transx);
    put(kLaneTransyFilmV, s.transyFilmV);
    put(kLanePivotx, s.pivotx);
    put(kLanePivotyFilmV, s.pivotyFilmV);
    put(kLaneSin, s.sin);
    put(kLaneCos, s.cos);
    put(kLaneAspectSin, s.aspectSin);
    put(kLaneWrappedPerFilmU, s.wrappedPerFilmU);
    put(kLaneWrappedPerFilmV, s.wrappedPerFilmV);
    put(kLaneOutputWidthDivisor, used(kExactOutputWidth, s.outputWidth, s.reciprocal.outputWidth));
    put(kLaneOutputHeightDivisor,
        used(kExactOutputHeight, s.outputHeight, s.reciprocal.outputHeight));
    put(kLaneAspectDivisor, used(kExactAspect, s.aspect, s.reciprocal.aspect));
    put(kLanePostscale, used(kExactPostscale, s.postscale, s.reciprocal.postscale));
    put(kLanePrescale, used(kExactPrescale, s.prescale, s.reciprocal.prescale));
    put(kLaneOutputWidthFma, s.fmaReciprocal.outputWidth);
    put(kLaneOutputHeightFma, s.fmaReciprocal.outputHeight);
    put(kLaneAspectFma, s.fmaReciprocal.aspect);
    put(kLanePostscaleFma, s.fmaReciprocal.postscale);
    put(kLanePrescaleFma, s.fmaReciprocal.prescale);
}

// The most points a piece of a bundle holds (below): one bit of a 64-bit
// word for each.
constexpr std::uint32_t kPiecePoints = 64;
// Fewer points than this go to the AVX path: with one to three groups the
// path's prologue and the read of MXCSR cost more than the divisions they
// save (through the host, 8 points: 5.95 ns/point against 4.60).
constexpr std::uint32_t kFewestPoints = 16;
// The same for the plans with both scales exact, whose one fused quotient a
// point saves less. Through the host, against the AVX path, with a wrapped
// camera that reads the points: 16 points 2.38 ns/point against 2.14, 24
// points 1.93 against 1.91, 28 points 1.78 against 1.84, 32 points 1.71
// against 1.76; with one that reads none, 32 points 1.44 against 1.40 and
// 40 points 1.32 against 1.35.
constexpr std::uint32_t kFewestPointsScalesExact = 32;

// Whether a divisor of the lanes forms fused quotients.
template <class Divisor>
inline constexpr bool kFused = false;
template <>
inline constexpr bool kFused<LaneDivisor<Quad, Quotient::Fma>> = true;
template <>
inline constexpr bool kFused<DivisorAt<Quotient::Fma>> = true;

// Whether the film coordinates (steps 1 and 2) form a fused quotient with
// these lanes.
template <class Lanes>
inline constexpr bool kFilmFused =
    kFused<decltype(Lanes::outputWidthDivisor)> || kFused<decltype(Lanes::outputHeightDivisor)> ||
    kFused<decltype(Lanes::postscale)>;

// Whether plan Plan fuses neither scale's quotient (m's is its only one).
template <unsigned Plan>
inline constexpr bool kScalesExact = (kExactOf<Plan> & kExactScales) == kExactScales;

// The batch form of one plan with the quotients above, over the bundle in
// pieces of up to 64 points, in one pass per piece in which the film
// coordinates of each group run two groups ahead of its other steps
// (mapAhead). Afterwards, every group with a marked lane goes through the
// AVX path.
struct FmaPass {
    static constexpr unsigned canonical(unsigned plan) { return batchPlan(plan); }

    template <unsigned Plan>
    static void run(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
        constexpr std::uint32_t kFewest =
            kScalesExact<Plan> ? kFewestPointsScalesExact : kFewestPoints;
        if (count < kFewest || !defaultEnvironment()) {
            setup.divisionMap(setup, xs, ys, count, outXs, outYs);
            return;
        }
        mapFused<Plan>(setup, xs, ys, count, outXs, outYs);
    }

    // Out of line, so that the calls handed to the AVX path above save no
    // registers and align no stack for the work below.
    template <unsigned Plan>
    [[gnu::noinline]] static void mapFused(const BatchSetup& setup, const double* xs,
                                           const double* ys, std::uint32_t count, double* outXs,
                                           double* outYs) {
        // Without a rotation the quantities fit in registers, and stay there;
        // with one and a fused scale they do not, and are read from the
        // setup's lanes instead of being broadcast at every call and spilled
        // (docs/performance.md). A copy of the setup that finds its lanes
        // elsewhere divides.
        if constexpr (kVariantOf<Plan> == FilmVariant::Unrotated) {
            const BatchLanes<Quad, kExactOf<Plan>, Quotient::Fma> k(setup);
            mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
        } else if constexpr (kScalesExact<Plan>) {
            // Both scales exact: m's is the one fused quotient of a point,
            // and the quantities fit in registers.
            if (setup.unitScales) {
                const BatchLanes<Quad, kExactOf<Plan> | kUnitScales, Quotient::Fma> k(setup);
                mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
            } else {
                const BatchLanes<Quad, kExactOf<Plan>, Quotient::Fma> k(setup);
                mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
            }
        } else {
            const double* const lanes = fmaLanesOf(setup);
            if (lanes == nullptr) {
                setup.divisionMap(setup, xs, ys, count, outXs, outYs);
                return;
            }
            const FmaLanes<kExactOf<Plan>> k(lanes);
            mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
        }
    }

    // The film coordinates of the group at `at` of a piece of n points, the
    // marks of their fused quotients (a fused postscale) set at the group's
    // place in `marked`.
    template <class Lanes>
    [[gnu::always_inline]] static FilmCoords<Quad> filmAt(const Lanes& k, const double* px,
                                                          const double* py, std::uint32_t n,
                                                          std::uint32_t at, std::uint64_t& marked) {
        const FilmCoords<Quad> film =
            filmFromOutput(k, loadGroup<Quad>(px + at, n - at), loadGroup<Quad>(py + at, n - at));
        if constexpr (kFilmFused<Lanes>) {
            Quad marks(0.0);
            takeRangeMarks(k, marks);
            marked |= markedLanes(marks) << at;
        }
        return film;
    }

    // One pass over a piece, in which the film coordinates of a group (steps
    // 1 and 2, with the divisions by the frame's sides) are formed two
    // groups before its other steps. Each group runs exactly its own steps
    // in their order; only the groups interleave, so the bits are those of
    // any order. Written one group after the other, the processor's queues
    // fill with steps that wait on the group's divisions and fused
    // quotients, and the divider and the multiply-add units take turns
    // instead of working side by side. Through the host, 64 points: with
    // the default scales 1.33 ns/point in order (the AVX path's three
    // divisions: 1.26), 1.21 one group ahead, 1.13 two ahead, 1.20 three
    // ahead; with the scales 1.5 and 0.8, 2.24 two ahead against 2.44 in the
    // two passes this path made before (every group's film coordinates
    // stored in the output arrays, then the other steps from there), and
    // without rotation 1.59 against 1.70. The marks of each part are taken
    // right after it, so each lands at its own group.
    template <FilmVariant V, class Lanes>
    static void mapAhead(const Lanes& k, const BatchSetup& setup, const double* xs,
                         const double* ys, std::uint32_t count, double* outXs, double* outYs) {
        constexpr std::uint32_t kAhead = 2 * Quad::kLanes;
        for (std::uint32_t piece = 0; piece < count; piece += kPiecePoints) {
            const std::uint32_t n = fewer(kPiecePoints, count - piece);
            const double* px = xs + piece;
            const double* py = ys + piece;
            double* ox = outXs + piece;
            double* oy = outYs + piece;
            // Bit i: point i of the piece is in a marked lane.
            std::uint64_t marked = 0;
            // The film coordinates of the group at i and of the next one
            // (past the last group, copies of the last).
            FilmCoords<Quad> film = filmAt(k, px, py, n, 0, marked);
            FilmCoords<Quad> following = film;
            if (n > Quad::kLanes) {
                following = filmAt(k, px, py, n, Quad::kLanes, marked);
            }
            for (std::uint32_t i = 0; i < n; i += Quad::kLanes) {
                const std::uint32_t left = n - i;
                FilmCoords<Quad> ahead = following;
                if (left > kAhead) {
                    ahead = filmAt(k, px, py, n, i + kAhead, marked);
                }
                const PixelCoords<Quad> wrapped = wrappedFromFilm<V, FilmForm::Batch>(k, film);
                Quad marks(0.0);
                takeRangeMarks(k, marks);
                marked |= markedLanes(marks) << i;
                storeGroup(wrapped.x, wrapped.y, ox + i, oy + i, left);
                film = following;
                following = ahead;
            }
            divideMarkedGroups(setup, marked, n, px, py, ox, oy);
        }
    }

    // Every group of a piece of n points with a marked lane, through the AVX
    // path, over what this path stored for it.
    static void divideMarkedGroups(const BatchSetup& setup, std::uint64_t marked, std::uint32_t n,
                                   const double* px, const double* py, double* ox, double* oy) {
        if (marked == 0) {
            return;
        }
        for (std::uint32_t i = 0; i < n; i += Quad::kLanes) {
            if (((marked >> i) & 0xFU) != 0) {
                setup.divisionMap(setup, px + i, py + i, fewer(n - i, Quad::kLanes), ox + i,
                                  oy + i);
            }
        }
    }
};

using FmaPlans = PlanTable<FmaPass, std::make_integer_sequence<unsigned, kFilmPlans>>;

// (D): |b| from 2^-256 (biased exponent 767) below 2^256 (1279).
bool divisorInRange(double divisor) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &divisor, sizeof bits);
    const std::uint64_t biasedExponent = (bits >> 52) & 0x7FF;
    return biasedExponent >= 767 && biasedExponent < 1279;
}

bool reciprocalFor(double divisor, double& reciprocal) {
    if (!divisorInRange(divisor)) {
        return false;
    }
    const double y = 1.0 / divisor;
    // d = b * y - 1, exact (see (D)).
    const __m128d d = _mm_fmsub_sd(_mm_set_sd(divisor), _mm_set_sd(y), _mm_set_sd(1.0));
    const double magnitude = _mm_cvtsd_f64(_mm_andnot_pd(_mm_set_sd(-0.0), d));
    if (!(magnitude <= 0x1p-54)) {
        return false;
    }
    reciprocal = y;
    return true;
}

}  // namespace
}  // namespace N_AVX2

void mapBatchFma(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    if (setup.divisionMap == nullptr) {
        // Formed for another path: this path's quantities are formed here.
        BatchSetup own = setup;
        fmaMapFor(own);
        mapBatchFma(own, xs, ys, count, outXs, outYs);
        return;
    }
    if (!setup.fmaQuotients) {
        setup.divisionMap(setup, xs, ys, count, outXs, outYs);
        return;
    }
    N_AVX2::FmaPlans::kEntries[setup.plan](setup, xs, ys, count, outXs, outYs);
}

// Forms the reciprocals of the divisors whose quotients the setup's plan
// fuses (m and the scales, where not exact); the plan runs here only if
// there is one and every one of them meets (D).
BatchMapFn fmaMapFor(BatchSetup& setup) {
    setup.divisionMap = avxMapForPlan(setup.plan);
    const unsigned plan = N_AVX2::batchPlan(setup.plan);
    const unsigned exact = plan / kFilmVariants;
    const bool rotated = plan % kFilmVariants != static_cast<unsigned>(FilmVariant::Unrotated);
    const struct {
        double divisor;
        double* reciprocal;
        ExactDivisor bit;
        bool divides;
    } divisors[] = {
        // The width and the height are divided by (kQuotientOf).
        {setup.outputWidth, &setup.fmaReciprocal.outputWidth, kExactOutputWidth, false},
        {setup.outputHeight, &setup.fmaReciprocal.outputHeight, kExactOutputHeight, false},
        {setup.postscale, &setup.fmaReciprocal.postscale, kExactPostscale, true},
        {setup.aspect, &setup.fmaReciprocal.aspect, kExactAspect, rotated},
        {setup.prescale, &setup.fmaReciprocal.prescale, kExactPrescale, true},
    };
    bool any = false;
    bool all = true;
    for (const auto& d : divisors) {
        *d.reciprocal = 0.0;
        if (d.divides && (exact & d.bit) == 0) {
            any = true;
            all = N_AVX2::reciprocalFor(d.divisor, *d.reciprocal) && all;
        }
    }
    setup.fmaQuotients = any && all;
    // Only the rotated plans that fuse a scale's quotients read the lanes.
    const bool dividesByAScale = (exact & kExactScales) != kExactScales;
    if (setup.fmaQuotients && rotated && dividesByAScale) {
        N_AVX2::formFmaLanes(setup, exact);
    } else {
        setup.fmaLanesFirst = kNoFmaLanes;
    }
    return setup.fmaQuotients ? N_AVX2::FmaPlans::kEntries[setup.plan] : setup.divisionMap;
}

bool fmaReciprocalFor(double divisor, double& reciprocal) {
    return N_AVX2::reciprocalFor(divisor, reciprocal);
}

bool fmaQuotients(const double* dividends, double divisor, double reciprocal, double* quotients) {
    using N_AVX2::Quad;
    Quad marks(0.0);
    const Quad q =
        N_AVX2::fmaQuotient(Quad::load(dividends), Quad(divisor), Quad(reciprocal), marks);
    // The marked lanes' quotients are of no use: NaN, as the tests expect.
    _mm256_storeu_pd(quotients,
                     _mm256_blendv_pd(q.lanes(), _mm256_set1_pd(N_AVX2::kNaN), marks.lanes()));
    return N_AVX2::defaultEnvironment();
}

}  // namespace filmtrans
