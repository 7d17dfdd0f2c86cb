/*
 * Turns a command's argument words into options checked against its declaration table, and refuses
 * bad input with a ToolError that suggests a repair where it can. parseOptions() walks the words
 * once: findDecl() resolves an option, checkValue() tests its value by kind, and the accepted text
 * is stored under the declared name. ParsedOptions then answers lookups from those entries and
 * falls back on the table for defaults. Values stay text, so count() parses again when asked.
 */
#include "tools/zolmi-host/cli.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host_kit/plain_text.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// Matches the declared name or the alias. Callers go on with the name in the result, so an alias
// and its long form count as one option; null means not declared.
const OptionDecl* findDecl(const OptionDecl* declared, std::size_t count, const std::string& name) {
    const OptionDecl* end = declared + count;
    const OptionDecl* found = std::find_if(declared, end, [&](const OptionDecl& d) {
        return name == d.name || (d.alias != nullptr && name == d.alias);
    });
    return found == end ? nullptr : found;
}

std::vector<std::string> choicesOf(const OptionDecl& option) {
    std::vector<std::string> choices;
    const std::string text = option.choices != nullptr ? option.choices : "";
    // For "a|b" the turns start at 0 and 2, and a start of 4 is past the size of 3 and ends the
    // loop. A start equal to the size still counts, so null choices give one empty choice, not an
    // empty list.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t bar = std::min(text.find('|', start), text.size());
        choices.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return choices;
}

// "a, b or c"
std::string listed(const std::vector<std::string>& items, const char* lastJoin) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last separator is chosen before the comma, so two items read "a or b" with no comma,
        // and one item stands alone.
        text += (i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ") + items[i];
    }
    return text;
}

std::string knownOptions(const OptionDecl* declared, std::size_t count) {
    std::vector<std::string> names;
    for (const OptionDecl* option = declared; option != declared + count; ++option) {
        names.emplace_back(option->name);
    }
    return listed(names, ", ");
}

// An argument that reads as an option rather than a value: "--name" or a
// dash and a letter ("-o"). "-", "-3" and "-.5" read as values.
bool looksLikeOption(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    if (arg[1] == '-') {
        return arg.size() > 2;
    }
    // isalpha() is undefined for a negative char, which a byte of UTF-8 text can be, hence the
    // cast.
    return std::isalpha(static_cast<unsigned char>(arg[1])) != 0;
}

// Goes from the most specific message to the least: a near spelling among this command's names and
// aliases, then the other commands that take exactly this option, then the list of known names.
[[noreturn]] void refuseUnknownOption(const std::string& name, const OptionDecl* declared,
                                      std::size_t count, const std::string& command) {
    std::vector<std::string> known;
    for (const OptionDecl* option = declared; option != declared + count; ++option) {
        known.emplace_back(option->name);
        if (option->alias != nullptr) {
            known.emplace_back(option->alias);
        }
    }
    const std::string closest = hostkit::closestName(name, known);
    if (!closest.empty()) {
        throw ToolError("unknown option '" + echoed(name) + "' for '" + command +
                        "'; did you mean '" + closest + "'?");
    }
    // An option of another command, given to one it means nothing to.
    std::vector<std::string> takers;
    for (const CommandDecl* other : commands()) {
        if (other->name != command &&
            findDecl(other->options, other->optionCount, name) != nullptr) {
            takers.emplace_back(other->name);
        }
    }
    if (!takers.empty()) {
        throw ToolError("option '" + echoed(name) + "' does not apply to '" + command + "' (" +
                        listed(takers, " and ") + (takers.size() == 1 ? " takes" : " take") +
                        " it)");
    }
    throw ToolError("unknown option '" + echoed(name) + "' for '" + command +
                    "' (known: " + knownOptions(declared, count) + ")");
}

