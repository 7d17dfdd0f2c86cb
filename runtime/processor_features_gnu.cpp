// Processor detection with the CPUID and XGETBV instructions, for g++ and
// clang (either command line).

#include <cpuid.h>

#include <cstdint>

#include "runtime/processor_features.h"

namespace processor_features {

// CPUID leaf 1 reports the AVX instructions and whether the operating system
// has enabled XGETBV (OSXSAVE). The instructions are usable only if the
// operating system also saves the upper halves of the YMM registers on a
// context switch, which XCR0 bits 1 (SSE state) and 2 (AVX state) tell.
bool runsAvx() {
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

bool runsAvx2Fma() {
    if (!runsAvx()) {
        return false;
    }
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    constexpr unsigned int kFma = 1U << 12;
    if ((ecx & kFma) == 0) {
        return false;
    }
    // Leaf 7 exists only where the highest leaf is at least 7.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned int kAvx2 = 1U << 5;
    return (ebx & kAvx2) != 0;
}

}  // namespace processor_features
