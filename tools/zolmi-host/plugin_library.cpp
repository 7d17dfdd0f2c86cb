#include "tools/zolmi-host/plugin_library.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host_api/zolmi_desc_receiver.h"
#include "plugin_base/plugin_desc.h"
#include "plugin_base/plugin_lib_desc.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// Collects what enumPluginDescs hands over.
class CollectingReceiver final : public ZUtils::ZolmiPluginDescReceiver {
public:
    std::int32_t receivePluginDesc(PluginDesc* desc) override {
        received.push_back(desc);
        return 1;
    }
    std::vector<PluginDesc*> received;
};

}  // namespace

std::string resolvePluginPath(const std::string& pluginOption) {
    if (!pluginOption.empty()) {
        return pluginOption;
    }
    const char* fromEnvironment = std::getenv("ZOLMI_PLUGIN_PATH");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        std::error_code ec;
        if (std::filesystem::is_directory(fromEnvironment, ec)) {
            return (std::filesystem::path(fromEnvironment) / platform::defaultPluginFileName())
                .string();
        }
        return fromEnvironment;
    }
    const std::string folder = platform::executableDirectory();
    if (folder.empty()) {
        return platform::defaultPluginFileName();
    }
    return (std::filesystem::path(folder) / platform::defaultPluginFileName()).string();
}

PluginLibrary PluginLibrary::load(const std::string& path) {
    std::error_code ec;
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

void PluginLibrary::findEntry() {
    entry_ = reinterpret_cast<GetLibDescFn>(library_.symbol("getLibDesc"));
    if (entry_ == nullptr) {
        throw ToolError("'" + path_ + "' is not a plug-in library: it does not export getLibDesc");
    }
}

void PluginLibrary::reload() {
    entry_ = nullptr;
    library_.close();
    std::string reason;
    if (!library_.open(path_, reason)) {
        throw ToolError("'" + path_ + "' cannot be loaded again: " + reason);
    }
    findEntry();
}

PluginLibDesc* PluginLibrary::libDesc() const {
    PluginLibDesc* desc = entry_();
    if (desc == nullptr) {
        throw ToolError("plug-in '" + path_ + "': getLibDesc returned no library descriptor");
    }
    return desc;
}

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
