#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

inline std::uint64_t bitsOf(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Compares two doubles by their bit patterns, printing both in hex float.
inline ::testing::AssertionResult sameBits(double expected, double actual) {
    if (bitsOf(expected) == bitsOf(actual)) {
        return ::testing::AssertionSuccess();
    }
    char buf[128];
    std::snprintf(buf, sizeof buf, "expected %a (%.17g), got %a (%.17g)", expected, expected,
                  actual, actual);
    return ::testing::AssertionFailure() << buf;
}

}  // namespace testing_support
