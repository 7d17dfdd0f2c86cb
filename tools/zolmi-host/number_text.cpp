#include "tools/zolmi-host/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zhost {

namespace {

// The verdict of the C library's reader, which defines what the tool accepts
// (it reads C hex-floats with their "0x" prefix, as pipelines write exact
// values). Used for what the fast reader below does not take whole: a wrong
// token, an underflow, an overflow.
std::optional<double> parseDoubleWithStrtod(std::string_view token, std::string& why) {
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') {
        why = "not a number";
        return std::nullopt;
    }
    // ERANGE also flags results that underflow to a subnormal or zero; those
    // are still the nearest double and are kept. Only overflow is refused.
    if (errno == ERANGE && std::isinf(value)) {
        why = "too large for a double";
        return std::nullopt;
    }
    return value;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// libstdc++'s hex reader takes an exponent with two signs ("p+-2"), which
// strtod refuses: a hex-float's exponent must be one sign at most, then
// decimal digits.
bool hasPlainExponent(const char* first, const char* last) {
    const char* p = first;
    while (p != last && *p != 'p' && *p != 'P') {
        ++p;
    }
    if (p == last) {
        return true;
    }
    ++p;
    if (p != last && (*p == '+' || *p == '-')) {
        ++p;
    }
    if (p == last) {
        return false;
    }
    for (; p != last; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<double> parseDouble(std::string_view token, std::string& why) {
    if (token.empty()) {
        why = "empty";
        return std::nullopt;
    }
    // from_chars is several times faster than strtod and as exact, but takes
    // neither a leading '+' nor the "0x" of a hex-float: the sign and the
    // prefix are taken off here and the sign put back after. A sign after
    // either is left to strtod, which refuses it, as it refuses anything
    // from_chars does not read whole; so the accepted text stays strtod's.
    const char* first = token.data();
    const char* const last = token.data() + token.size();
    const bool negative = *first == '-';
    if (*first == '+' || *first == '-') {
        ++first;
    }
    std::chars_format format = std::chars_format::general;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
        (isHexDigit(first[2]) || first[2] == '.')) {
        first += 2;
        format = std::chars_format::hex;
    }
    if (first != last && *first != '+' && *first != '-' &&
        (format != std::chars_format::hex || hasPlainExponent(first, last))) {
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(first, last, value, format);
        if (ec == std::errc{} && ptr == last) {
            return negative ? -value : value;
        }
    }
    return parseDoubleWithStrtod(token, why);
}

std::optional<std::int64_t> parseInteger(std::string_view token) {
    std::int64_t value = 0;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // from_chars takes no leading '+'; people write one now and then.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc{} || ptr != last) {
        return std::nullopt;
    }
    return value;
}

char* writeShortestDecimal(char* out, double value) {
    return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

// "%a" of glibc, which today's output follows: "0x" then the digits to_chars
// writes, and the sign before the prefix; "inf", "-inf", "nan", "-nan" as
// to_chars writes them. Writing it here gives the same text on every
// platform, whatever its printf makes of "%a".
char* writeHexFloat(char* out, double value) {
    char* const end = out + kMaxNumberText;
    if (!std::isfinite(value)) {
        return std::to_chars(out, end, value, std::chars_format::hex).ptr;
    }
    if (std::signbit(value)) {
        *out++ = '-';
    }
    *out++ = '0';
    *out++ = 'x';
    return std::to_chars(out, end, std::fabs(value), std::chars_format::hex).ptr;
}

std::string shortestDecimal(double value) {
    char buffer[kMaxNumberText];
    return std::string(buffer, writeShortestDecimal(buffer, value));
}

std::string shortestDecimal(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hexFloat(double value) {
    char buffer[kMaxNumberText];
    return std::string(buffer, writeHexFloat(buffer, value));
}

}  // namespace zhost