// Checks a value by its option's kind; raises a ToolError that names the
// option, the text and what was expected. `next` is the argument after the
// value, when the value was its own argument.
void checkValue(const OptionDecl& option, const std::string& value, const std::string* next) {
    switch (option.kind) {
        case ValueKind::Count:
            // Called for its errors alone; the number is dropped here, and ParsedOptions::count()
            // parses the text again.
            parseCountOption(option.name, value, option.min, option.max);
            break;
        case ValueKind::Choice: {
            const std::vector<std::string> choices = choicesOf(option);
            if (std::find(choices.begin(), choices.end(), value) == choices.end()) {
                const std::string closest = hostkit::closestName(value, choices);
                throw ToolError(std::string(option.name) + " '" + echoed(value) + "' is not " +
                                option.noun + " (expected " + listed(choices, " or ") + ")" +
                                (closest.empty() ? "" : "; did you mean '" + closest + "'?"));
            }
            break;
        }
        case ValueKind::Assignment: {
            // Only the first '=' is looked for, so "a=b=c" and "a=" both pass; what follows it is
            // not checked here.
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos) {
                // "--set rotation 0.5": the value went in a word of its own.
                const std::string hint = next != nullptr && !looksLikeOption(*next)
                                             ? "did you mean " + std::string(option.name) + " " +
                                                   echoed(value) + "=" + echoed(*next) + "?"
                                             : "e.g. " + std::string(option.name) + " rotation=0.5";
                throw ToolError("option '" + std::string(option.name) + "' needs " +
                                option.valueName + ", got '" + echoed(value) + "' (missing '='; " +
                                hint + ")");
            }
            if (equals == 0) {
                throw ToolError("option '" + std::string(option.name) + "' needs " +
                                option.valueName + ", got '" + echoed(value) +
                                "' (no name before '=')");
            }
            break;
        }
        // Nothing to test: parseOptions() has refused an empty value before this call.
        case ValueKind::None:
        case ValueKind::Text:
        case ValueKind::Path:
            break;
    }
}

}  // namespace

// Entries carry the declared name, so asking by an alias finds nothing.
bool ParsedOptions::has(const char* name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.name == name; });
}

// The order is the command line, a non-empty fallback, the declared default, then an empty text.
// For a repeated option this gives the first entry; values() gives them all.
std::string ParsedOptions::value(const char* name, const std::string& fallback) const {
    for (const Entry& e : entries_) {
        if (e.name == name) {
            return e.value;
        }
    }
    if (!fallback.empty()) {
        return fallback;
    }
    const OptionDecl* option = findDecl(declared_, declaredCount_, name);
    return option != nullptr && option->defaultValue != nullptr ? option->defaultValue : "";
}

