#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zhost {

// Reads a whole token as a double: decimal or C hex-float ("0x1.8p+1"),
// "inf" and "nan" included. Fails on trailing characters, an empty token and
// on overflow; `why` then says which.
std::optional<double> parseDouble(std::string_view token, std::string& why);

// Reads a whole token as a signed integer in decimal. Fails on anything else,
// including a value outside the 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view token);

// The shortest decimal text that reads back as the same double.
std::string shortestDecimal(double value);
// The shortest decimal text that reads back as the same float.
std::string shortestDecimal(float value);
// C hex-float text ("%a"), exact by construction.
std::string hexFloat(double value);

// The buffer forms of shortestDecimal and hexFloat for streaming output:
// write the same text at `out`, which has room for kMaxNumberText bytes, and
// answer the end of what was written.
inline constexpr std::size_t kMaxNumberText = 32;
char* writeShortestDecimal(char* out, double value);
char* writeHexFloat(char* out, double value);

}  // namespace zhost
