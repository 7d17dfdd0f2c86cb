// zolmi-host validate: the conformance suite for plug-in libraries of this
// host.

#include <algorithm>
#include <string>
#include <vector>

#include "host_kit/conformance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

const char kValidateHelp[] =
    "usage: zolmi-host validate [--plugin PATH]\n"
    "\n"
    "Checks that a plug-in library behaves as this host expects, through its\n"
    "getLibDesc export and the descriptors' tables alone: the library descriptor\n"
    "answers consistently, each plug-in class makes and deletes instances (several at\n"
    "once), the host-bound interface answers its id and type string, every parameter\n"
    "of the registered schema can be read and set back and refuses values of the\n"
    "wrong kind, a frame begins and ends and leaves the renderer's camera as it was,\n"
    "rays reach the wrapped camera, calls outside the host's order (frameEnd without\n"
    "frameBegin, frameBegin twice, a null camera, nested frames) are survived, and\n"
    "the library unloads and loads again. Each check runs in a process of its own\n"
    "where the platform allows, so a crash or hang fails only that check.\n"
    "\n"
    "Prints one line per check, 'PASS name' or 'FAIL name: reason', then\n"
    "'N passed, M failed'. Exits with 1 when any check failed.\n"
    "\n"
    "  --plugin PATH  the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                 plug-in beside zolmi-host)\n"
    "\n"
    "example:\n"
    "  zolmi-host validate --plugin build/default/bin/zolmi_CameraFilmTrans.so\n";

namespace {
constexpr OptionDecl kValidateOptions[] = {{"--plugin", "PATH", false}};

// A reason may carry a plug-in's own text; each check stays on one line.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

}  // namespace

int runValidate(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kValidateOptions, "validate");
    hostkit::PluginLibrary library =
        hostkit::PluginLibrary::load(resolvePluginPath(options.value("--plugin")));

    const std::vector<hostkit::CheckResult> results = hostkit::runConformanceChecks(library);
    std::string out;
    int passed = 0;
    int failed = 0;
    for (const hostkit::CheckResult& r : results) {
        if (r.passed) {
            ++passed;
            out +=
                "PASS " + r.name + (r.detail.empty() ? "" : " (" + oneLine(r.detail) + ")") + "\n";
        } else {
            ++failed;
            out += "FAIL " + r.name + ": " + oneLine(r.detail) + "\n";
        }
    }
    out += std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
    writeStdout(out);
    return failed == 0 ? kExitOk : kExitChecksFailed;
}

}  // namespace zhost
