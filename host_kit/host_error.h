#pragma once

#include <stdexcept>
#include <string>

namespace hostkit {

// What a host could not do with the plug-in library it was given: a file that
// is missing or no plug-in library, a library or class that answers nothing
// where an answer is needed. The text is one line that names the library or
// class and what was expected.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace hostkit
