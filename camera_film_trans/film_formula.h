#pragma once

// The film transform's formula, written once over a lane type L: a double
// (L = double), or the one, two or four doubles of a lane type that an
// instruction-set file defines. Each + - * / on lanes is one IEEE double
// operation per lane, rounded on its own (the build never contracts two into
// a fused multiply-add), so every lane carries out exactly the scalar
// sequence and a point's result does not depend on the lane it travels in.
//
// Instruction sets kept apart: everything here lives in the namespace
// filmtrans::FILMTRANS_SET, which the including file names for the
// instruction set it is compiled for (N_SCALAR, N_SSE2, N_AVX, N_AVX2, and
// N_BASE for the files of the single-point form) before it includes this
// header. Every function that a file compiles from here, the plain inline
// helpers and the templates' instances alike, is then a symbol of that set's
// namespace: the linker can never keep a copy compiled for a wider set in
// place of another file's, at any optimisation level, as it could if two
// files built with different flags defined the same inline function. For the
// same reason nothing here calls a standard algorithm (std::min, std::fill_n
// and the like are ordinary inline templates in namespace std, which every
// file would share). tests/check_no_shared_code.cmake checks each path's
// object for a weak or link-once symbol outside its set's namespace.
//
// A lane type L provides:
//   L(double)                    every lane the same value; implicit, so that
//                                the steps can write 2.0 and 1.0
//   L + L, L - L, L * L, L / L   lane by lane (L / L where a divisor is
//                                divided by)
//   static constexpr std::uint32_t kLanes
//   static L load(const double*), void store(double*) const
//                                kLanes consecutive entries, any alignment
//   static L loadFirst(const double*, std::uint32_t count),
//   void storeFirst(double*, std::uint32_t count) const
//                                the first 0 < count < kLanes entries; the
//                                lanes beyond are filled with copies of them,
//                                and only `count` entries are read or written
// and, for lanes whose quotients are Quotient::Fma (film_batch_fma.cpp), a
// function in the lane type's namespace
//   L fmaQuotient(L a, L b, L y, L& marks)
//                                a / b from b's reciprocal y where a is in
//                                the range the proof admits; ors into
//                                `marks` the lanes where it is not
// in place of the division where no divisor is divided by.

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "camera_film_trans/film_transform.h"

#ifndef FILMTRANS_SET
#error "define FILMTRANS_SET, the instruction set's namespace, before including film_formula.h"
#endif

// The steps are inlined into each pass, whatever the compiler's estimate of
// their size: a group's values then stay in registers between the steps
// instead of going through memory as returned structures.
#if defined(_MSC_VER) && !defined(__clang__)
#define FILMTRANS_STEP __forceinline
#else
#define FILMTRANS_STEP [[gnu::always_inline]] inline
#endif

