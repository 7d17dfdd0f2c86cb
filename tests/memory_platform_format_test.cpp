// The bounded formatter of the memory module's platform layer, whose contract
// is the same on every platform: the text's length when the text fits in the
// capacity (a text of exactly the capacity included), a negative value when
// it does not, and never a byte written past the capacity.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "memory/memory_platform.h"

namespace {

int formatThrough(char* buffer, std::size_t capacity, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = memory_platform::formatBounded(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

TEST(PlatformFormatBounded, AnswersLengthUpToCapacityAndNegativeBeyond) {
    const struct {
        std::size_t capacity;
        const char* text;
        bool fits;  // answers the length; otherwise a negative value
    } cases[] = {
        {8, "abcdefg", true}, {8, "abcdefgh", true}, {8, "abcdefghi", false},
        {8, "", true},        {1, "a", true},        {1, "ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", text \"" + c.text + "\"");
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        const int result = formatThrough(buffer, c.capacity, "%s", c.text);
        if (c.fits) {
            EXPECT_EQ(result, static_cast<int>(std::strlen(c.text)));
        } else {
            EXPECT_LT(result, 0);
        }
        EXPECT_EQ(std::strncmp(buffer, c.text, c.capacity - 1), 0);
        for (std::size_t i = c.capacity; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " was written";
        }
    }
}

// The failure path prints its figures with these conversions; every runtime
// must print them at their full 64-bit width.
TEST(PlatformFormatBounded, PrintsTheFailurePathConversionsAtFullWidth) {
    char buffer[64];
    ASSERT_GT(formatThrough(buffer, sizeof buffer, "%llu %i %llu", 5368709120ULL, -5,
                            18446744073709551615ULL),
              0);
    EXPECT_STREQ(buffer, "5368709120 -5 18446744073709551615");
}

}  // namespace
