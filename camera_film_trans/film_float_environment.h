#pragma once

#include <cfenv>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define FILMTRANS_MXCSR 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace filmtrans {

// The floating-point environment in which a setup is formed: round to
// nearest, subnormal results kept and subnormal operands read as they are,
// every exception masked. Where the thread's own environment differs, it is
// saved when the object is made and put back, exception flags included, when
// it goes, so that a setup (the sine and cosine of the rotation and every
// quantity formed from the parameters) has the same bits whichever thread
// forms it and whatever rounding direction or flush setting that thread has
// chosen. In the default environment already, as most threads are, MXCSR is
// only read, and the forming's exception flags stay raised as any other
// arithmetic's would.
//
// It is for the forming of a setup, once per parameter change or frame,
// never per point (docs/performance.md gives what a guard per ray call would
// cost).
//
// The compiler does not know that the environment changes here. So that it
// cannot move a step of the forming out of the span, the forming reads its
// inputs from the memory `forming` points to, after this object is made,
// and writes its results there before it ends: both the constructor and the
// destructor may, for all the compiler knows, read and write all memory.
class DefaultFloatEnvironment {
public:
    explicit DefaultFloatEnvironment(void* forming) : forming_(forming) {
#if defined(FILMTRANS_MXCSR)
        saved_ = _mm_getcsr();
        changed_ = (saved_ & kControlBits) != kDefaultCsr;
        if (changed_) {
            _mm_setcsr(kDefaultCsr);
        }
#else
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
        changed_ = true;
#endif
        touches(forming_);
    }
    ~DefaultFloatEnvironment() {
        touches(forming_);
        if (changed_) {
#if defined(FILMTRANS_MXCSR)
            _mm_setcsr(saved_);
#else
            std::fesetenv(&saved_);
#endif
        }
    }
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment(DefaultFloatEnvironment&&) = delete;
    DefaultFloatEnvironment& operator=(DefaultFloatEnvironment&&) = delete;

private:
#if defined(FILMTRANS_MXCSR)
    // Rounding to nearest, no flush to zero, no denormals-are-zero, the six
    // exceptions masked, no flag raised. The library's double arithmetic is
    // SSE2 arithmetic (no x87), which MXCSR alone controls.
    static constexpr unsigned kDefaultCsr = 0x1F80U;
    // Everything but the exception flags.
    static constexpr unsigned kControlBits = 0xFFC0U;
#endif

    // Tells the compiler that the memory at `p`, and all memory, may be
    // read and written here, so that no load of the forming's inputs moves
    // before this point and no store of its results after it.
    static void touches(void* p) {
#if defined(_MSC_VER) && !defined(__clang__)
        static_cast<void>(p);
        _ReadWriteBarrier();
#else
        asm volatile("" : : "r"(p) : "memory");
#endif
    }

    void* forming_;
#if defined(FILMTRANS_MXCSR)
    unsigned saved_;  // MXCSR
#else
    std::fenv_t saved_;
#endif
    bool changed_;  // the environment was not the default one
};

}  // namespace filmtrans
