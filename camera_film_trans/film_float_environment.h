#pragma once

#include <cfenv>

namespace filmtrans {

// The floating-point environment in which a setup is formed: round to
// nearest, subnormal results kept and subnormal operands read as they are,
// every exception masked. The thread's own environment is saved when the
// object is made and put back, exception flags included, when it goes, so
// that a setup (the sine and cosine of the rotation and every quantity formed
// from the parameters) has the same bits whichever thread forms it and
// whatever rounding direction or flush setting that thread has chosen.
//
// Making and ending one costs a few tens of nanoseconds: it is for the
// forming of a setup, once per parameter change or frame, never per point.
//
// The compiler does not know that the environment changes here. So that it
// cannot move a step of the forming out of the span, the forming reads its
// inputs from the memory `forming` points to, after this object is made,
// and writes its results there before it ends: both the constructor and the
// destructor may, for all the compiler knows, read and write that memory.
class DefaultFloatEnvironment {
public:
    explicit DefaultFloatEnvironment(void* forming);
    ~DefaultFloatEnvironment();
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment(DefaultFloatEnvironment&&) = delete;
    DefaultFloatEnvironment& operator=(DefaultFloatEnvironment&&) = delete;

private:
    void* forming_;
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    unsigned saved_;  // MXCSR, which alone controls the double arithmetic
#else
    std::fenv_t saved_;
#endif
};

}  // namespace filmtrans
