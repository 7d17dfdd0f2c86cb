#include "camera_film_trans/film_float_environment.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define FILMTRANS_MXCSR 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace filmtrans {
namespace {

#if defined(FILMTRANS_MXCSR)
// Rounding to nearest, no flush to zero, no denormals-are-zero, the six
// exceptions masked, no flag raised. The library's double arithmetic is SSE2
// arithmetic (no x87), which MXCSR alone controls.
constexpr unsigned kDefaultCsr = 0x1F80U;
#endif

// Tells the compiler that the memory at `p`, and all memory, may be read and
// written here, so that no load of the forming's inputs moves before this
// point and no store of its results after it (inlined or not).
inline void touches(void* p) {
#if defined(_MSC_VER) && !defined(__clang__)
    static_cast<void>(p);
    _ReadWriteBarrier();
#else
    asm volatile("" : : "r"(p) : "memory");
#endif
}

}  // namespace

DefaultFloatEnvironment::DefaultFloatEnvironment(void* forming) : forming_(forming), saved_() {
#if defined(FILMTRANS_MXCSR)
    saved_ = _mm_getcsr();
    _mm_setcsr(kDefaultCsr);
#else
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
#endif
    touches(forming_);
}

DefaultFloatEnvironment::~DefaultFloatEnvironment() {
    touches(forming_);
#if defined(FILMTRANS_MXCSR)
    _mm_setcsr(saved_);
#else
    std::fesetenv(&saved_);
#endif
}

}  // namespace filmtrans
