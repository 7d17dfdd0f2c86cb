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

// Flushes at once, because a full disk or a closed pipe may show only when the buffered bytes
// leave the process; without the flush the text could be lost while the tool still reports
// success.
void writeStdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        throw ToolError("cannot write to standard output: " + hostkit::platform::errorText(errno));
    }
}

namespace {

int helpCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        writeStdout(toolHelp());
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == "--format") {
        throw ToolError("option '--format' needs a value (help --format json)");
    }
    if (args.size() == 2 && args[0] == "--format") {
        if (args[1] != "json") {
            throw ToolError("--format '" + echoed(args[1]) +
                            "' is not a help format (expected json)");
        }
        writeStdout(helpJson());
        return kExitOk;
    }
    if (args.size() > 1) {
        throw ToolError("help takes one command, got '" + echoed(args[1]) + "' after '" +
                        echoed(args[0]) + "' (zolmi-host help COMMAND)");
    }
    const CommandDecl* command = findCommand(args[0]);
    if (command == nullptr) {
        refuseUnknownCommand(args[0]);
    }
    writeStdout(commandHelp(*command));
    return kExitOk;
}

int run(std::vector<std::string> args) {
    std::vector<std::string> leading;
    while (!args.empty() && isLeadingOption(args.front())) {
        const std::size_t taken = args.front() == "--plugin" ? 2 : 1;
        if (args.size() < taken) {
            throw ToolError("option '--plugin' needs a value (--plugin PATH)");
        }
        leading.insert(leading.end(), args.begin(),
                       args.begin() + static_cast<std::ptrdiff_t>(taken));
        args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    if (args.empty()) {
        std::string names;
        for (const CommandDecl* c : commands()) {
            names += (names.empty() ? "" : ", ") + std::string(c->name);
        }
        throw ToolError("no command given (expected one of: " + names +
                        "; see 'zolmi-host --help')");
    }
    if (args.front() == "--help" || args.front() == "-h") {
        writeStdout(toolHelp());
        return kExitOk;
    }
    if (args.front() == "help") {
        return helpCommand({args.begin() + 1, args.end()});
    }
    if (args.front() == "--version" || args.front() == "-V") {
        writeStdout(versionLine() + "\n");
        return kExitOk;
    }
    const std::string word = args.front();
    args.erase(args.begin());
    if (const CommandDecl* command = findCommand(word)) {
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                writeStdout(commandHelp(*command));
                return kExitOk;
            }
        }
        args.insert(args.begin(), leading.begin(), leading.end());
        return command->run(args);
    }
    if (word.size() > 1 && word[0] == '-') {
        throw ToolError("option '" + echoed(word.substr(0, word.find('='))) +
                        "' goes after the command (zolmi-host COMMAND " +
                        echoed(word.substr(0, word.find('='))) +
                        " ...); only --plugin, --quiet and --verbose may come before it");
    }
    refuseUnknownCommand(word);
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
