// The division floor in AVX form. Built with -mavx alone, like the AVX path
// of the batch form, and sharing no inline code with the other files.

#include <immintrin.h>

#include <utility>

#include "bench/division_floor.h"

namespace filmbench {
namespace {

// As in division_floor.cpp: hides the divisors' values and keeps the
// quotients without emitting an instruction.
inline void hide(__m256d& value) {
    __asm__ __volatile__("" : "+x"(value));
}
inline void consume(const __m256d& value) {
    __asm__ __volatile__("" : : "x"(value));
}

template <int D, std::size_t... J>
void floorAvx(const double* xs, const double* ys, std::uint32_t count, const double* divisors,
              std::index_sequence<J...>) {
    __m256d d[D] = {_mm256_set1_pd(divisors[J])...};
    (hide(d[J]), ...);
    for (std::uint32_t i = 0; i < count; i += 4) {  // rounded up to fours
        const __m256d x = _mm256_loadu_pd(xs + i);
        const __m256d y = _mm256_loadu_pd(ys + i);
        (consume(_mm256_div_pd(J % 2 == 0 ? x : y, d[J])), ...);
    }
}

}  // namespace

void divisionFloorAvx(const double* xs, const double* ys, std::uint32_t count,
                      const double* divisors, int divisions) {
    if (divisions == 7) {
        floorAvx<7>(xs, ys, count, divisors, std::make_index_sequence<7>());
    } else {
        floorAvx<6>(xs, ys, count, divisors, std::make_index_sequence<6>());
    }
}

}  // namespace filmbench
