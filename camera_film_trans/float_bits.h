#pragma once

#include <cstdint>
#include <cstring>

namespace filmtrans {

// The bit pattern of a float or a double, and the value of a bit pattern:
// the transform's contract is stated in bits, and the sine and cosine take
// their inputs apart by them. A copy of the bytes is the one conversion that
// keeps every pattern (NaN payloads and signed zeros included) and that
// compilers turn into a single register move.
inline std::uint32_t bitsOf(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline std::uint64_t bitsOf(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline float floatFromBits(std::uint32_t b) {
    float f = 0.0F;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

inline double doubleFromBits(std::uint64_t b) {
    double d = 0.0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

}  // namespace filmtrans
