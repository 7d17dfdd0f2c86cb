#pragma once

// The floor of the batch form's cost: exactly as many independent double
// divisions per point as the batch form performs (seven with the rotation,
// six without), over the same point arrays and in a given vector width, and
// nothing else. Bit-exact results forbid turning a division into a
// multiplication, so no implementation of the batch form can beat the
// divider's throughput on these divisions.

#include <cstdint>

namespace filmbench {

// The divisions of one point take as dividends the point's x and y in turn
// and as divisors divisors[0] to divisors[divisions - 1]; their quotients
// are kept in registers and then dropped, so that nothing but the loads of
// the points and the divisions is left. A `count` that is not a multiple of
// the width is rounded up to one, as no path divides fewer lanes than its
// width: the arrays hold that many entries. `divisions` is 6 or 7.
void divisionFloorScalar(const double* xs, const double* ys, std::uint32_t count,
                         const double* divisors, int divisions);
void divisionFloorSse2(const double* xs, const double* ys, std::uint32_t count,
                       const double* divisors, int divisions);
// Needs a processor that runs AVX.
void divisionFloorAvx(const double* xs, const double* ys, std::uint32_t count,
                      const double* divisors, int divisions);

}  // namespace filmbench
