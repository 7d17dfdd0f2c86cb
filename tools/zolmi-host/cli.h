#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zhost {

// What an option's value is: it decides how the value is checked when the
// command line is read and how a shell completes it.
enum class ValueKind {
    None,        // a flag
    Text,        // any text
    Path,        // a file or folder name
    Count,       // a whole number in [min, max]
    Choice,      // one of `choices`
    Assignment,  // NAME=VALUE
};

// One option a command accepts: everything the parser, the command's --help,
// the manual page and the shell completion know of it. Tables of these are
// written with the constexpr makers below, e.g.
//     countOption("--width", "W", 1, INT32_MAX, "image width in pixels").withDefault("640")
struct OptionDecl {
    const char* name;       // with its dashes: "--width", "-o"
    const char* alias;      // a second spelling ("-q" for "--quiet"), or null
    const char* valueName;  // null for a flag; "W" for "--width W"
    ValueKind kind;
    bool repeatable;   // may be given more than once (--set)
    std::int32_t min;  // a Count's range: [min, max]
    std::int32_t max;
    const char* choices;       // a Choice's values, '|' between them: "text|json"
    const char* noun;          // what a Choice's value is, for refusals: "a format"
    const char* defaultValue;  // the value an absent option stands for, or null
    const char* help;          // one sentence, unwrapped; the default is added to it

    constexpr OptionDecl repeated() const {
        OptionDecl o = *this;
        o.repeatable = true;
        return o;
    }
    constexpr OptionDecl withDefault(const char* value) const {
        OptionDecl o = *this;
        o.defaultValue = value;
        return o;
    }
    constexpr OptionDecl withAlias(const char* spelling) const {
        OptionDecl o = *this;
        o.alias = spelling;
        return o;
    }
};

constexpr OptionDecl makeOption(const char* name, const char* valueName, ValueKind kind,
                                const char* help) {
    OptionDecl option{};
    option.name = name;
    option.valueName = valueName;
    option.kind = kind;
    option.help = help;
    return option;
}
constexpr OptionDecl flagOption(const char* name, const char* help) {
    return makeOption(name, nullptr, ValueKind::None, help);
}
constexpr OptionDecl textOption(const char* name, const char* valueName, const char* help) {
    return makeOption(name, valueName, ValueKind::Text, help);
}
constexpr OptionDecl pathOption(const char* name, const char* valueName, const char* help) {
    return makeOption(name, valueName, ValueKind::Path, help);
}
constexpr OptionDecl countOption(const char* name, const char* valueName, std::int32_t min,
                                 std::int32_t max, const char* help) {
    OptionDecl option = makeOption(name, valueName, ValueKind::Count, help);
    option.min = min;
    option.max = max;
    return option;
}
constexpr OptionDecl choiceOption(const char* name, const char* valueName, const char* choices,
                                  const char* noun, const char* help) {
    OptionDecl option = makeOption(name, valueName, ValueKind::Choice, help);
    option.choices = choices;
    option.noun = noun;
    return option;
}
constexpr OptionDecl assignmentOption(const char* name, const char* valueName, const char* help) {
    return makeOption(name, valueName, ValueKind::Assignment, help);
}

// The options several commands share, declared once.
inline constexpr OptionDecl kPluginOption =
    pathOption("--plugin", "PATH",
               "the plug-in library (default: ZOLMI_PLUGIN_PATH, else the plug-in beside "
               "zolmi-host)");
inline constexpr OptionDecl kSetOption =
    assignmentOption("--set", "NAME=VALUE", "set a plug-in parameter, as the renderer does")
        .repeated();
// The frame the renderer asks for (stmap bounds it further, by what a plate
// may be).
inline constexpr OptionDecl kWidthOption =
    countOption("--width", "W", 1, INT32_MAX, "output image width in pixels").withDefault("640");
inline constexpr OptionDecl kHeightOption =
    countOption("--height", "H", 1, INT32_MAX, "output image height in pixels").withDefault("480");

// One command of the tool, and everything its --help, the manual page and the
// completion say of it. `run` gets the arguments after the command word and
// returns the exit code; it raises a ToolError for refused input.
struct CommandDecl {
    const char* name;
    const char* summary;      // one line, for the tool's --help
    const char* description;  // what it does: paragraphs, lines as printed, before the options
    const OptionDecl* options;
    std::size_t optionCount;
    const char* operands;   // what follows the options in the usage ("[FILE...]"), or null
    const char* moreUsage;  // a second form of the command, after its name, or null
    const char* notes;      // paragraphs after the options, or null
    const char* examples;   // command lines, one a line
    bool takesOperands;     // arguments that are not options are operands, not mistakes
    int (*run)(const std::vector<std::string>& args);

    const OptionDecl* begin() const { return options; }
    const OptionDecl* end() const { return options + optionCount; }
};

// The options of one command line, in the order given.
class ParsedOptions {
public:
    ParsedOptions() = default;
    ParsedOptions(const OptionDecl* declared, std::size_t count)
        : declared_(declared), declaredCount_(count) {}

    bool has(const char* name) const;
    // The value of a non-repeatable option; when absent, `fallback` if it is
    // not empty, else the declared default, else "".
    std::string value(const char* name, const std::string& fallback = {}) const;
    // The value of a count option as a number in its declared range: the one
    // given, else `fallback` (when not empty), else the declared default.
    std::int32_t count(const char* name, const std::string& fallback = {}) const;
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
    const OptionDecl* declared_ = nullptr;
    std::size_t declaredCount_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::string> operands_;
};

// Reads `args` against `declared`. Accepts "--name VALUE" and "--name=VALUE",
// and an alias for its option. Checks every value by its kind: a count in its
// range, a choice among its choices, NAME=VALUE with its '='. Refuses, with a
// ToolError naming the command: an unknown option (with the closest known
// one, or the commands that take it), a missing value (an option where its
// value should be is not taken as the value), a flag given a value, a
// non-repeatable option given twice and, unless `takesOperands`, any argument
// that is not an option. With `takesOperands`, such arguments ("-" included)
// are kept in order as operands.
ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl* declared,
                           std::size_t declaredCount, const std::string& command,
                           bool takesOperands = false);
template <std::size_t N>
ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl (&declared)[N],
                           const std::string& command, bool takesOperands = false) {
    return parseOptions(args, declared, N, command, takesOperands);
}
ParsedOptions parseOptions(const std::vector<std::string>& args, const CommandDecl& command);

// Reads the value of a count option ("--width 640") as an integer in
// [min, max], or raises a ToolError that names the option, the text given and
// the range expected.
std::int32_t parseCountOption(const std::string& option, const std::string& text, std::int32_t min,
                              std::int32_t max);

// Every command, in the order --help lists them.
const std::vector<const CommandDecl*>& commands();

// The command named `name`, or null.
const CommandDecl* findCommand(const std::string& name);

// Whether `arg` is an option that may come before the command word
// (--plugin, --quiet, --verbose); the command gets it as its own.
bool isLeadingOption(const std::string& arg);

// The command's --help: usage, description, options, notes and examples.
std::string commandHelp(const CommandDecl& command);

// The tool's --help: usage, the commands with their summaries, and how the
// plug-in is found.
std::string toolHelp();

// Every command and option as one JSON object, for the tools that write the
// manual page and the shell completion ("zolmi-host help --format json").
std::string helpJson();

// A one-line "unknown command" refusal, with the closest command when there
// is one.
[[noreturn]] void refuseUnknownCommand(const std::string& word);

}  // namespace zhost
