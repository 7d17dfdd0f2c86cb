// The tool's help, written from the command and option tables: each
// command's --help, the tool's --help, and the same tables as JSON for the
// writer of the manual page and the shell completion.

#include <cstdio>
#include <string>
#include <vector>

#include "host_kit/platform.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"
#include "tools/zolmi-host/version.h"

namespace zhost {

// The order here is the order of the commands in the help and in the JSON. helpJson tells the
// first command by comparing with front(), so the first entry must not appear twice.
const std::vector<const CommandDecl*>& commands() {
    static const std::vector<const CommandDecl*> list = {
        &kInfoCommand,   &kValidateCommand, &kMapCommand,
        &kRenderCommand, &kStmapCommand,    &kMatrixCommand,
    };
    return list;
}

// The name has to match in full; an unknown one gives null.
const CommandDecl* findCommand(const std::string& name) {
    for (const CommandDecl* c : commands()) {
        if (name == c->name) {
            return c;
        }
    }
    return nullptr;
}

namespace {

// Lines of help are kept to this width, as a terminal shows them.
constexpr std::size_t kHelpWidth = 88;
// Option names up to this long share their line with the option's text.
constexpr std::size_t kOptionColumn = 22;

// The JSON takes this text too, so a default appears there twice: in the help text and in a field
// of its own.
std::string helpOf(const OptionDecl& option) {
    std::string help = option.help;
    if (option.repeatable) {
        help += " (repeatable)";
    }
    if (option.defaultValue != nullptr) {
        help += std::string(" (default ") + option.defaultValue + ")";
    }
    return help;
}

// "--format text|json": how the usage shows an option.
std::string usageTerm(const OptionDecl& option) {
    std::string term = option.name;
    if (option.valueName != nullptr) {
        term += " ";
        // A choice shows its list, such as "text|json", in place of the value's name, but still
        // needs a value name to get here.
        term += option.kind == ValueKind::Choice ? option.choices : option.valueName;
    }
    return "[" + term + "]" + (option.repeatable ? "..." : "");
}

// "-q, --quiet" or "--width W": how the list of options names one.
std::string listTerm(const OptionDecl& option) {
    std::string term = option.alias != nullptr ? std::string(option.alias) + ", " : "";
    term += option.name;
    if (option.valueName != nullptr) {
        term += std::string(" ") + option.valueName;
    }
    return term;
}

// `words`, filled into lines of at most kHelpWidth: the first after
// `first`, the others after `indent` spaces.
std::string filled(const std::vector<std::string>& words, const std::string& first,
                   std::size_t indent) {
    std::string out = first;
    std::size_t column = first.size();
    bool lineEmpty = true;
    for (const std::string& word : words) {
        // A word fits while the column, one space and the word come to 88 or less: from column 80
        // a word of 7 letters stays and one of 8 wraps. The first word of a line is taken whatever
        // its length, so an overlong word runs past the width and is not cut.
        if (!lineEmpty && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += " ";
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// Runs of spaces give no empty words. A newline is not a separator and would stay inside its word,
// which would throw off the column count in filled.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start) {
            words.push_back(text.substr(start, space - start));
        }
        start = space + 1;
    }
    return words;
}

// Each entry ends in a newline, and the first may span several lines: commandHelp prints them as
// they are, helpJson joins them up again. The operands count as one word and are not split.
std::vector<std::string> usageLines(const CommandDecl& command) {
    std::vector<std::string> words;
    for (const OptionDecl& option : command) {
        words.push_back(usageTerm(option));
    }
    if (command.operands != nullptr) {
        words.emplace_back(command.operands);
    }
    const std::string head = std::string("zolmi-host ") + command.name + " ";
    // Continuation lines are indented by the head plus 7, the length of the "usage: " that
    // commandHelp puts in front. After "zolmi-host render ", 18 characters, they get 25 spaces and
    // start under the first option.
    std::vector<std::string> lines = {filled(words, head, head.size() + 7)};
    if (command.moreUsage != nullptr) {
        lines.push_back(head + command.moreUsage + "\n");
    }
    return lines;
}

// The first pass finds the widest name part of kOptionColumn characters or less, so that one long
// option does not push the text of the others to the right. The second pass writes the options
// against that column.
std::string optionList(const OptionDecl* begin, const OptionDecl* end) {
    std::size_t column = 0;
    for (const OptionDecl* option = begin; option != end; ++option) {
        const std::size_t width = listTerm(*option).size();
        if (width <= kOptionColumn) {
            column = std::max(column, width);
        }
    }
    // Two spaces before the name part and two after it: with a widest part of 11, as in "-q,
    // --quiet", the text starts after 15 characters.
    column += 4;
    std::string out;
    for (const OptionDecl* option = begin; option != end; ++option) {
        std::string term = "  " + listTerm(*option);
        // A name part too long for the column gets a line of its own, and the emptied term makes
        // the text below start at the usual column. The test also keeps the unsigned column -
        // term.size() from wrapping below zero.
        if (term.size() + 2 > column) {
            out += term + "\n";
            term.clear();
        }
        out +=
            filled(wordsOf(helpOf(*option)), term + std::string(column - term.size(), ' '), column);
    }
    return out;
}

std::string examplesBlock(const char* examples) {
    std::string out = "example:\n";
    std::string text = examples;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// The options that may come before the command word (the first
// kLeadingOptions), then the tool's own.
constexpr std::size_t kLeadingOptions = 3;
// The order matters: isLeadingOption looks at the first kLeadingOptions entries, so an option
// allowed before the command belongs among them, and the count has to change with it.
constexpr OptionDecl kToolOptions[] = {
    kPluginOption,
    flagOption("--quiet", "given to the command, for those that take it").withAlias("-q"),
    flagOption("--verbose", "given to the command, for those that take it").withAlias("-v"),
    flagOption("--help", "print this help, or with a command the command's").withAlias("-h"),
    flagOption("--version", "print the version and the build's commit").withAlias("-V"),
};

const char kToolUsage[] =
    "zolmi-host [--plugin PATH] [-q | -v] COMMAND [OPTIONS]\n"
    "zolmi-host help [COMMAND]\n"
    "zolmi-host COMMAND --help\n"
    "zolmi-host --version | -V\n";

// A function and not a constant, since the separator and the installed folder are asked for when
// it runs. The line breaks are set by hand; nothing wraps this text to kHelpWidth.
std::string toolDescription() {
    return "Loads a plug-in library of the Zolmi renderer as the renderer does (by path,\n"
           "through its getLibDesc export) and shows what it does.\n"
           "\n"
           "The plug-in library is the one given with --plugin (before or after the\n"
           "command); else the first that exists of the library files and folders listed\n"
           "in ZOLMI_PLUGIN_PATH, separated by '" +
           std::string(1, hostkit::platform::pathListSeparator()) +
           "'; else the project's plug-in\n"
           "beside zolmi-host (a build tree), or in " +
           installedPluginFolder() +
           " from its\n"
           "folder (an installed tree). --quiet and --verbose may come before the command\n"
           "too; render and stmap take them for their progress, validate for its lines.\n"
           "Refused input ends with a one-line error on standard error and exit code 2;\n"
           "validate exits with 1 when a check fails.\n";
}

constexpr char kToolExamples[] =
    "zolmi-host render --set rotation=0.4 --set pivotx=0.3 -o chart.png\n"
    "zolmi-host help render";

// ---- JSON ----------------------------------------------------------------------

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Without the cast, a byte of 0x80 or more would be negative where char is signed
                // and be escaped by mistake. Such bytes go through unchanged, so the text has to
                // be UTF-8 for the JSON to be valid.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Keeps an absent text apart from an empty one: null gives the bare word null, an empty text a
// pair of quotes.
std::string jsonText(const char* text) {
    return text != nullptr ? jsonString(text) : "null";
}

std::string jsonStrings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(items[i]);
    }
    return out + "]";
}

const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::None:
            return "flag";
        case ValueKind::Text:
            return "text";
        case ValueKind::Path:
            return "path";
        case ValueKind::Count:
            return "count";
        case ValueKind::Choice:
            return "choice";
        case ValueKind::Assignment:
            return "assignment";
    }
    return "text";
}

