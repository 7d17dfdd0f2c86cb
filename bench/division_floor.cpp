// The division floor in scalar and SSE2 form; the AVX form is in
// division_floor_avx.cpp, the one file built with -mavx.

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/division_floor.h"

namespace filmbench {
namespace {

// An empty asm statement that takes `value` in a register: the compiler must
// compute it and cannot see that nothing reads it, yet no instruction is
// emitted. Applied to the divisors before the loop (with "+x"), it hides
// their values, so that no division can be folded or strength-reduced.
template <class T>
inline void hide(T& value) {
    __asm__ __volatile__("" : "+x"(value));
}
template <class T>
inline void consume(const T& value) {
    __asm__ __volatile__("" : : "x"(value));
}

template <int D, std::size_t... J>
void floorScalar(const double* xs, const double* ys, std::uint32_t count, const double* divisors,
                 std::index_sequence<J...>) {
    double d[D] = {divisors[J]...};
    (hide(d[J]), ...);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = xs[i];
        const double y = ys[i];
        (consume((J % 2 == 0 ? x : y) / d[J]), ...);
    }
}

#if defined(__SSE2__)
template <int D, std::size_t... J>
void floorSse2(const double* xs, const double* ys, std::uint32_t count, const double* divisors,
               std::index_sequence<J...>) {
    __m128d d[D] = {_mm_set1_pd(divisors[J])...};
    (hide(d[J]), ...);
    for (std::uint32_t i = 0; i < count; i += 2) {  // rounded up to pairs
        const __m128d x = _mm_loadu_pd(xs + i);
        const __m128d y = _mm_loadu_pd(ys + i);
        (consume(_mm_div_pd(J % 2 == 0 ? x : y, d[J])), ...);
    }
}
#endif

}  // namespace

void divisionFloorScalar(const double* xs, const double* ys, std::uint32_t count,
                         const double* divisors, int divisions) {
    if (divisions == 7) {
        floorScalar<7>(xs, ys, count, divisors, std::make_index_sequence<7>());
    } else {
        floorScalar<6>(xs, ys, count, divisors, std::make_index_sequence<6>());
    }
}

#if defined(__SSE2__)
void divisionFloorSse2(const double* xs, const double* ys, std::uint32_t count,
                       const double* divisors, int divisions) {
    if (divisions == 7) {
        floorSse2<7>(xs, ys, count, divisors, std::make_index_sequence<7>());
    } else {
        floorSse2<6>(xs, ys, count, divisors, std::make_index_sequence<6>());
    }
}

#endif

}  // namespace filmbench
