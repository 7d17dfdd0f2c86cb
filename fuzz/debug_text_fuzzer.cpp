// Drives formatToBuffer and debugPrint, the two text routines of the
// allocation-failure path, with arbitrary buffer sizes (negative, zero, up to
// 4 KiB) and arbitrary texts and numbers as the arguments of fixed formats. A
// format string is never taken from the input: a fuzzed format would be
// undefined behaviour by itself, whatever the routines did with it.
//
// The expected text comes from std::snprintf. formatToBuffer writes into a
// heap block of exactly `size` bytes, so a write past it is caught; with a
// size of zero or less it must not touch the buffer at all. debugPrint's
// output is taken where the platform layer writes it: the debugger output is
// standard error on Linux, and the fuzzer is linked with -Wl,--wrap=write so
// that writes to it are caught while debugPrint runs, and pass through
// otherwise.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/heap_diagnostics.h"

extern "C" {
ssize_t __real_write(int fd, const void* data, std::size_t size);
ssize_t __wrap_write(int fd, const void* data, std::size_t size);
}

namespace {

bool gCapturing = false;
std::string gCaptured;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "debug_text_fuzzer: %s\n", what);
        std::abort();
    }
}

template <class... Args>
std::string reference(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    check(length >= 0, "reference formatting failed");
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

// Calls formatToBuffer with `size` and checks result and buffer against the
// full text.
template <class... Args>
void checkFormatToBuffer(int size, const std::string& expected, const char* format, Args... args) {
    constexpr unsigned char kUntouched = 0xA5;
    if (size <= 0) {
        unsigned char guard[16];
        std::memset(guard, kUntouched, sizeof guard);
        check(formatToBuffer(reinterpret_cast<char*>(guard), size, format, args...) == 0,
              "a size of zero or less answers 0");
        for (unsigned char c : guard) {
            check(c == kUntouched, "a size of zero or less leaves the buffer untouched");
        }
        return;
    }
    const auto bytes = static_cast<std::size_t>(size);
    std::vector<char> buffer(bytes, static_cast<char>(kUntouched));
    const int result = formatToBuffer(buffer.data(), size, format, args...);
    check(buffer[bytes - 1] == '\0', "the last byte is always zero");
    if (expected.size() + 1 <= bytes) {
        check(result == static_cast<int>(expected.size()), "a text that fits answers its length");
        check(std::memcmp(buffer.data(), expected.c_str(), expected.size() + 1) == 0,
              "a text that fits is written whole, terminated");
    } else {
        check(result == -1, "a text that does not fit answers -1");
        check(std::memcmp(buffer.data(), expected.data(), bytes - 1) == 0,
              "a text that does not fit keeps its first size - 1 characters");
    }
}

// Calls debugPrint and checks what reached the debugger output: the text cut
// after its 511th character, in one piece, with nothing added.
template <class... Args>
void checkDebugPrint(const std::string& expected, const char* format, Args... args) {
    gCaptured.clear();
    gCapturing = true;
    debugPrint(format, args...);
    gCapturing = false;
    const std::string sent = expected.substr(0, kDebugLineBufferSize - 1);
    check(gCaptured == sent, "debugPrint sends the first 511 characters of the text");
}

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, std::size_t size) {
    if (gCapturing && fd == STDERR_FILENO) {
        gCaptured.append(static_cast<const char*>(data), size);
        return static_cast<ssize_t>(size);
    }
    return __real_write(fd, data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int form = in.ConsumeIntegralInRange<int>(0, 4);
    int bufferSize =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-8, 4096) : in.ConsumeIntegral<int>();
    if (bufferSize > 4096) {
        bufferSize %= 4097;
    }
    const auto number = in.ConsumeIntegral<int>();
    const auto count = in.ConsumeIntegral<unsigned>();
    const auto wide = in.ConsumeIntegral<unsigned long long>();
    const std::string first = in.ConsumeRandomLengthString(2048);
    const std::string second = in.ConsumeRemainingBytesAsString();
    const char* a = first.c_str();
    const char* b = second.c_str();

    switch (form) {
        case 0: {
            const std::string expected = reference("%s", a);
            checkFormatToBuffer(bufferSize, expected, "%s", a);
            checkDebugPrint(expected, "%s", a);
            break;
        }
        case 1: {
            const std::string expected = reference("[%s] %i %u\n", a, number, count);
            checkFormatToBuffer(bufferSize, expected, "[%s] %i %u\n", a, number, count);
            checkDebugPrint(expected, "[%s] %i %u\n", a, number, count);
            break;
        }
        case 2: {
            const std::string expected = reference("%s%s", a, b);
            checkFormatToBuffer(bufferSize, expected, "%s%s", a, b);
            checkDebugPrint(expected, "%s%s", a, b);
            break;
        }
        case 3: {
            // The summary's own format, with arbitrary figures.
            const char* format =
                "Memory allocation failure; %llu bytes requested; %llu bytes already in heap; "
                "%llu bytes free heap space.%s";
            const std::string expected = reference(format, wide, wide / 3, wide / 7, a);
            checkFormatToBuffer(bufferSize, expected, format, wide, wide / 3, wide / 7, a);
            checkDebugPrint(expected, format, wide, wide / 3, wide / 7, a);
            break;
        }
        default: {
            // A precision taken from the input bounds how much of the text is used.
            const int precision = number % 1024;
            const std::string expected = reference("%.*s|%s", precision, a, b);
            checkFormatToBuffer(bufferSize, expected, "%.*s|%s", precision, a, b);
            checkDebugPrint(expected, "%.*s|%s", precision, a, b);
            break;
        }
    }
    return 0;
}
