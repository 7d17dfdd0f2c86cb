#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zhost {

// A problem with what the user asked for or gave the tool (an option, an
// input line, a plug-in file). The text is one line that names the problem
// and what was expected; main prints it and exits with kExitBadInput.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// A text the user gave, as an error message shows it: at most `limit` bytes
// of it, then "..." when there was more; control bytes (a NUL, an escape
// sequence's ESC, a line break) and bytes that are not UTF-8 written as \xNN
// (hostkit::escapedText), so that the message stays one line and a terminal
// shows it as it is.
std::string echoed(std::string_view text, std::size_t limit = 40);

// The whole line main prints for an error: control bytes escaped as by
// echoed(), and cut after some 1500 bytes whatever a plug-in or the host put
// in it.
std::string messageLine(std::string_view text);

// Exit codes: validate uses kExitChecksFailed when a check fails; every
// refused input or failed load ends with kExitBadInput.
inline constexpr int kExitOk = 0;
inline constexpr int kExitChecksFailed = 1;
inline constexpr int kExitBadInput = 2;

}  // namespace zhost
