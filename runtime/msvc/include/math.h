#pragma once

// The C runtime's <math.h> with the functions that libc++'s <cmath> names and
// Wine's header leaves out: the long double forms, nexttowardf and erfc. In
// the Microsoft ABI long double is double, so each long double function is
// the double function under another name, as the runtime's own header makes
// them. This folder sits between libc++'s headers and the C runtime's in the
// search order, so libc++ finds these declarations where it looks for them.

#include_next <math.h>

#ifdef __cplusplus
extern "C" {
#endif

// The runtime has erfc and erfcf; Wine's header declares neither.
double __cdecl erfc(double x);
float __cdecl erfcf(float x);

#define ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(name)            \
    static inline long double name##l(long double x) { \
        return name((double)x);                        \
    }
#define ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(name)                           \
    static inline long double name##l(long double x, long double y) { \
        return name((double)x, (double)y);                            \
    }

ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(acos)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(acosh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(asin)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(asinh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(atan)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(atanh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(cbrt)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(ceil)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(cos)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(cosh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(erf)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(erfc)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(exp)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(exp2)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(expm1)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(fabs)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(floor)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(lgamma)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(log)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(log10)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(log1p)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(log2)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(logb)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(nearbyint)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(sin)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(sinh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(sqrt)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(tan)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(tanh)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_1(tgamma)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(atan2)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(fdim)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(fmax)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(fmin)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(fmod)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(hypot)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(nextafter)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(pow)
ZOLMI_LONG_DOUBLE_AS_DOUBLE_2(remainder)

#undef ZOLMI_LONG_DOUBLE_AS_DOUBLE_1
#undef ZOLMI_LONG_DOUBLE_AS_DOUBLE_2

static inline long double frexpl(long double x, int* exponent) {
    return frexp((double)x, exponent);
}
static inline int ilogbl(long double x) {
    return ilogb((double)x);
}
static inline long double ldexpl(long double x, int exponent) {
    return ldexp((double)x, exponent);
}
static inline long double modfl(long double x, long double* integral) {
    double whole = 0.0;
    const double fraction = modf((double)x, &whole);
    *integral = whole;
    return fraction;
}
static inline long double nexttowardl(long double x, long double y) {
    return nextafter((double)x, (double)y);
}
static inline long double remquol(long double x, long double y, int* quotient) {
    return remquo((double)x, (double)y, quotient);
}
static inline long double scalblnl(long double x, long n) {
    return scalbln((double)x, n);
}
static inline long double scalbnl(long double x, int n) {
    return scalbn((double)x, n);
}

// The float after `x` in the direction of `y`; `y` when they are equal.
static inline float nexttowardf(float x, long double y) {
    if (x != x || y != y) {
        return (float)(x + y);
    }
    if ((long double)x == y) {
        return (float)y;
    }
    return nextafterf(x, (long double)x < y ? __builtin_huge_valf() : -__builtin_huge_valf());
}

#ifdef __cplusplus
}
#endif
