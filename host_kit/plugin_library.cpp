/*
 * Turns a path into a loaded library and the library into its plug-in descriptors. load checks the
 * file, opens it and stores the address of getLibDesc; libDesc calls that address, enumerate
 * passes a receiver to the descriptor it gets, and firstClass picks from the result. Each query
 * asks the library afresh, so nothing cached has to be renewed after a reload.
 */
#include "host_kit/plugin_library.h"
#include "host_api/plugin_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_kit/collecting_receiver.h"
#include "host_kit/host_error.h"

namespace hostkit {

PluginLibrary PluginLibrary::load(const std::string& path) {
    std::error_code ec;
    // Folders are turned away before the fopen below, which on Linux succeeds on a folder opened
    // for reading. A missing path gives false here and is reported by the fopen.
    if (std::filesystem::is_directory(path, ec)) {
        throw HostError("plug-in '" + path + "' is a folder; expected a plug-in library file");
    }
    // Opened first so that a missing or unreadable file is reported as such,
    // not as whatever the loader makes of it.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        throw HostError("cannot read plug-in '" + path + "': " + platform::errorText(errno));
    }
    std::fclose(probe);

    PluginLibrary loaded;
    // Set before findEntry, whose error message quotes path_.
    loaded.path_ = path;
    std::string reason;
    if (!loaded.library_.open(path, reason)) {
        throw HostError("'" + path + "' is not a plug-in library: the loader refused it (" +
                        reason + ")");
    }
    loaded.findEntry();
    return loaded;
}

void PluginLibrary::findEntry() {
    entry_ = reinterpret_cast<GetLibDescFn>(library_.symbol(kGetLibDescSymbol));
    if (entry_ == nullptr) {
        throw HostError("'" + path_ + "' is not a plug-in library: it does not export getLibDesc");
    }
}

void PluginLibrary::reload() {
    // The address lies in the image about to be closed, so it is dropped first and stays null if
    // the library cannot be opened again.
    entry_ = nullptr;
    library_.close();
    std::string reason;
    if (!library_.open(path_, reason)) {
        throw HostError("'" + path_ + "' cannot be loaded again: " + reason);
    }
    findEntry();
}

PluginLibDesc* PluginLibrary::libDesc() const {
    const platform::PluginCallScope call(kGetLibDescSymbol);
    PluginLibDesc* desc = entry_();
    if (desc == nullptr) {
        throw HostError("plug-in '" + path_ + "': getLibDesc returned no library descriptor");
    }
    return desc;
}

std::vector<PluginDesc*> PluginLibrary::enumerate() const {
    CollectingReceiver receiver;
    PluginLibDesc* desc = libDesc();
    // Opened only after libDesc has returned, so each of the two calls is reported under its own
    // name.
    const platform::PluginCallScope call("enumPluginDescs");
    desc->enumPluginDescs(&receiver);
    return receiver.received;
}

PluginDesc* PluginLibrary::firstClass() const {
    // Nulls are skipped: from null, A, B the answer is A.
    for (PluginDesc* desc : enumerate()) {
        if (desc != nullptr) {
            return desc;
        }
    }
    throw HostError("plug-in '" + path_ +
                    "' offers no plug-in class (enumPluginDescs handed none)");
}

}  // namespace hostkit
