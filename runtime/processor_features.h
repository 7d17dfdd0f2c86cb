#pragma once

// What the processor and the operating system offer, as far as the library
// picks code paths by it. One implementation per compiler family, since the
// instructions are reached through the compiler's own intrinsics:
// processor_features_gnu.cpp (g++, clang++, clang-cl) and
// processor_features_msvc.cpp (cl).
namespace processor_features {

// True when the processor has the AVX instructions and the operating system
// saves the upper halves of the YMM registers on a context switch.
bool runsAvx();

// True when runsAvx() holds and the processor also has the AVX2 integer
// instructions and the fused multiply-adds of FMA3 (CPUID leaf 1 ECX bit 12,
// leaf 7 EBX bit 5). Some processors have FMA3 without AVX2, and every one
// of them is left to runsAvx() alone.
bool runsAvx2Fma();

}  // namespace processor_features