// `indent` is that of the line the list belongs to: the entries go two spaces deeper and the
// closing bracket lines up with it. An empty table still gives a valid empty list.
std::string jsonOptions(const OptionDecl* begin, const OptionDecl* end, const std::string& indent) {
    std::string out = "[";
    for (const OptionDecl* o = begin; o != end; ++o) {
        std::vector<std::string> names = {o->name};
        if (o->alias != nullptr) {
            names.emplace_back(o->alias);
        }
        std::vector<std::string> choices;
        if (o->kind == ValueKind::Choice) {
            const std::string text = o->choices;
            // The <= keeps an empty last choice, unlike the loops over lines. "text|json" gives
            // "text" up to the bar at 4, then "json" up to the end at 9; start is then 10 and the
            // loop ends.
            for (std::size_t start = 0; start <= text.size();) {
                const std::size_t bar = std::min(text.find('|', start), text.size());
                choices.push_back(text.substr(start, bar - start));
                start = bar + 1;
            }
        }
        out += (o == begin ? "\n" : ",\n") + indent + "  {\"names\": " + jsonStrings(names) +
               ", \"value\": " + jsonText(o->valueName) + ", \"kind\": \"" + kindName(o->kind) +
               "\", \"choices\": " + jsonStrings(choices) +
               ", \"repeatable\": " + (o->repeatable ? "true" : "false") +
               ", \"default\": " + jsonText(o->defaultValue);
        if (o->kind == ValueKind::Count) {
            out += ", \"min\": " + std::to_string(o->min) + ", \"max\": " + std::to_string(o->max);
        }
        out += ", \"help\": " + jsonString(helpOf(*o)) + "}";
    }
    return out + "\n" + indent + "]";
}

