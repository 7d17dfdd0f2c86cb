// x86 processors: SSE2 is part of every x86-64 processor (and of every
// processor this library is built for on 32-bit x86, see the compiler
// flags); AVX is used only when both the processor and the operating system
// support it.

#include <cpuid.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_batch_paths.h"

namespace filmtrans {
namespace {

// CPUID leaf 1 reports the AVX instructions and whether the operating system
// has enabled XGETBV (OSXSAVE). The instructions are usable only if the
// operating system also saves the upper halves of the YMM registers on a
// context switch, which XCR0 bits 1 (SSE state) and 2 (AVX state) tell.
bool processorRunsAvx() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned int kOsxsave = 1U << 27;
    constexpr unsigned int kAvx = 1U << 28;
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
        return false;
    }
    std::uint32_t xcr0Low = 0;
    std::uint32_t xcr0High = 0;
    // XGETBV by its mnemonic, so that this file needs no -mxsave.
    __asm__ __volatile__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr std::uint32_t kSseAndAvxState = 0x6;
    return (xcr0Low & kSseAndAvxState) == kSseAndAvxState;
}

constexpr BatchPath kPaths[] = {
    {"scalar", mapBatchScalar, scalarMapFor},
    {"sse2", mapBatchSse2, sse2MapFor},
    {"avx", mapBatchAvx, avxMapFor},
};
constexpr std::size_t kPathsWithoutAvx = 2;
constexpr std::size_t kAllPaths = sizeof kPaths / sizeof kPaths[0];

// How many entries of kPaths this processor runs; 0 until examined. Threads
// that race on the first call all find the same answer, so the race only
// repeats the examination, and no lock is taken.
std::atomic<std::size_t> gSupportedCount{0};

}  // namespace

BatchPathList supportedBatchPaths() {
    std::size_t count = gSupportedCount.load(std::memory_order_relaxed);
    if (count == 0) {
        count = processorRunsAvx() ? kAllPaths : kPathsWithoutAvx;
        gSupportedCount.store(count, std::memory_order_relaxed);
    }
    return BatchPathList{kPaths, count};
}

const BatchPath& preferredBatchPath() {
    const BatchPathList paths = supportedBatchPaths();
    return paths.first[paths.count - 1];
}

}  // namespace filmtrans
