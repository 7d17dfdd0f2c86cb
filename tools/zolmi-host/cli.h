#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zhost {

// One option a command accepts.
struct OptionDecl {
    const char* name;       // with its dashes: "--width", "-o"
    const char* valueName;  // null for a flag; "W" for "--width W"
    bool repeatable;        // may be given more than once (--set)
};

// The options of one command line, in the order given.
class ParsedOptions {
public:
    bool has(const char* name) const;
    // The value of a non-repeatable option, or `fallback` when absent.
    std::string value(const char* name, const std::string& fallback = {}) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(const char* name) const;
    // The arguments that are not options ("FILE", "-"), in order; empty
    // unless the command takes operands.
    const std::vector<std::string>& operands() const { return operands_; }

    void add(std::string name, std::string value);
    void addOperand(std::string operand) { operands_.push_back(std::move(operand)); }

private:
    struct Entry {
        std::string name;
        std::string value;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> operands_;
};

// Reads `args` against `declared`. Accepts "--name VALUE" and "--name=VALUE".
// Refuses, with a ToolError naming the command: an unknown option (listing
// the known ones), a missing value, a flag given a value, a non-repeatable
// option given twice and, unless `takesOperands`, any argument that is not an
// option. With `takesOperands`, such arguments ("-" included) are kept in
// order as operands.
ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl* declared,
                           std::size_t declaredCount, const std::string& command,
                           bool takesOperands = false);
template <std::size_t N>
ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl (&declared)[N],
                           const std::string& command, bool takesOperands = false) {
    return parseOptions(args, declared, N, command, takesOperands);
}

// Reads the value of a count option ("--width 640") as an integer in
// [min, max], or raises a ToolError that names the option, the text given and
// the range expected.
std::int32_t parseCountOption(const std::string& option, const std::string& text, std::int32_t min,
                              std::int32_t max);

}  // namespace zhost
