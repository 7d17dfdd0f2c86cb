/*
 * Makes text fit for a one-line message: the input is cut to a byte limit, then its control bytes
 * are escaped, and short echoes and whole lines share that path.
 */
#include "tools/zolmi-host/tool_error.h"

#include <cstdio>

namespace zhost {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string echoed(std::string_view text, std::size_t limit) {
    std::string out;
    // The limit counts input bytes, so escaping can lengthen the result: one line feed becomes the
    // four characters \x0A.
    appendEscaped(out, text.substr(0, limit));
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

std::string messageLine(std::string_view text) {
    constexpr std::size_t kMessageLimit = 600;
    return echoed(text, kMessageLimit);
}

}  // namespace zhost
