/*
 * Turns a command's arguments into name and value entries, checked against a table of declared
 * options. parseOptions reads from left to right and throws a ToolError at the first argument that
 * does not fit. The lookups then scan the entries by name. Values stay text until parseCountOption
 * converts one to an integer within given bounds.
 */
#include "tools/zolmi-host/cli.h"

#include <algorithm>

#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

bool ParsedOptions::has(const char* name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.name == name; });
}

// The first matching entry wins, so for a repeatable option this gives the earliest value;
// values() gives them all in the order they were added.
std::string ParsedOptions::value(const char* name, const std::string& fallback) const {
    for (const Entry& e : entries_) {
        if (e.name == name) {
            return e.value;
        }
    }
    return fallback;
}

std::vector<std::string> ParsedOptions::values(const char* name) const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) {
        if (e.name == name) {
            out.push_back(e.value);
        }
    }
    return out;
}

void ParsedOptions::add(std::string name, std::string value) {
    entries_.push_back({std::move(name), std::move(value)});
}

namespace {

std::string knownOptions(const OptionDecl* declared, std::size_t count) {
    std::string text;
    for (const OptionDecl* option = declared; option != declared + count; ++option) {
        if (!text.empty()) {
            text += ", ";
        }
        text += option->name;
    }
    return text;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl* declared,
                           std::size_t declaredCount, const std::string& command,
                           bool takesOperands) {
    const OptionDecl* const declaredEnd = declared + declaredCount;
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are too short to be options and count as operands.
        // Operands may stand between options.
        if (arg.size() < 2 || arg[0] != '-') {
            if (takesOperands) {
                parsed.addOperand(arg);
                continue;
            }
            throw ToolError("unexpected argument '" + echoed(arg) + "' for '" + command +
                            "' (options start with '-'; see 'zolmi-host " + command + " --help')");
        }
        // Only arguments starting with "--" split, and at the first '=': "--a=b=c" gives the name
        // "--a" and the value "b=c". Otherwise npos makes the substr below take the whole argument
        // as the name.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(declared, declaredEnd,
                                         [&](const OptionDecl& s) { return name == s.name; });
        if (option == declaredEnd) {
            throw ToolError("unknown option '" + echoed(name) + "' for '" + command +
                            "' (known: " + knownOptions(declared, declaredCount) + ")");
        }
        if (!option->repeatable && parsed.has(option->name)) {
            throw ToolError("option '" + name + "' given twice for '" + command + "'");
        }
        if (option->valueName == nullptr) {
            if (equals != std::string::npos) {
                throw ToolError("option '" + name + "' takes no value, got '" + echoed(arg) + "'");
            }
            // A flag is stored with an empty value, so has() is the way to test for it; value()
            // would return the empty text, not the fallback.
            parsed.add(name, {});
            continue;
        }
        if (equals == std::string::npos && i + 1 >= args.size()) {
            throw ToolError("option '" + name + "' needs a value (" + name + " " +
                            option->valueName + ")");
        }
        // Taking the next argument advances i, so the loop does not read it again as an option. It
        // may start with '-', which lets a negative number be a value.
        std::string value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
        // An empty value is a mistake (an unset shell variable), never a
        // request for the default.
        if (value.empty()) {
            throw ToolError("option '" + name + "' was given an empty value (" + name + " " +
                            option->valueName + ")");
        }
        parsed.add(name, std::move(value));
    }
    return parsed;
}

std::int32_t parseCountOption(const std::string& option, const std::string& text, std::int32_t min,
                              std::int32_t max) {
    const std::string range =
        "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // One leading sign is skipped before the digit check. The final search rejects a lone "-", for
    // which all_of sees an empty range and returns true.
    const bool digitsOnly = !text.empty() &&
                            std::all_of(text.begin() + ((text[0] == '-' || text[0] == '+') ? 1 : 0),
                                        text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                            text.find_first_of("0123456789") != std::string::npos;
    if (!digitsOnly) {
        throw ToolError(option + " '" + echoed(text) + "' is not a whole number (" + range + ")");
    }
    const std::optional<std::int64_t> value = parseInteger(text);
    // The text already has the form of a whole number, so a failed conversion is reported as out
    // of range. Both bounds are 32-bit, which makes the narrowing cast below lossless.
    if (!value || *value < min || *value > max) {
        throw ToolError(option + " " + echoed(text) + " is out of range (" + range + ")");
    }
    return static_cast<std::int32_t>(*value);
}

}  // namespace zhost
