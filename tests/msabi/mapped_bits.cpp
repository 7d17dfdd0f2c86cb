// Turns the output of `zolmi-host map --hex` (one "x y" line of C hex floats
// per point) into the bit patterns of the two doubles, "%016llx %016llx", the
// form in which the Microsoft-ABI host harness compares them. Hex floats read
// back exactly; NaNs, which the tool prints as nan or -nan, become the quiet
// NaN of their sign. Built and run on Linux by scripts/msabi-tests.
//
// usage: mapped_bits < MAPPED > BITS

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::uint64_t comparableBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if (std::isnan(value)) {
        bits = (bits & 0x8000000000000000ULL) | 0x7FF8000000000000ULL;
    }
    return bits;
}

}  // namespace

int main() {
    char line[256];
    unsigned long lineNumber = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        ++lineNumber;
        char* end = nullptr;
        const double x = std::strtod(line, &end);
        char* const afterX = end;
        const double y = std::strtod(afterX, &end);
        if (afterX == line || end == afterX) {
            std::fprintf(stderr, "mapped_bits: line %lu is not two numbers: %s", lineNumber, line);
            return 1;
        }
        std::printf("%016llx %016llx\n", static_cast<unsigned long long>(comparableBits(x)),
                    static_cast<unsigned long long>(comparableBits(y)));
    }
    return 0;
}
