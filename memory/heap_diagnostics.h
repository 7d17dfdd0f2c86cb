#pragma once

#include <cstddef>
#include <new>

// The memory module: the library's own global operator new and operator
// delete (allocation_operators.cpp) and what they need when malloc yields no
// memory. Every form of the operators defers to malloc and free; only the
// failure path below adds anything, and it runs only after a failed malloc.
//
// The figures (requested size, heap total, free total, block count) are
// size_t: on a 64-bit platform they are 64 bits wide, printed at that width,
// and their sums stop at SIZE_MAX instead of wrapping.

#if defined(__GNUC__)
#define ZOLMI_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZOLMI_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// Bytes of the buffer in which the failure summary is composed, and of the
// exception's own copy of it.
inline constexpr std::size_t kSummaryBufferSize = 512;
// Bytes of debugPrint's line buffer: at most 511 characters and the zero.
inline constexpr std::size_t kDebugLineBufferSize = 512;

// Raised by operator new when malloc yields no memory. It derives from
// std::bad_alloc so that C++ callers that catch std::bad_alloc catch it; what()
// answers the one-line summary. The text is held in the object itself, since
// the heap has just been found exhausted.
class AllocationFailure : public std::bad_alloc {
public:
    // Copies `summary` (zero-terminated), cut to kSummaryBufferSize - 1
    // characters.
    explicit AllocationFailure(const char* summary) noexcept;

    const char* what() const noexcept override;

private:
    char summary_[kSummaryBufferSize];
};

// The failure path of operator new for a request of `size` bytes that malloc
// could not serve: four debug lines, two heap walks, the summary (with the
// damage note when the heap check fails), then AllocationFailure. Never
// returns.
[[noreturn]] void failAllocation(std::size_t size);

// Walks the heap and answers the bytes in entries not marked in use. Writes
// three debug lines: the start, the status that ended the walk, and the number
// of entries visited.
std::size_t getFreeHeapMemory();

// Formats a text by the runtime's printf rules and sends it to the debugger
// output, cut after its 511th character. Adds no line break.
void debugPrint(const char* format, ...) ZOLMI_PRINTF_FORMAT(1, 2);

// Formats into `buffer`, which the caller owns and which holds `size` bytes;
// nothing is written beyond them and the last of them is always zero. Answers
// the length of the text when it and its terminating zero fit, -1 when they
// did not (the buffer then holds the first size - 1 characters), and 0
// without touching `buffer` when `size` is zero or less.
int formatToBuffer(char* buffer, int size, const char* format, ...) ZOLMI_PRINTF_FORMAT(3, 4);
