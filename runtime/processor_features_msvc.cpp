// Processor detection with the CPUID and XGETBV instructions, for
// Microsoft's compiler, which has no inline assembly on x64 and reaches them
// through its intrinsics. The tests are those of processor_features_gnu.cpp.

#include <immintrin.h>
#include <intrin.h>

#include "runtime/processor_features.h"

namespace processor_features {

bool runsAvx() {
    int registers[4] = {};  // eax, ebx, ecx, edx
    __cpuid(registers, 0);
    if (registers[0] < 1) {
        return false;
    }
    __cpuid(registers, 1);
    constexpr unsigned int kOsxsave = 1U << 27;
    constexpr unsigned int kAvx = 1U << 28;
    const auto ecx = static_cast<unsigned int>(registers[2]);
    if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
        return false;
    }
    constexpr unsigned long long kSseAndAvxState = 0x6;
    return (_xgetbv(0) & kSseAndAvxState) == kSseAndAvxState;
}

bool runsAvx2Fma() {
    if (!runsAvx()) {
        return false;
    }
    int registers[4] = {};  // eax, ebx, ecx, edx
    __cpuid(registers, 1);
    constexpr unsigned int kFma = 1U << 12;
    if ((static_cast<unsigned int>(registers[2]) & kFma) == 0) {
        return false;
    }
    __cpuid(registers, 0);
    if (registers[0] < 7) {
        return false;
    }
    __cpuidex(registers, 7, 0);
    constexpr unsigned int kAvx2 = 1U << 5;
    return (static_cast<unsigned int>(registers[1]) & kAvx2) != 0;
}

}  // namespace processor_features
