// The memory module's Windows platform layer on its own: the C runtime's heap
// walk and heap check, and its bounded formatter with the conversions the
// failure path uses.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "memory_platform.h"

namespace {

using memory_platform::HeapEntry;
using memory_platform::kHeapOk;

TEST(WindowsHeapWalk, DeliversEntriesUntilAnotherStatusAndStartsAgainFromNull) {
    std::unique_ptr<void, void (*)(void*)> block(std::malloc(1000), std::free);
    ASSERT_NE(block, nullptr);

    HeapEntry entry{nullptr, 0, 0};
    std::size_t delivered = 0;
    std::size_t total = 0;
    int status = 0;
    while ((status = memory_platform::heapWalk(entry)) == kHeapOk && delivered < 1000000) {
        ++delivered;
        total += entry.size;
        EXPECT_NE(entry.position, nullptr);
    }
    EXPECT_NE(status, kHeapOk) << "the walk did not end";
    EXPECT_GT(delivered, 0U) << "status " << status;
    EXPECT_GE(total, 1000U) << "the live block is part of the heap";

    HeapEntry again{nullptr, 0, 0};
    ASSERT_EQ(memory_platform::heapWalk(again), kHeapOk);
}

TEST(WindowsHeapCheck, FindsTheHeapOfAHealthyProcessSound) {
    EXPECT_EQ(memory_platform::heapCheck(), kHeapOk);
}

int formatThrough(char* buffer, std::size_t capacity, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = memory_platform::formatBounded(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

TEST(WindowsFormatBounded, AnswersLengthUpToCapacityAndNegativeBeyond) {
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

TEST(WindowsFormatBounded, PrintsTheFailurePathConversionsAtFullWidth) {
    char buffer[64];
    ASSERT_GT(formatThrough(buffer, sizeof buffer, "%llu %i %llu", 5368709120ULL, -5,
                            18446744073709551615ULL),
              0);
    EXPECT_STREQ(buffer, "5368709120 -5 18446744073709551615");
}

}  // namespace
