#pragma once

// The fused multiply-add quotient of the fma path (film_batch_fma.cpp), its
// conditions and its proof. Included only by that file, compiled with
// -mavx2 -mfma, after the lane type (film_lanes_avx.h), in its set's
// namespace; every function here has internal linkage.
//
// For a divisor b of the setup, y is a reciprocal formed once (1 / b, formed
// with the setup in round to nearest, though the proof allows any rounding
// direction). Per dividend a the path computes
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

#include <cstdint>
#include <cstring>
#include <limits>

#ifndef FILMTRANS_SET
#error "define FILMTRANS_SET, the instruction set's namespace, before including film_fma_quotient.h"
#endif

namespace filmtrans {
namespace FILMTRANS_SET {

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

static bool defaultEnvironment() {
    return (_mm_getcsr() & kCsrControl) == kCsrDefault;
}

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

// (D): |b| from 2^-256 (biased exponent 767) below 2^256 (1279).
static bool divisorInRange(double divisor) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &divisor, sizeof bits);
    const std::uint64_t biasedExponent = (bits >> 52) & 0x7FF;
    return biasedExponent >= 767 && biasedExponent < 1279;
}

// True, with `reciprocal` set to a reciprocal of `divisor` with (D), when the
// divisor meets (D).
static bool reciprocalFor(double divisor, double& reciprocal) {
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

}  // namespace FILMTRANS_SET
}  // namespace filmtrans