namespace filmtrans {
namespace FILMTRANS_SET {

// The two evaluation forms. They differ in the grouping of one product of
// the rotation and in how the result is scaled back to pixels.
enum class FilmForm { SinglePoint, Batch };

template <class L>
struct FilmCoords {
    L u;
    L v;
};

template <class L>
struct PixelCoords {
    L x;
    L y;
};

// How the steps carry out a division by one of the setup's divisors.
enum class Quotient {
    Division,    // a division
    Reciprocal,  // a multiplication by the divisor's exact reciprocal
                 // (exactReciprocal gives the proof that the bits are the same)
    Fma,         // fmaQuotient: a product and two fused multiply-adds with a
                 // reciprocal, correctly rounded inside a range of dividends
                 // and NaN outside it (film_batch_fma.cpp gives the proof)
    Identity,    // the dividend itself: the divisor is exactly 1 (kUnitScales
                 // gives the proof)
};

// Not divisors: two bits of an instantiation's Exact above the divisors'
// (never in a setup's plan), with which the postscale's or the prescale's
// quotients are their dividends themselves. Both forms run them where that
// scale is exactly 1 (the parameters' default: a shot often changes one
// scale and leaves the other).
//
// Why x / 1, which the plans without it form as x * 1, is x, in every
// rounding direction and flush setting: for a finite x that is zero or
// normal, x * 1 is x exactly, zeros keep their sign, infinities stay as they
// are, and a NaN here is always the quiet result of an earlier operation,
// which keeps its payload. A product by 1 differs from its operand only for
// a subnormal x, where a processor that reads subnormal operands as zero or
// flushes subnormal results to zero returns a zero; and no dividend of the
// scales' quotients is ever subnormal. Write g(a) for the largest power of
// two that a double a is a multiple of (g(a) >= |a| * 2^-53 for a normal a;
// a rounded sum of multiples of 2^k is a multiple of 2^k, and so at least
// 2^k in magnitude when not zero, in any rounding direction). The inputs: the
// frame's sides W and H are integers of at most 2^31 in magnitude, and every
// other parameter, sine and cosine included, is a float, zero or at least
// 2^-149. Then, for a non-zero finite value:
//   - RN(2x) - W is at least 1/2 when |2x| < |W| / 2 and a multiple of 2^-54
//     otherwise, so the film coordinate u1 = (2x - W) / W, the dividend of
//     the postscale, is at least 2^-86 (v1 alike), and g(u1) >= 2^-139;
//   - m = H / W lies in [2^-32, 2^31], so transy / m, pivoty / m and m * sin
//     are at least 2^-182, with g at least 2^-235;
//   - after the translation g(u) >= 2^-149 and g(v) >= 2^-235, and so dx, dy;
//     the rotation's products are at least 2^-299 (cos * dx), 2^-417
//     (m * sin * dy), 2^-385 (dy * cos) and 2^-331 ((dx * sin) / m), so the
//     rotated u and v, the dividends of the prescale, are multiples of
//     2^-470 or more, in either order of rotation and translation (the
//     single-point form's (dy * m) * sin is a multiple of g(dy) g(m) g(sin)
//     >= 2^-235 * 2^-85 * 2^-149 = 2^-469).
// A side of 0 makes every value it divides, or is divided by, zero, infinite
// or NaN. A subnormal point is read as itself or as zero; either way it is
// first doubled and taken from or added to a side. Every dividend is
// therefore zero, infinite, NaN or at least 2^-470, far above the subnormals
// (below 2^-1022), whatever the points and the environment; and a product by
// 1 of such a dividend raises no exception flag either.
inline constexpr unsigned kUnitPostscale = kExactDivisorSets;
inline constexpr unsigned kUnitPrescale = kExactDivisorSets << 1U;
inline constexpr unsigned kUnitScales = kUnitPostscale | kUnitPrescale;

// A divisor of the steps in lanes, as its quotient is formed.
template <class L, Quotient Q>
struct LaneDivisor {
    L value;  // the divisor, or its exact reciprocal
};

template <class L>
struct LaneDivisor<L, Quotient::Identity> {};

template <class L>
struct LaneDivisor<L, Quotient::Fma> {
    L value;
    L reciprocal;
    // The lanes whose dividend was outside the proof's range, since the
    // path last took them: one set for every fused divisor of a lanes
    // object, which the path keeps on its call's stack.
    L* marks;
};

template <class L>
FILMTRANS_STEP L operator/(L dividend, const LaneDivisor<L, Quotient::Division>& divisor) {
    return dividend / divisor.value;
}

template <class L>
FILMTRANS_STEP L operator/(L dividend, const LaneDivisor<L, Quotient::Reciprocal>& divisor) {
    return dividend * divisor.value;
}

template <class L>
FILMTRANS_STEP L operator/(L dividend, const LaneDivisor<L, Quotient::Identity>& /*divisor*/) {
    return dividend;
}

template <class L>
FILMTRANS_STEP L operator/(L dividend, const LaneDivisor<L, Quotient::Fma>& divisor) {
    // Found by argument-dependent lookup, in the lane type's own file.
    return fmaQuotient(dividend, divisor.value, divisor.reciprocal, *divisor.marks);
}

// The divisors that `Exact` names are multiplied by their exact reciprocals
// (and a scale that kUnitPostscale or kUnitPrescale names not at all); every
// other one is divided by as Q says, except that with fused quotients the
// width and the height are still divided by: the divider, idle otherwise,
// forms those two quotients beside the fused ones of m and the scales
// (docs/performance.md).
template <unsigned Exact, ExactDivisor D, Quotient Q>
constexpr Quotient quotientOf() {
    if ((D == kExactPostscale && (Exact & kUnitPostscale) != 0) ||
        (D == kExactPrescale && (Exact & kUnitPrescale) != 0)) {
        return Quotient::Identity;
    }
    if ((Exact & D) != 0) {
        return Quotient::Reciprocal;
    }
    if (Q == Quotient::Fma && (D == kExactOutputWidth || D == kExactOutputHeight)) {
        return Quotient::Division;
    }
    return Q;
}
template <unsigned Exact, ExactDivisor D, Quotient Q>
inline constexpr Quotient kQuotientOf = quotientOf<Exact, D, Q>();

template <class L, unsigned Exact, ExactDivisor D, Quotient Q>
LaneDivisor<L, kQuotientOf<Exact, D, Q>> laneDivisor(double divisor, double reciprocal,
                                                     double fmaReciprocal, L* marks) {
    constexpr Quotient kQ = kQuotientOf<Exact, D, Q>;
    if constexpr (kQ == Quotient::Identity) {
        return {};
    } else if constexpr (kQ == Quotient::Reciprocal) {
        return {L(reciprocal)};
    } else if constexpr (kQ == Quotient::Fma) {
        return {L(divisor), L(fmaReciprocal), marks};
    } else {
        return {L(divisor)};
    }
}

// The setup's quantities in lanes, broadcast once before the first point,
// with the divisors that `Exact` names as their reciprocals and the others
// divided by as Q says; fused quotients mark their lanes in `marks`.
template <class L, unsigned Exact, Quotient Q = Quotient::Division>
struct FilmLanes {
    explicit FilmLanes(const FilmSetup& s, L* marks = nullptr)
        : outputWidth(s.outputWidth),
          outputWidthDivisor(laneDivisor<L, Exact, kExactOutputWidth, Q>(
              s.outputWidth, s.reciprocal.outputWidth, s.fmaReciprocal.outputWidth, marks)),
          outputHeight(s.outputHeight),
          outputHeightDivisor(laneDivisor<L, Exact, kExactOutputHeight, Q>(
              s.outputHeight, s.reciprocal.outputHeight, s.fmaReciprocal.outputHeight, marks)),
          aspect(s.aspect),
          aspectDivisor(laneDivisor<L, Exact, kExactAspect, Q>(s.aspect, s.reciprocal.aspect,
                                                               s.fmaReciprocal.aspect, marks)),
          postscale(laneDivisor<L, Exact, kExactPostscale, Q>(s.postscale, s.reciprocal.postscale,
                                                              s.fmaReciprocal.postscale, marks)),
          prescale(laneDivisor<L, Exact, kExactPrescale, Q>(s.prescale, s.reciprocal.prescale,
                                                            s.fmaReciprocal.prescale, marks)),
          transx(s.transx),
          transyFilmV(s.transyFilmV),
          pivotx(s.pivotx),
          pivotyFilmV(s.pivotyFilmV),
          sin(s.sin),
          cos(s.cos) {}

