#include "film_sincos.h"

#include <cmath>

namespace filmtrans {

// Interim routine: the double-precision sine and cosine of the widened angle,
// rounded once to float. That agrees with the correctly rounded result far
// more often than the platform's sinf/cosf, but is not proven for every float.
SinCos sinCosRounded(float angle) {
    const double a = static_cast<double>(angle);
    return SinCos{static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))};
}

}  // namespace filmtrans
