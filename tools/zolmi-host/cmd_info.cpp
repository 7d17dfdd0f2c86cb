// zolmi-host info: what a plug-in library offers, as the host sees it.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/plain_text.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/info_report.h"
#include "tools/zolmi-host/matrix_json.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"
#include "tools/zolmi-host/version.h"

namespace zhost {

namespace {

// Gathers what one plug-in library offers and prints it as text or JSON. runInfo parses the
// arguments, opens the library and has gatherClass turn each class into an InfoClass; the finished
// InfoReport then goes to infoText or infoJson, so both formats draw on the same data. Plug-in
// strings are escaped while gathering, which lets the text functions here append them as they are.
// The report is written in one go at the end, so a refusal on the way leaves no partial report.
constexpr OptionDecl kInfoOptions[] = {
    kPluginOption,
    choiceOption("--format", "FORMAT", "text|json", "a format",
                 "text lines, or one JSON object with a format_version (not in builds without "
                 "nlohmann-json)")
        .withDefault("text"),
};

}  // namespace

// The initializers are positional and must follow the field order of CommandDecl. runInfo parses
// against this same declaration, so an option added to kInfoOptions is both accepted and
// documented.
const CommandDecl kInfoCommand = {
    "info",
    "show the library's plug-in classes and their parameters",
    "Loads the plug-in library as the renderer does and prints its name and\n"
    "description, and for each plug-in class its id, the interface ids it supports\n"
    "and its parameters (name, kind, default, description) as the class registered\n"
    "them with the host. --format json prints the same as one JSON object, with a\n"
    "format_version (not in builds without nlohmann-json).\n",
    kInfoOptions,
    std::size(kInfoOptions),
    nullptr,  // operands
    nullptr,  // second usage
    nullptr,  // notes
    "zolmi-host info --plugin build/default/bin/zolmi_CameraFilmTrans.so",
    false,  // takes operands
    runInfo,
};

namespace {

// A class can only be asked about one interface id at a time. The ids this
// host knows of lie in one block, so info asks about each id of the block.
constexpr InterfaceId kHostInterfaceBlockFirst = 0x77760000;
// The last id is included: the block holds 0x20000 (131072) ids, and each class is asked about
// every one.
constexpr InterfaceId kHostInterfaceBlockLast = 0x7777FFFF;

// Pads to eight digits, so 1234 gives 0x000004D2; a value wider than 32 bits keeps all its digits
// and still fits the buffer.
std::string hex32(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// A text of the plug-in's as info prints it: escaped, so that no byte of it
// can end a line early or reach the terminal as a control sequence.
std::string text(const char* s) {
    return s != nullptr ? hostkit::escapedText(s) : "(none)";
}

// Text that fills or exceeds the width still gets one space, so columns never run together; the
// test also keeps width - s.size() from wrapping around. With width 6, "bool" gets two spaces.
// Widths count bytes.
std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// The id and interfaces come from desc itself, the name and parameters from the RegisteredClass
// built on it.
InfoClass gatherClass(PluginDesc* desc, ZUtils::ZolmiPluginHost& host) {
    const hostkit::RegisteredClass cls(host, desc);
    InfoClass out{hostkit::escapedText(cls.name()), desc->getPluginID(), {}, {}};
    for (InterfaceId iid = kHostInterfaceBlockFirst; iid <= kHostInterfaceBlockLast; ++iid) {
        // Only an answer of exactly 1 counts as support. An id other than the plug-in interface's
        // is stored with an empty name, which describeClass leaves out.
        if (desc->supportsInterface(iid) == 1) {
            out.interfaces.push_back({iid, iid == ZUtils::kZolmiPluginInterfaceId
                                               ? ZUtils::kZolmiPluginInterfaceName
                                               : ""});
        }
    }
    for (const ZUtils::ZolmiParameterInfo* info : cls.parameters()) {
        // Both defaults are copied whatever the kind; isBool tells the reader which one applies. A
        // null name becomes "(none)" here, while a null description stays absent.
        out.parameters.push_back(
            {text(info->name), info->kind == ZUtils::ZolmiParameterKind::Bool, info->defaultBool,
             info->defaultFloat,
             info->description != nullptr
                 ? std::optional<std::string>(hostkit::escapedText(info->description))
                 : std::nullopt});
    }
    return out;
}

std::string describeClass(const InfoClass& c) {
    std::string out;
    out += "plug-in class " + c.name + "\n";
    out += "  id          " + std::to_string(c.id) + " (" + hex32(c.id) + ")\n";

    // Joined apart from the output so that an empty list can be printed as "none".
    std::string interfaces;
    for (const InfoInterface& i : c.interfaces) {
        if (!interfaces.empty()) {
            interfaces += ", ";
        }
        interfaces += std::to_string(i.id) + " (" + hex32(i.id);
        if (!i.name.empty()) {
            interfaces += ", " + i.name;
        }
        interfaces += ")";
    }
    out += "  interfaces  " + (interfaces.empty() ? std::string("none") : interfaces) + "\n";

    out += "  parameters  " + std::to_string(c.parameters.size()) + "\n";
    if (!c.parameters.empty()) {
        // Starts at the length of the heading NAME, then grows to the longest name before any row
        // is written. If that is "transx", the column is 7 wide, gap included.
        std::size_t nameWidth = 4;
        for (const InfoParameter& p : c.parameters) {
            nameWidth = std::max(nameWidth, p.name.size());
        }
        out += "    " + padded("NAME", nameWidth + 1) + padded("KIND", 6) + padded("DEFAULT", 9) +
               "DESCRIPTION\n";
        for (const InfoParameter& p : c.parameters) {
            const std::string defaultText =
                p.isBool ? (p.defaultBool ? "true" : "false") : shortestDecimal(p.defaultFloat);
            out += "    " + padded(p.name, nameWidth + 1) + padded(p.isBool ? "bool" : "float", 6) +
                   padded(defaultText, 9) + p.description.value_or("(none)") + "\n";
        }
    }
    return out;
}

std::string infoText(const InfoReport& report) {
    std::string out;
    out += "library      " + report.library.value_or("(none)") + "\n";
    out += "description  " + report.description.value_or("(none)") + "\n";
    out += "file         " + report.file + "\n";
    out += "host         " + report.host + "\n";
    for (const InfoClass& c : report.classes) {
        out += "\n" + describeClass(c);
    }
    return out;
}

// Unlike text(), keeps null as an absent value, so the choice of how to show it is left to the
// output format.
std::optional<std::string> optionalText(const char* s) {
    return s != nullptr ? std::optional<std::string>(hostkit::escapedText(s)) : std::nullopt;
}

}  // namespace

int runInfo(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kInfoCommand);
    const std::string format = options.value("--format");
    // Checked before the library is opened, so a format this build cannot write is refused without
    // loading the plug-in.
    if (format == "json" && !canWriteJson()) {
        throw ToolError(
            "--format json is not available in this build of zolmi-host (built without "
            "nlohmann-json); use --format text");
    }
    const hostkit::PluginLibrary library = pluginLoader().open(options.value("--plugin"));
    PluginLibDesc* libDesc = library.libDesc();

    InfoReport report{optionalText(libDesc->getName()),
                      optionalText(libDesc->getDescription()),
                      hostkit::escapedText(library.path()),
                      versionLine(),
                      {}};
    ZUtils::ZolmiPluginHost host;
    for (PluginDesc* desc : library.enumerate()) {
        if (desc != nullptr) {
            report.classes.push_back(gatherClass(desc, host));
        }
    }
    // Tests the gathered classes, not the enumerated list, because null entries were skipped: a
    // list of nothing but nulls is refused too.
    if (report.classes.empty()) {
        throw ToolError("plug-in '" + library.path() +
                        "' offers no plug-in class (enumPluginDescs handed none)");
    }
    writeStdout(format == "json" ? infoJson(report) : infoText(report));
    return kExitOk;
}

}  // namespace zhost
