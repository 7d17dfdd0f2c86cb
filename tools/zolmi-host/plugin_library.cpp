/*
 * Finds the plug-in library's path, loads it and reaches its classes. resolvePluginPath() turns
 * the option, the environment or the executable's place into one path, and PluginLibrary::load()
 * opens it and looks up getLibDesc. From there each query goes through that entry: libDesc() calls
 * it, enumerate() has the descriptor hand its classes to a receiver, and firstClass() picks from
 * these. The descriptors belong to the library, so they last only while it stays loaded.
 */
#include "tools/zolmi-host/plugin_library.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host_api/zolmi_desc_receiver.h"
#include "plugin_base/plugin_desc.h"
#include "plugin_base/plugin_lib_desc.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// Collects what enumPluginDescs hands over.
class CollectingReceiver final : public ZUtils::ZolmiPluginDescReceiver {
public:
    // Nulls are stored as well, so a caller can see exactly what was handed over; firstClass()
    // skips them.
    std::int32_t receivePluginDesc(PluginDesc* desc) override {
        received.push_back(desc);
        return 1;
    }
    std::vector<PluginDesc*> received;
};

}  // namespace

std::string installedPluginFolder() {
    return ZOLMI_PLUGINDIR_FROM_BINDIR;
}

namespace {

// A path that cannot be examined counts as absent instead of raising an exception, so the search
// goes on to the next candidate.
bool isPresent(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// `entry` itself, or the project's plug-in in it when it is a folder.
std::filesystem::path pluginIn(const std::string& entry) {
    std::error_code ec;
    if (std::filesystem::is_directory(entry, ec)) {
        return std::filesystem::path(entry) / platform::defaultPluginFileName();
    }
    return entry;
}

std::string quotedList(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const std::filesystem::path& p : paths) {
        text += (text.empty() ? "'" : ", '") + p.string() + "'";
    }
    return text;
}

// Takes the first entry whose file exists. Empty entries are skipped: with ':' as separator,
// "a::b" is searched as a and b.
std::string fromSearchPath(const std::string& searchPath) {
    std::vector<std::filesystem::path> searched;
    std::size_t begin = 0;
    // The bound includes size(), where a trailing separator leaves begin; that last entry is empty
    // and skipped. After the final entry begin is size() + 1, which ends the loop.
    while (begin <= searchPath.size()) {
        std::size_t end = searchPath.find(platform::pathListSeparator(), begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string entry = searchPath.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty()) {
            continue;
        }
        searched.push_back(pluginIn(entry));
        if (isPresent(searched.back())) {
            return searched.back().string();
        }
    }
    // Counts the entries left after empty ones are dropped, so ":a" is a single entry too. Its
    // path is returned although nothing was found there, and load() then gives the exact reason.
    if (searched.size() == 1) {
        return searched.front().string();
    }
    throw ToolError("cannot read plug-in: no entry of ZOLMI_PLUGIN_PATH holds one (searched " +
                    (searched.empty() ? std::string("nothing") : quotedList(searched)) + ")");
}

}  // namespace

// The first source that is set decides, with no falling back: a wrong --plugin path is returned
// unchecked for load() to refuse, and a ZOLMI_PLUGIN_PATH without a match raises an error rather
// than trying the executable's folder. An empty option or variable counts as not set.
std::string resolvePluginPath(const std::string& pluginOption) {
    if (!pluginOption.empty()) {
        return pluginOption;
    }
    const char* fromEnvironment = std::getenv("ZOLMI_PLUGIN_PATH");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromSearchPath(fromEnvironment);
    }
    const std::string folder = platform::executableDirectory();
    // With the executable's folder unknown, only the bare file name is left to try.
    if (folder.empty()) {
        return platform::defaultPluginFileName();
    }
    const std::filesystem::path beside =
        std::filesystem::path(folder) / platform::defaultPluginFileName();
    // Normalised as text so that messages show a plain path: "/usr/bin" with
    // "../lib/zolmi/plugins" becomes "/usr/lib/zolmi/plugins".
    const std::filesystem::path installed =
        (std::filesystem::path(folder) / installedPluginFolder() /
         platform::defaultPluginFileName())
            .lexically_normal();
    for (const std::filesystem::path& candidate : {beside, installed}) {
        if (isPresent(candidate)) {
            return candidate.string();
        }
    }
    throw ToolError(
        "cannot read plug-in: none beside zolmi-host or in its plug-in folder (searched " +
        quotedList({beside, installed}) + "); give --plugin PATH or set ZOLMI_PLUGIN_PATH");
}

PluginLibrary PluginLibrary::load(const std::string& path) {
    std::error_code ec;
    // Tested before the probe, since some systems let fopen() open a folder for reading.
    if (std::filesystem::is_directory(path, ec)) {
        throw ToolError("plug-in '" + path + "' is a folder; expected a plug-in library file");
    }
    // Opened first so that a missing or unreadable file is reported as such,
    // not as whatever the loader makes of it.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        throw ToolError("cannot read plug-in '" + path + "': " + platform::errorText(errno));
    }
    std::fclose(probe);

    PluginLibrary loaded;
    loaded.path_ = path;
    std::string reason;
    if (!loaded.library_.open(path, reason)) {
        throw ToolError("'" + path + "' is not a plug-in library: the loader refused it (" +
                        reason + ")");
    }
    loaded.findEntry();
    return loaded;
}

// Runs after each successful open, in load() and in reload(), because an address from an earlier
// load no longer holds.
void PluginLibrary::findEntry() {
    entry_ = reinterpret_cast<GetLibDescFn>(library_.symbol("getLibDesc"));
    if (entry_ == nullptr) {
        throw ToolError("'" + path_ + "' is not a plug-in library: it does not export getLibDesc");
    }
}

void PluginLibrary::reload() {
    // Dropped before the library closes, so a failed reload leaves a null entry rather than one
    // into unloaded code. After such a failure libDesc() must not be called.
    entry_ = nullptr;
    library_.close();
    std::string reason;
    if (!library_.open(path_, reason)) {
        throw ToolError("'" + path_ + "' cannot be loaded again: " + reason);
    }
    findEntry();
}

// Asks the library anew at each call and keeps nothing, so no stale descriptor survives a
// reload().
PluginLibDesc* PluginLibrary::libDesc() const {
    PluginLibDesc* desc = entry_();
    if (desc == nullptr) {
        throw ToolError("plug-in '" + path_ + "': getLibDesc returned no library descriptor");
    }
    return desc;
}

// The receiver lives only for this call; the returned list is a copy of the pointers, not of the
// descriptors.
std::vector<PluginDesc*> PluginLibrary::enumerate() const {
    CollectingReceiver receiver;
    libDesc()->enumPluginDescs(&receiver);
    return receiver.received;
}

PluginDesc* PluginLibrary::firstClass() const {
    for (PluginDesc* desc : enumerate()) {
        if (desc != nullptr) {
            return desc;
        }
    }
    throw ToolError("plug-in '" + path_ +
                    "' offers no plug-in class (enumPluginDescs handed none)");
}

}  // namespace zhost