    L outputWidth;
    LaneDivisor<L, kQuotientOf<Exact, kExactOutputWidth, Q>> outputWidthDivisor;
    L outputHeight;
    LaneDivisor<L, kQuotientOf<Exact, kExactOutputHeight, Q>> outputHeightDivisor;
    L aspect;
    LaneDivisor<L, kQuotientOf<Exact, kExactAspect, Q>> aspectDivisor;
    LaneDivisor<L, kQuotientOf<Exact, kExactPostscale, Q>> postscale;
    LaneDivisor<L, kQuotientOf<Exact, kExactPrescale, Q>> prescale;
    L transx;
    L transyFilmV;
    L pivotx;
    L pivotyFilmV;
    L sin;
    L cos;
};

template <class L, unsigned Exact, Quotient Q = Quotient::Division>
struct BatchLanes : FilmLanes<L, Exact, Q> {
    explicit BatchLanes(const BatchSetup& s, L* marks = nullptr)
        : FilmLanes<L, Exact, Q>(s, marks),
          aspectSin(s.aspectSin),
          wrappedPerFilmU(s.wrappedPerFilmU),
          wrappedPerFilmV(s.wrappedPerFilmV) {}

    L aspectSin;
    L wrappedPerFilmU;
    L wrappedPerFilmV;
};

// Steps 1 and 2: film coordinates of the output pixel (x, y), the postscale
// applied. They need nothing of the rotation.
template <class Lanes, class L>
FILMTRANS_STEP FilmCoords<L> filmFromOutput(const Lanes& k, L x, L y) {
    L u = ((x * 2.0) - k.outputWidth) / k.outputWidthDivisor;
    u = u / k.postscale;
    L v = (k.outputHeight - (y * 2.0)) / k.outputHeightDivisor;
    v = v / k.postscale;
    return {u, v};
}

// Steps 4 to 8: the translation and the rotation about the pivot in the
// variant's order, the prescale, and back to pixels of the wrapped camera.
// (Step 3, m, and the quotients by m of the vertical translation and pivot
// are in the setup.)
template <FilmVariant V, FilmForm F, class Lanes, class L>
FILMTRANS_STEP PixelCoords<L> wrappedFromFilm(const Lanes& k, FilmCoords<L> film) {
    L u = film.u;
    L v = film.v;
    if constexpr (V != FilmVariant::TranslationLast) {
        u = u + k.transx;
        v = v + k.transyFilmV;
    }
    if constexpr (V != FilmVariant::Unrotated) {
        const L dx = u - k.pivotx;
        const L dy = v - k.pivotyFilmV;
        if constexpr (F == FilmForm::SinglePoint) {
            u = k.pivotx + ((k.cos * dx) - ((dy * k.aspect) * k.sin));
        } else {
            // m * s is formed once, and dy multiplies it: the one grouping in
            // which the forms differ, which can change the last bit of u.
            u = k.pivotx + ((k.cos * dx) - (k.aspectSin * dy));
        }
        v = k.pivotyFilmV + ((dy * k.cos) + ((dx * k.sin) / k.aspectDivisor));
    }
    if constexpr (V == FilmVariant::TranslationLast) {
        u = u + k.transx;
        v = v + k.transyFilmV;
    }
    if constexpr (F == FilmForm::SinglePoint) {
        return {(k.outputWidth * ((u / k.prescale) + 1.0)) * 0.5,
                (k.outputHeight * (1.0 - (v / k.prescale))) * 0.5};
    } else {
        return {((u / k.prescale) + 1.0) * k.wrappedPerFilmU,
                (1.0 - (v / k.prescale)) * k.wrappedPerFilmV};
    }
}

// --- the plan -----------------------------------------------------------------

// What a setup decides for every point (FilmSetup::plan), as one number:
//   variant + kFilmVariants * scales + kFramePlans * frame
// `scales` (ScaleCase) says which of the two scales' quotients are skipped,
// those of the scales that are exactly 1; `frame` is 1 when the width, the
// height and, with a rotation, m all have exact reciprocals (a frame whose
// sides are powers of two), which the batch form then multiplies by. A
// frame with one exact side is rare; telling the three apart would take
// four times the instantiations. A scale other than 1 is divided by even
// where it is a power of two: no instantiation of its own paid for that
// case (docs/performance.md). The single-point form divides by the frame's
// divisors always and runs the plan's low bits, plan % kFramePlans, one
// instantiation for each variant and scale case.
enum ScaleCase : unsigned {
    kScalesDivided,  // both divided by
    kPostscaleOne,   // the postscale exactly 1: its quotients skipped
    kPrescaleOne,    // the prescale so
    kScalesOne,      // both so
    kScaleCases
};
// A power of two, so that the single-point plan is the low bits of a plan.
inline constexpr unsigned kFramePlans = 16;
static_assert(kFilmVariants * kScaleCases <= kFramePlans, "the low bits hold variant and scales");
inline constexpr unsigned kFilmPlans = 2 * kFramePlans;

// The frame's divisors that must all be exact for plan's `frame`.
constexpr unsigned frameDivisors(FilmVariant variant) {
    return variant == FilmVariant::Unrotated
               ? kExactOutputWidth | kExactOutputHeight
               : kExactOutputWidth | kExactOutputHeight | kExactAspect;
}

// The plan of a setup: its variant, the divisors with exact reciprocals
// (ExactDivisor bits), and whether each scale is exactly 1.
constexpr unsigned planOf(FilmVariant variant, unsigned exactDivisors, bool postscaleOne,
                          bool prescaleOne) {
    const unsigned scales =
        (postscaleOne && (exactDivisors & kExactPostscale) != 0 ? kPostscaleOne : 0U) +
        (prescaleOne && (exactDivisors & kExactPrescale) != 0 ? kPrescaleOne : 0U);
    const unsigned frame = frameDivisors(variant);
    return static_cast<unsigned>(variant) + kFilmVariants * scales +
           ((exactDivisors & frame) == frame ? kFramePlans : 0U);
}

constexpr FilmVariant variantOf(unsigned plan) {
    return static_cast<FilmVariant>(plan % kFramePlans % kFilmVariants);
}

// The divisors that plan's instantiation multiplies by their exact
// reciprocals, with kUnitPostscale or kUnitPrescale (and that scale's bit)
// for each scale whose quotients it skips.
constexpr unsigned exactOf(unsigned plan) {
    const unsigned scales = plan % kFramePlans / kFilmVariants;
    unsigned exact = 0;
    if ((scales & kPostscaleOne) != 0) {
        exact |= kExactPostscale | kUnitPostscale;
    }
    if ((scales & kPrescaleOne) != 0) {
        exact |= kExactPrescale | kUnitPrescale;
    }
    if (plan >= kFramePlans) {
        exact |= frameDivisors(variantOf(plan));
    }
    return exact;
}

// The plans that no setup has (past the last scale case) run plan 0's or
// kFramePlans' instantiation, so that every entry of a table has one.
constexpr unsigned instantiatedPlan(unsigned plan) {
    return plan % kFramePlans < kFilmVariants * kScaleCases ? plan : plan - plan % kFramePlans;
}

template <unsigned Plan>
inline constexpr FilmVariant kVariantOf = variantOf(Plan);
template <unsigned Plan>
inline constexpr unsigned kExactOf = exactOf(Plan);

// Every setup's plan multiplies by the frame's reciprocals when it has all
// of them, and skips the quotients of each scale that is 1 and no other.
constexpr bool plansKeepTheirReciprocals() {
    for (unsigned v = 0; v < kFilmVariants; ++v) {
        const auto variant = static_cast<FilmVariant>(v);
        for (unsigned exact = 0; exact < kExactDivisorSets; ++exact) {
            for (unsigned ones = 0; ones < 4; ++ones) {
                const bool postscaleOne = (ones & 1U) != 0;
                const bool prescaleOne = (ones & 2U) != 0;
                const unsigned plan = planOf(variant, exact, postscaleOne, prescaleOne);
                const unsigned frame = frameDivisors(variant);
                unsigned want = (exact & frame) == frame ? frame : 0U;
                if (postscaleOne && (exact & kExactPostscale) != 0) {
                    want |= kExactPostscale | kUnitPostscale;
                }
                if (prescaleOne && (exact & kExactPrescale) != 0) {
                    want |= kExactPrescale | kUnitPrescale;
                }
                if (variantOf(plan) != variant || exactOf(plan) != want ||
                    exactOf(plan % kFramePlans) != (want & (kExactScales | kUnitScales))) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(plansKeepTheirReciprocals(), "a plan multiplies by the reciprocals it names");

// Pass::run<Plan> for every plan, in a table indexed by the plan.
template <class Pass, class Plans>
struct PlanTable;
template <class Pass, unsigned... Plan>
struct PlanTable<Pass, std::integer_sequence<unsigned, Plan...>> {
    static constexpr decltype(&Pass::template run<0>) kEntries[] = {
        &Pass::template run<instantiatedPlan(Plan)>...};
};
template <class Pass>
using PlanTableOf = PlanTable<Pass, std::make_integer_sequence<unsigned, kFilmPlans>>;

// --- the batch form over a bundle -------------------------------------------

// One group's lanes: the `left` values from p on (all L::kLanes of them
// when there are as many; the lanes beyond are copies of them).
template <class L>
FILMTRANS_STEP L loadGroup(const double* p, std::uint32_t left) {
    return left >= L::kLanes ? L::load(p) : L::loadFirst(p, left);
}

// One group: the `left` points from xs, ys on, through every step of
// variant V.
template <FilmVariant V, class L, class Lanes>
FILMTRANS_STEP PixelCoords<L> groupThroughSteps(const Lanes& k, const double* xs, const double* ys,
                                                std::uint32_t left) {
    return wrappedFromFilm<V, FilmForm::Batch>(
        k, filmFromOutput(k, loadGroup<L>(xs, left), loadGroup<L>(ys, left)));
}

// Stores a group's two coordinates for its `left` points (at most L::kLanes).
template <class L>
FILMTRANS_STEP void storeGroup(const L& x, const L& y, double* outXs, double* outYs,
                               std::uint32_t left) {
    if (left >= L::kLanes) {
        x.store(outXs);
        y.store(outYs);
    } else {
        x.storeFirst(outXs, left);
        y.storeFirst(outYs, left);
    }
}

// The batch form over a bundle, for one plan: the points in groups of
// L::kLanes, each group through all the steps at once, so that the divisions
// of one group overlap the other operations of its neighbours. A last,
// incomplete group runs through the same steps with its extra lanes filled
// with copies of its own points: they are computed like the others, never
// stored, and raise no exception that the group's points do not.
template <class L>
struct BatchPass {
    template <unsigned Plan>
    static void run(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
        mapGroups<kVariantOf<Plan>, kExactOf<Plan>>(setup, xs, ys, count, outXs, outYs);
    }

    template <FilmVariant V, unsigned Exact>
    static void mapGroups(const BatchSetup& setup, const double* xs, const double* ys,
                          std::uint32_t count, double* outXs, double* outYs) {
        const BatchLanes<L, Exact> k(setup);
        for (std::uint32_t i = 0; i < count; i += L::kLanes) {
            const std::uint32_t left = count - i;
            const PixelCoords<L> wrapped = groupThroughSteps<V, L>(k, xs + i, ys + i, left);
            storeGroup(wrapped.x, wrapped.y, outXs + i, outYs + i, left);
        }
    }
};

// A path of the batch form over lane type L: the instantiation of the
// setup's plan.
template <class L>
void mapBatchOver(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs) {
    PlanTableOf<BatchPass<L>>::kEntries[setup.plan](setup, xs, ys, count, outXs, outYs);
}

// The instantiation of `plan` over lane type L, for a setup to keep.
template <class L>
BatchMapFn batchMapOver(unsigned plan) {
    return PlanTableOf<BatchPass<L>>::kEntries[plan];
}

}  // namespace FILMTRANS_SET
}  // namespace filmtrans
