#include "tools/zolmi-host/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zhost {

std::optional<double> parseDouble(std::string_view token, std::string& why) {
    if (token.empty()) {
        why = "empty";
        return std::nullopt;
    }
    // strtod rather than from_chars: it reads C hex-floats with their "0x"
    // prefix, which is how pipelines write exact values.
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

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortestDecimal(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hexFloat(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

}  // namespace zhost
