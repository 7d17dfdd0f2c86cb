/*
 * Builds typed parameters, either directly from a value or from a text such as "0.5". fromText
 * checks the name, parses the text by kind and stores the result in `out` through makeFloat or
 * makeBool; on failure it leaves `out` untouched and writes a one-line message into the caller's
 * buffer. The make functions report nothing: an unusable name gives a parameter with an empty
 * name.
 */
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_api/zolmi_parameters.h"

namespace ZUtils {

namespace {

constexpr const char* kExpectedNumber = "expected a decimal or hex-float number";
constexpr const char* kExpectedBool = "expected true, false, 1 or 0";

// A text as it appears in a message: in single quotes, with control
// characters written as \xNN so that the message stays on one line.
std::string quoted(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, because a plain char may be negative, and bytes from 0x80 up, as in UTF-8,
        // would then count as control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            // Room for a backslash, an x, two digits and the zero: a tab becomes \x09.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    return out;
}

void writeMessage(char* error, std::size_t errorSize, const std::string& message) {
    if (error == nullptr || errorSize == 0) {
        return;
    }
    // Cuts a long message to leave room for the zero: with errorSize 8, a message of 20 characters
    // gives 7 characters and a zero at index 7.
    const std::size_t length = message.size() < errorSize ? message.size() : errorSize - 1;
    std::memcpy(error, message.data(), length);
    error[length] = '\0';
}

// Why `name` cannot name a parameter, or an empty text when it can.
std::string nameProblem(const char* name) {
    if (name == nullptr || *name == '\0') {
        return "missing parameter name";
    }
    if (std::strlen(name) > ZolmiPluginParameter::kMaxNameLength) {
        return "parameter name " + quoted(name) + " is too long (expected at most " +
               std::to_string(ZolmiPluginParameter::kMaxNameLength) + " characters)";
    }
    return {};
}

// Copies a usable name into `dest` (kMaxNameLength + 1 bytes); leaves the
// empty name there otherwise.
void copyName(char* dest, const char* name) {
    // The early returns write nothing, so the empty name promised above relies on the constructor
    // having zeroed name_.
    if (name == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(name);
    if (length > ZolmiPluginParameter::kMaxNameLength) {
        return;
    }
    std::memcpy(dest, name, length + 1);
}

// strtof skips leading whitespace on its own, so the first character is
// checked here: a value is the number alone, without surrounding space.
bool parseFloat(const char* text, float& value, bool& outOfRange) {
    outOfRange = false;
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text)) != 0) {
        return false;
    }
    char* end = nullptr;
    // strtof never clears errno, so an ERANGE left by an earlier call would otherwise look like
    // this one's.
    errno = 0;
    const float parsed = std::strtof(text, &end);
    // The whole text must be consumed: "1.5x" and "1.5 " stop early and are refused.
    if (end == text || *end != '\0') {
        return false;
    }
    // ERANGE also reports underflow, whose result is the nearest float and
    // is kept; only an overflow to infinity is refused. A spelled-out "inf"
    // sets no ERANGE and is accepted.
    if (errno == ERANGE && std::isinf(parsed)) {
        // For example, "1e39" ends here, while "1e-50" passes as zero.
        outOfRange = true;
        return false;
    }
    value = parsed;
    return true;
}

// The match is exact and case-sensitive, so "True", "01" and " 1" are refused. `text` must not be
// null; fromText checks that before calling.
bool parseBool(const char* text, bool& value) {
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
        value = true;
        return true;
    }
    if (std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0) {
        value = false;
        return true;
    }
    return false;
}

}  // namespace

ZolmiPluginParameter::ZolmiPluginParameter()
    : name_{}, kind_(ZolmiParameterKind::Float), floatValue_(0.0F), boolValue_(false) {}

ZolmiPluginParameter ZolmiPluginParameter::makeFloat(const char* name, float value) {
    ZolmiPluginParameter parameter;
    copyName(parameter.name_, name);
    parameter.kind_ = ZolmiParameterKind::Float;
    parameter.floatValue_ = value;
    return parameter;
}

ZolmiPluginParameter ZolmiPluginParameter::makeBool(const char* name, bool value) {
    ZolmiPluginParameter parameter;
    copyName(parameter.name_, name);
    parameter.kind_ = ZolmiParameterKind::Bool;
    parameter.boolValue_ = value;
    return parameter;
}

bool ZolmiPluginParameter::fromText(const char* name, ZolmiParameterKind kind, const char* text,
                                    ZolmiPluginParameter& out, char* error, std::size_t errorSize) {
    const std::string problem = nameProblem(name);
    if (!problem.empty()) {
        writeMessage(error, errorSize, problem);
        return false;
    }
    // Built after the name check, because quoted would read through a null name.
    const std::string forParameter = " for parameter " + quoted(name);
    switch (kind) {
        case ZolmiParameterKind::Float: {
            // Null is reported as missing; an empty text goes on to parseFloat and is reported as
            // malformed.
            if (text == nullptr) {
                writeMessage(error, errorSize,
                             "missing number" + forParameter + " (" + kExpectedNumber + ")");
                return false;
            }
            float value = 0.0F;
            bool outOfRange = false;
            if (!parseFloat(text, value, outOfRange)) {
                // outOfRange tells a well-formed number that is too large, such as "1e39", from a
                // text that is no number, such as "abc".
                writeMessage(error, errorSize,
                             outOfRange ? "number " + quoted(text) + forParameter +
                                              " is out of range (expected a magnitude of at "
                                              "most 3.40282347e+38)"
                                        : "malformed number " + quoted(text) + forParameter + " (" +
                                              kExpectedNumber + ")");
                return false;
            }
            out = makeFloat(name, value);
            return true;
        }
        case ZolmiParameterKind::Bool: {
            if (text == nullptr) {
                writeMessage(error, errorSize,
                             "missing boolean" + forParameter + " (" + kExpectedBool + ")");
                return false;
            }
            bool value = false;
            if (!parseBool(text, value)) {
                writeMessage(error, errorSize,
                             "malformed boolean " + quoted(text) + forParameter + " (" +
                                 kExpectedBool + ")");
                return false;
            }
            out = makeBool(name, value);
            return true;
        }
    }
    // Reached when `kind` holds a value outside the enumeration, such as one cast from an integer,
    // as both cases above return.
    writeMessage(error, errorSize,
                 "unknown kind " + std::to_string(static_cast<std::int32_t>(kind)) + forParameter +
                     " (expected Float or Bool)");
    return false;
}

// Points into this object, so it is valid no longer than the object itself.
const char* ZolmiPluginParameter::name() const {
    return name_;
}

ZolmiParameterKind ZolmiPluginParameter::kind() const {
    return kind_;
}

// Does not check the kind: a parameter from makeBool answers 0.0 here, and one from makeFloat
// answers false from boolValue.
float ZolmiPluginParameter::floatValue() const {
    return floatValue_;
}

bool ZolmiPluginParameter::boolValue() const {
    return boolValue_;
}

}  // namespace ZUtils
