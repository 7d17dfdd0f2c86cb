// zolmi-host info: what a plug-in library offers, as the host sees it.

#include <algorithm>
#include <cstdio>
#include <iterator>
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
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"
#include "tools/zolmi-host/version.h"

namespace zhost {

namespace {

constexpr OptionDecl kInfoOptions[] = {kPluginOption};

}  // namespace

const CommandDecl kInfoCommand = {
    "info",
    "show the library's plug-in classes and their parameters",
    "Loads the plug-in library as the renderer does and prints its name and\n"
    "description, and for each plug-in class its id, the interface ids it supports\n"
    "and its parameters (name, kind, default, description) as the class registered\n"
    "them with the host.\n",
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
constexpr InterfaceId kHostInterfaceBlockLast = 0x7777FFFF;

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

std::string padded(const std::string& s, std::size_t width) {
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

std::string describeClass(PluginDesc* desc, ZUtils::ZolmiPluginHost& host) {
    std::string out;
    const hostkit::RegisteredClass cls(host, desc);
    out += "plug-in class " + hostkit::escapedText(cls.name()) + "\n";
    const PluginId id = desc->getPluginID();
    out += "  id          " + std::to_string(id) + " (" + hex32(id) + ")\n";

    std::string interfaces;
    for (InterfaceId iid = kHostInterfaceBlockFirst; iid <= kHostInterfaceBlockLast; ++iid) {
        if (desc->supportsInterface(iid) != 1) {
            continue;
        }
        if (!interfaces.empty()) {
            interfaces += ", ";
        }
        interfaces += std::to_string(iid) + " (" + hex32(iid);
        if (iid == ZUtils::kZolmiPluginInterfaceId) {
            interfaces += std::string(", ") + ZUtils::kZolmiPluginInterfaceName;
        }
        interfaces += ")";
    }
    out += "  interfaces  " + (interfaces.empty() ? std::string("none") : interfaces) + "\n";

    const std::vector<const ZUtils::ZolmiParameterInfo*> parameters = cls.parameters();
    out += "  parameters  " + std::to_string(parameters.size()) + "\n";
    if (!parameters.empty()) {
        std::size_t nameWidth = 4;
        for (const ZUtils::ZolmiParameterInfo* info : parameters) {
            nameWidth = std::max(nameWidth, text(info->name).size());
        }
        out += "    " + padded("NAME", nameWidth + 1) + padded("KIND", 6) + padded("DEFAULT", 9) +
               "DESCRIPTION\n";
        for (const ZUtils::ZolmiParameterInfo* info : parameters) {
            const bool isBool = info->kind == ZUtils::ZolmiParameterKind::Bool;
            const std::string defaultText = isBool ? (info->defaultBool ? "true" : "false")
                                                   : shortestDecimal(info->defaultFloat);
            out += "    " + padded(text(info->name), nameWidth + 1) +
                   padded(isBool ? "bool" : "float", 6) + padded(defaultText, 9) +
                   text(info->description) + "\n";
        }
    }
    return out;
}

}  // namespace

int runInfo(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kInfoCommand);
    const hostkit::PluginLibrary library = pluginLoader().open(options.value("--plugin"));
    PluginLibDesc* libDesc = library.libDesc();

    std::string out;
    out += "library      " + text(libDesc->getName()) + "\n";
    out += "description  " + text(libDesc->getDescription()) + "\n";
    out += "file         " + hostkit::escapedText(library.path()) + "\n";
    out += "host         " + versionLine() + "\n";
    ZUtils::ZolmiPluginHost host;
    const std::vector<PluginDesc*> classes = library.enumerate();
    bool any = false;
    for (PluginDesc* desc : classes) {
        if (desc != nullptr) {
            out += "\n" + describeClass(desc, host);
            any = true;
        }
    }
    if (!any) {
        throw ToolError("plug-in '" + library.path() +
                        "' offers no plug-in class (enumPluginDescs handed none)");
    }
    writeStdout(out);
    return kExitOk;
}

}  // namespace zhost
