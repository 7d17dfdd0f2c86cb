#pragma once

// The film transform's formula, written once over a lane type L: a double
// (L = double), or the one, two or four doubles of a lane type that an
// instruction-set file defines. Each + - * / on lanes is one IEEE double
// operation per lane, rounded on its own (the build never contracts two into
// a fused multiply-add), so every lane carries out exactly the scalar
// sequence and a point's result does not depend on the lane it travels in.
//
// Every lane type lives in the anonymous namespace of the one file that
// defines it, and everything here is a template over it, so every
// instantiation has internal linkage and is compiled with that file's flags
// alone. Nothing in this header may be an ordinary inline function: the
// linker keeps one copy of such a function for the whole library, and if it
// kept the copy of a file built for a wider instruction set, processors
// without it would fault (tests/check_no_shared_code.cmake checks the AVX
// file's object for such copies).
//
// A lane type L provides:
//   L(double)                    every lane the same value; implicit, so that
//                                the steps can write 2.0 and 1.0
//   L + L, L - L, L * L, L / L   lane by lane
//   static constexpr std::uint32_t kLanes
//   static L load(const double*), void store(double*) const
//                                kLanes consecutive entries, any alignment

#include <cstdint>
#include <utility>

#include "camera_film_trans/film_transform.h"

namespace filmtrans {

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

// The setup's quantities in lanes, broadcast once before the first point.
template <class L>
struct FilmLanes {
    explicit FilmLanes(const FilmSetup& s)
        : outputWidth(s.outputWidth),
          outputHeight(s.outputHeight),
          aspect(s.aspect),
          postscale(s.postscale),
          prescale(s.prescale),
          transx(s.transx),
          transyFilmV(s.transyFilmV),
          pivotx(s.pivotx),
          pivotyFilmV(s.pivotyFilmV),
          sin(s.sin),
          cos(s.cos) {}

    L outputWidth;
    L outputHeight;
    L aspect;
    L postscale;
    L prescale;
    L transx;
    L transyFilmV;
    L pivotx;
    L pivotyFilmV;
    L sin;
    L cos;
};

template <class L>
struct BatchLanes : FilmLanes<L> {
    explicit BatchLanes(const BatchSetup& s)
        : FilmLanes<L>(s),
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
FilmCoords<L> filmFromOutput(const Lanes& k, L x, L y) {
    L u = ((x * 2.0) - k.outputWidth) / k.outputWidth;
    u = u / k.postscale;
    L v = (k.outputHeight - (y * 2.0)) / k.outputHeight;
    v = v / k.postscale;
    return {u, v};
}

// Steps 4 to 8: the translation and the rotation about the pivot in the
// variant's order, the prescale, and back to pixels of the wrapped camera.
// (Step 3, m, and the quotients by m of the vertical translation and pivot
// are in the setup.)
template <FilmVariant V, FilmForm F, class Lanes, class L>
PixelCoords<L> wrappedFromFilm(const Lanes& k, FilmCoords<L> film) {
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
        v = k.pivotyFilmV + ((dy * k.cos) + ((dx * k.sin) / k.aspect));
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

// --- choosing the instantiation --------------------------------------------

// What a setup decides for every point, as the index of the instantiation
// that runs: FilmSetup::plan, from 0 to kFilmPlans - 1.
inline constexpr unsigned kFilmPlans = kFilmVariants;

template <unsigned Plan>
inline constexpr FilmVariant kVariantOf = static_cast<FilmVariant>(Plan % kFilmVariants);

// Pass::run<Plan> for every plan, in a table indexed by the plan. Entries of
// plans that Pass does not tell apart point to one instantiation.
template <class Pass, class Plans>
struct PlanTable;
template <class Pass, unsigned... Plan>
struct PlanTable<Pass, std::integer_sequence<unsigned, Plan...>> {
    static constexpr decltype(&Pass::template run<0>) kEntries[] = {
        &Pass::template run<Pass::canonical(Plan)>...};
};

// Runs Pass::run<plan>(args...) for a plan known only at run time: the one
// place where the setup's choice becomes a template argument.
template <class Pass, class... Args>
auto runPlan(unsigned plan, const Args&... args) {
    return PlanTable<Pass, std::make_integer_sequence<unsigned, kFilmPlans>>::kEntries[plan](
        args...);
}

// --- the batch form over a bundle -------------------------------------------

// The first `count` entries at `p` (1 <= count < kLanes) in lanes, the
// missing lanes filled with copies of the last entry: they are computed like
// the others and never stored, and raise no exception the last entry does not.
template <class L>
L loadPadded(const double* p, std::uint32_t count) {
    double lanes[L::kLanes];
    for (std::uint32_t j = 0; j < L::kLanes; ++j) {
        lanes[j] = p[j < count ? j : count - 1];
    }
    return L::load(lanes);
}

template <class L>
void storeFirst(const L& value, double* p, std::uint32_t count) {
    double lanes[L::kLanes];
    value.store(lanes);
    for (std::uint32_t j = 0; j < count; ++j) {
        p[j] = lanes[j];
    }
}

// The first pass of the batch form over a bundle: steps 1 and 2 for every
// point, into the output arrays. It needs nothing of the rotation, so when
// the setup is formed for the call its divisions overlap the sine and cosine.
template <class L>
struct FilmFromOutputPass {
    static constexpr unsigned canonical(unsigned /*plan*/) { return 0; }

    template <unsigned Plan>
    static void run(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* us, double* vs) {
        const BatchLanes<L> k(setup);
        std::uint32_t i = 0;
        for (; i + L::kLanes <= count; i += L::kLanes) {
            const FilmCoords<L> film = filmFromOutput(k, L::load(xs + i), L::load(ys + i));
            film.u.store(us + i);
            film.v.store(vs + i);
        }
        if (i < count) {
            const FilmCoords<L> film = filmFromOutput(k, loadPadded<L>(xs + i, count - i),
                                                      loadPadded<L>(ys + i, count - i));
            storeFirst(film.u, us + i, count - i);
            storeFirst(film.v, vs + i, count - i);
        }
    }
};

// The second pass: the rest of the steps for every point, in place.
template <class L>
struct WrappedFromFilmPass {
    static constexpr unsigned canonical(unsigned plan) { return plan; }

    template <unsigned Plan>
    static void run(const BatchSetup& setup, std::uint32_t count, double* xs, double* ys) {
        constexpr FilmVariant V = kVariantOf<Plan>;
        const BatchLanes<L> k(setup);
        std::uint32_t i = 0;
        for (; i + L::kLanes <= count; i += L::kLanes) {
            const PixelCoords<L> wrapped = wrappedFromFilm<V, FilmForm::Batch>(
                k, FilmCoords<L>{L::load(xs + i), L::load(ys + i)});
            wrapped.x.store(xs + i);
            wrapped.y.store(ys + i);
        }
        if (i < count) {
            const PixelCoords<L> wrapped = wrappedFromFilm<V, FilmForm::Batch>(
                k,
                FilmCoords<L>{loadPadded<L>(xs + i, count - i), loadPadded<L>(ys + i, count - i)});
            storeFirst(wrapped.x, xs + i, count - i);
            storeFirst(wrapped.y, ys + i, count - i);
        }
    }
};

// A path of the batch form: the bundle in groups of L::kLanes points and a
// last, padded group, in the two passes above.
template <class L>
void mapBatchOver(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs) {
    runPlan<FilmFromOutputPass<L>>(setup.plan, setup, xs, ys, count, outXs, outYs);
    runPlan<WrappedFromFilmPass<L>>(setup.plan, setup, count, outXs, outYs);
}

}  // namespace filmtrans
