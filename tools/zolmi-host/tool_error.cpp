#include "tools/zolmi-host/tool_error.h"

#include "host_kit/plain_text.h"

namespace zhost {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    out += hostkit::escapedText(text);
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
    // Room for the longest line of the tool's own: validate's list of known
    // checks.
    constexpr std::size_t kMessageLimit = 1500;
    return echoed(text, kMessageLimit);
}

}  // namespace zhost
