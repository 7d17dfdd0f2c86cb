#pragma once

// The lane type of the files built for AVX: four doubles in one AVX
// register, with the formula's four operations, each one packed instruction.
//
// Included only by files compiled for AVX (film_batch_avx.cpp with -mavx,
// film_batch_fma.cpp with -mavx2 -mfma), and only there. The class is in the
// namespace of the including file's set (FILMTRANS_SET, film_formula.h):
// each file gets a copy of its own, compiled for its instruction set, so
// that the linker can never keep one file's copy for the other (an AVX2 copy
// would fault on a processor with AVX alone). tests/check_no_shared_code
// checks both objects for shared inline code.

#include <immintrin.h>

#include <cstdint>

#ifndef FILMTRANS_SET
#error "define FILMTRANS_SET, the instruction set's namespace, before including film_lanes_avx.h"
#endif

namespace filmtrans {
namespace FILMTRANS_SET {

class Quad {
public:
    static constexpr std::uint32_t kLanes = 4;

    // NOLINTNEXTLINE(google-explicit-constructor): the steps write 2.0 and 1.0
    Quad(double value) : lanes_(_mm256_set1_pd(value)) {}
    explicit Quad(__m256d lanes) : lanes_(lanes) {}
    static Quad load(const double* p) { return Quad(_mm256_loadu_pd(p)); }
    void store(double* p) const { _mm256_storeu_pd(p, lanes_); }
    // One to three points, in registers: (p0 p0 p0 p0), (p0 p1 p0 p1) or
    // (p0 p1 p2 p2).
    static Quad loadFirst(const double* p, std::uint32_t count) {
        if (count == 1) {
            return Quad(_mm256_broadcast_sd(p));
        }
        const __m128d low = _mm_loadu_pd(p);
        const __m128d high = count == 2 ? low : _mm_load1_pd(p + 2);
        return Quad(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1));
    }
    void storeFirst(double* p, std::uint32_t count) const {
        const __m128d low = _mm256_castpd256_pd128(lanes_);
        if (count == 1) {
            _mm_store_sd(p, low);
            return;
        }
        _mm_storeu_pd(p, low);
        if (count == 3) {
            _mm_store_sd(p + 2, _mm256_extractf128_pd(lanes_, 1));
        }
    }
    __m256d lanes() const { return lanes_; }

    friend Quad operator+(Quad a, Quad b) { return Quad(_mm256_add_pd(a.lanes_, b.lanes_)); }
    friend Quad operator-(Quad a, Quad b) { return Quad(_mm256_sub_pd(a.lanes_, b.lanes_)); }
    friend Quad operator*(Quad a, Quad b) { return Quad(_mm256_mul_pd(a.lanes_, b.lanes_)); }
    friend Quad operator/(Quad a, Quad b) { return Quad(_mm256_div_pd(a.lanes_, b.lanes_)); }

private:
    __m256d lanes_;
};

}  // namespace FILMTRANS_SET
}  // namespace filmtrans