// A fallback or default passes the same range check as typed text. With neither, an option that
// was not given raises an error, since an empty text is not a number; test has() first in that
// case.
std::int32_t ParsedOptions::count(const char* name, const std::string& fallback) const {
    const OptionDecl* option = findDecl(declared_, declaredCount_, name);
    if (option == nullptr || option->kind != ValueKind::Count) {
        throw ToolError(std::string("internal error: '") + name + "' is not a count option");
    }
    return parseCountOption(name, value(name, fallback), option->min, option->max);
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

ParsedOptions parseOptions(const std::vector<std::string>& args, const OptionDecl* declared,
                           std::size_t declaredCount, const std::string& command,
                           bool takesOperands) {
    ParsedOptions parsed(declared, declaredCount);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word count as operands, not as options.
        if (arg.size() < 2 || arg[0] != '-') {
            if (takesOperands) {
                parsed.addOperand(arg);
                continue;
            }
            throw ToolError("unexpected argument '" + echoed(arg) + "' for '" + command +
                            "' (options start with '-'; see 'zolmi-host help " + command + "')");
        }
        // Only a "--" word is split, at its first '=': "--set=a=b" gives the name "--set" and the
        // value "a=b". Otherwise `equals` is npos, and substr(0, npos) takes the whole word.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionDecl* option = findDecl(declared, declaredCount, name);
        if (option == nullptr) {
            refuseUnknownOption(name, declared, declaredCount, command);
        }
        // Tested by the declared name, so giving an option once by name and once by alias is
        // refused as well.
        if (!option->repeatable && parsed.has(option->name)) {
            throw ToolError("option '" + std::string(option->name) + "' given twice for '" +
                            command + "'");
        }
        // A null valueName marks a flag: its entry has an empty value, so has() is the way to read
        // it.
        if (option->valueName == nullptr) {
            if (equals != std::string::npos) {
                throw ToolError("option '" + name + "' takes no value, got '" + echoed(arg) + "'");
            }
            parsed.add(option->name, {});
            continue;
        }
        const std::string usage = name + " " + option->valueName;
        if (equals == std::string::npos && i + 1 >= args.size()) {
            throw ToolError("option '" + name + "' needs a value (" + usage + ")");
        }
        // Skipped for the '=' form, which is therefore the way to give a value that looks like an
        // option, as in "--name=-o".
        if (equals == std::string::npos && looksLikeOption(args[i + 1])) {
            // "--width -o out.png": the value was left out, and the next
            // option is not taken in its place.
            throw ToolError("option '" + name + "' needs a value (" + usage + "); '" +
                            echoed(args[i + 1]) + "' after it is an option, not its value");
        }
        std::string value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
        // An empty value is a mistake (an unset shell variable), never a
        // request for the default.
        if (value.empty()) {
            throw ToolError("option '" + name + "' was given an empty value (" + usage + ")");
        }
        // In both forms i now stands at the word that held the value, so i + 1 is the word after
        // it. The check has to come before the move, which gives `value` away.
        checkValue(*option, value, i + 1 < args.size() ? &args[i + 1] : nullptr);
        parsed.add(option->name, std::move(value));
    }
    // Tested after the loop so that the order of the two does not matter.
    if (parsed.has("--quiet") && parsed.has("--verbose")) {
        throw ToolError("--quiet and --verbose ask for opposite things; give one of them");
    }
    return parsed;
}

ParsedOptions parseOptions(const std::vector<std::string>& args, const CommandDecl& command) {
    return parseOptions(args, command.options, command.optionCount, command.name,
                        command.takesOperands);
}

std::int32_t parseCountOption(const std::string& option, const std::string& text, std::int32_t min,
                              std::int32_t max) {
    const std::string range =
        "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // One optional sign, then digits. Without the last test a lone "-" would pass, as all_of() is
    // true for an empty range. The empty() test comes first because text[0] is read next.
    const bool digitsOnly = !text.empty() &&
                            std::all_of(text.begin() + ((text[0] == '-' || text[0] == '+') ? 1 : 0),
                                        text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                            text.find_first_of("0123456789") != std::string::npos;
    if (!digitsOnly) {
        throw ToolError(option + " '" + echoed(text) + "' is not a whole number (" + range + ")");
    }
    const std::optional<std::int64_t> value = parseInteger(text);
    // The text is known to be digits by now, so an empty result is reported as out of range too;
    // it has to be tested before the optional is read.
    if (!value || *value < min || *value > max) {
        throw ToolError(option + " " + echoed(text) + " is out of range (" + range + ")");
    }
    // Loses nothing, as the value lies between two std::int32_t bounds.
    return static_cast<std::int32_t>(*value);
}

// Suggests one near command when closestName() finds one, and lists them all otherwise.
[[noreturn]] void refuseUnknownCommand(const std::string& word) {
    std::vector<std::string> names;
    for (const CommandDecl* c : commands()) {
        names.emplace_back(c->name);
    }
    const std::string closest = hostkit::closestName(word, names);
    throw ToolError("unknown command '" + echoed(word) + "'" +
                    (closest.empty() ? " (expected one of: " + listed(names, ", ") + ")"
                                     : "; did you mean '" + closest + "'?"));
}

}  // namespace zhost
