#pragma once

#include <stdexcept>
#include <string>

namespace zhost {

// A problem with what the user asked for or gave the tool (an option, an
// input line, a plug-in file). The text is one line that names the problem
// and what was expected; main prints it and exits with kExitBadInput.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// Exit codes: validate uses kExitChecksFailed when a check fails; every
// refused input or failed load ends with kExitBadInput.
inline constexpr int kExitOk = 0;
inline constexpr int kExitChecksFailed = 1;
inline constexpr int kExitBadInput = 2;

}  // namespace zhost
