// zolmi-host: a small host for plug-in libraries of the Zolmi renderer. It
// loads a plug-in library as the renderer does and shows what it does: info,
// validate, map and render, and hands the transform to compositing as an
// ST-map or a matrix.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host_kit/host_error.h"
#include "host_kit/platform.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"
#include "tools/zolmi-host/version.h"

namespace zhost {

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"info", "show the library's plug-in classes and their parameters", kInfoHelp, runInfo},
        {"validate", "check a plug-in library against this host's conventions", kValidateHelp,
         runValidate},
        {"map", "print where points land: the wrapped camera's ray requests", kMapHelp, runMap},
        {"render", "render the test chart through the plug-in to an image", kRenderHelp, runRender},
        {"stmap", "write the transform as an ST-map (OpenEXR) for compositing", kStmapHelp,
         runStmap},
        {"matrix", "print the transform as a 3x3 pixel matrix and its inverse", kMatrixHelp,
         runMatrix},
    };
    return list;
}

void writeStdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        throw ToolError("cannot write to standard output: " + hostkit::platform::errorText(errno));
    }
}

namespace {

std::string toolHelp() {
    std::string help =
        "usage: zolmi-host [--plugin PATH] COMMAND [OPTIONS]\n"
        "       zolmi-host COMMAND --help\n"
        "       zolmi-host --version | -V\n"
        "\n"
        "Loads a plug-in library of the Zolmi renderer as the renderer does (by path,\n"
        "through its getLibDesc export) and shows what it does.\n"
        "\n"
        "commands:\n";
    for (const Command& c : commands()) {
        help += "  " + std::string(c.name) + std::string(10 - std::strlen(c.name), ' ') +
                c.summary + "\n";
    }
    help +=
        "\n"
        "The plug-in library is the one given with --plugin (before or after the\n"
        "command); else the first that exists of the library files and folders listed\n"
        "in ZOLMI_PLUGIN_PATH, separated by '" +
        std::string(1, hostkit::platform::pathListSeparator()) +
        "'; else the project's plug-in\n"
        "beside zolmi-host (a build tree), or in " +
        installedPluginFolder() +
        " from its\n"
        "folder (an installed tree).\n"
        "Refused input ends with a one-line error on standard error and exit code 2;\n"
        "validate exits with 1 when a check fails.\n"
        "\n"
        "example:\n"
        "  zolmi-host render --set rotation=0.4 --set pivotx=0.3 -o chart.png\n";
    return help;
}

int run(std::vector<std::string> args) {
    // --plugin, the one option every command takes, may come before the
    // command word ("--plugin P" or "--plugin=P"); it goes to the command,
    // which checks it as its own.
    std::vector<std::string> leading;
    while (!args.empty() &&
           (args.front() == "--plugin" || args.front().rfind("--plugin=", 0) == 0)) {
        const std::size_t taken = args.front() == "--plugin" ? 2 : 1;
        if (args.size() < taken) {
            throw ToolError("option '--plugin' needs a value (--plugin PATH)");
        }
        leading.insert(leading.end(), args.begin(),
                       args.begin() + static_cast<std::ptrdiff_t>(taken));
        args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    if (args.empty()) {
        throw ToolError(
            "no command given (expected one of: info, validate, map, render, stmap, matrix; see "
            "'zolmi-host --help')");
    }
    if (args.front() == "--help" || args.front() == "-h" || args.front() == "help") {
        writeStdout(toolHelp());
        return kExitOk;
    }
    if (args.front() == "--version" || args.front() == "-V") {
        writeStdout(versionLine() + "\n");
        return kExitOk;
    }
    const std::string word = args.front();
    args.erase(args.begin());
    for (const Command& c : commands()) {
        if (word != c.name) {
            continue;
        }
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                writeStdout(c.help);
                return kExitOk;
            }
        }
        args.insert(args.begin(), leading.begin(), leading.end());
        return c.run(args);
    }
    if (word.size() > 1 && word[0] == '-') {
        throw ToolError("option '" + echoed(word.substr(0, word.find('='))) +
                        "' goes after the command (zolmi-host COMMAND " +
                        echoed(word.substr(0, word.find('='))) +
                        " ...); only --plugin may come before it");
    }
    throw ToolError("unknown command '" + echoed(word) +
                    "' (expected one of: info, validate, map, render, stmap, matrix)");
}

}  // namespace

}  // namespace zhost

namespace {

// The check processes that validate starts ("validate --run-check ...") are
// reported by their parent, from how they ended; every other run of the tool
// guards its own end.
bool isCheckProcess(const std::vector<std::string>& args) {
    return args.size() >= 2 && args[0] == "validate" && args[1] == "--run-check";
}

int runGuarded(const std::vector<std::string>& args) {
    try {
        return zhost::run(args);
    } catch (const zhost::ToolError& e) {
        std::fprintf(stderr, "zolmi-host: %s\n", zhost::messageLine(e.what()).c_str());
    } catch (const hostkit::HostError& e) {
        // The plug-in library or class given to the tool: refused input too.
        std::fprintf(stderr, "zolmi-host: %s\n", zhost::messageLine(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        // The tool's own allocations fail as the plug-in's do; which one ran
        // out is not known, so neither is blamed.
        std::fprintf(stderr, "zolmi-host: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zolmi-host: the plug-in or the host raised an error: %s\n",
                     zhost::messageLine(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "zolmi-host: the plug-in raised an unknown error\n");
    }
    return zhost::kExitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    hostkit::platform::prepareProcess();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!isCheckProcess(args)) {
        hostkit::platform::guardToolProcess();
    }
    const int code = runGuarded(args);
    // Every library the command loaded is unloaded by now: the exit that
    // follows is the tool's own.
    hostkit::platform::markToolExit();
    std::fflush(stdout);
    return code;
}