// Blank lines inside the text are kept, but a newline at the end starts no further line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Goes by spelling alone: "--plugin", "--plugin=PATH" and "-q" match, "--pluginx" does not. The
// form with "=" is for long names, so "-q=1" is no match either. Whether the option takes a value
// is not looked at here.
bool isLeadingOption(const std::string& arg) {
    for (std::size_t i = 0; i < kLeadingOptions; ++i) {
        const OptionDecl& option = kToolOptions[i];
        for (const char* name : {option.name, option.alias}) {
            if (name != nullptr && (arg == name || (arg.rfind("--", 0) == 0 &&
                                                    arg.rfind(std::string(name) + "=", 0) == 0))) {
                return true;
            }
        }
    }
    return false;
}

// Description and notes keep the line breaks of the table. No newline is added after the notes, so
// the blank line before "example:" appears when the notes end in one.
std::string commandHelp(const CommandDecl& command) {
    std::string help;
    const std::vector<std::string> usage = usageLines(command);
    for (std::size_t i = 0; i < usage.size(); ++i) {
        help += (i == 0 ? "usage: " : "       ") + usage[i];
    }
    help += std::string("\n") + command.description + "\n";
    help += optionList(command.begin(), command.end());
    if (command.notes != nullptr) {
        help += std::string("\n") + command.notes;
    }
    help += "\n" + examplesBlock(command.examples);
    return help;
}

std::string toolHelp() {
    std::string help;
    const std::vector<std::string> usage = linesOf(kToolUsage);
    for (std::size_t i = 0; i < usage.size(); ++i) {
        help += (i == 0 ? "usage: " : "       ") + usage[i] + "\n";
    }
    help += "\n" + toolDescription() + "\ncommands:\n";
    for (const CommandDecl* c : commands()) {
        const std::string name = c->name;
        // Names fill a column of 10, so "validate" is followed by 2 spaces. A command name has to
        // stay shorter than that: beyond 10 the unsigned subtraction would wrap to a huge count.
        help += "  " + name + std::string(10 - name.size(), ' ') + c->summary + "\n";
    }
    help += "\noptions:\n" + optionList(std::begin(kToolOptions), std::end(kToolOptions));
    help += "\n" + examplesBlock(kToolExamples);
    return help;
}

std::string helpJson() {
    std::string out =
        "{\n  \"tool\": \"zolmi-host\",\n  \"version\": " + jsonString(versionLine()) +
        ",\n  \"usage\": " + jsonStrings(linesOf(kToolUsage)) +
        ",\n  \"description\": " + jsonString(toolDescription()) +
        ",\n  \"options\": " + jsonOptions(std::begin(kToolOptions), std::end(kToolOptions), "  ") +
        ",\n  \"examples\": " + jsonStrings(linesOf(kToolExamples)) + ",\n  \"commands\": [";
    for (const CommandDecl* c : commands()) {
        std::vector<std::string> usage;
        for (const std::string& line : usageLines(*c)) {
            std::string joined;
            // Undoes the wrapping: each line loses its indent and the lines are joined with one
            // space, so a usage is one string however long. A line of spaces alone would make
            // substr raise std::out_of_range, so moreUsage must have none.
            for (const std::string& part : linesOf(line)) {
                const std::size_t text = part.find_first_not_of(' ');
                joined += (joined.empty() ? "" : " ") + part.substr(text);
            }
            usage.push_back(joined);
        }
        out += std::string(c == commands().front() ? "\n" : ",\n") +
               "    {\"name\": " + jsonString(c->name) +
               ",\n     \"summary\": " + jsonString(c->summary) +
               ",\n     \"usage\": " + jsonStrings(usage) +
               ",\n     \"description\": " + jsonString(c->description) +
               ",\n     \"options\": " + jsonOptions(c->begin(), c->end(), "     ") +
               ",\n     \"operands\": " + jsonText(c->operands) +
               ",\n     \"notes\": " + jsonText(c->notes) +
               ",\n     \"examples\": " + jsonStrings(linesOf(c->examples)) + "}";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace zhost
