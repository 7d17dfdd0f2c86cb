#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_api/zolmi_plugin_host.h"
#include "host_kit/child_launcher.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"

namespace hostkit {

// One parameter value to set, as text: NAME=VALUE of a host's command line
// or settings file.
struct ParameterSetting {
    std::string name;
    std::string value;
};

// What a host tells its loader about itself.
struct PluginLoaderSetup {
    // The plug-in library's file name, looked for in a folder named by
    // ZOLMI_PLUGIN_PATH, beside the host's executable and in the installed
    // folder.
    std::string pluginFileName;
    // The installed plug-in folder, relative to the folder of the host's
    // executable ("../lib/zolmi/plugins"); empty for none.
    std::string installedFolderFromExecutable;
    // Starts the child that probes the library before this process loads it.
    ChildLauncher launcher;
    // How long the probe may take; long enough to load any sane library
    // under a sanitizer.
    unsigned probeTimeoutSeconds = 10;
};

// A plug-in library loaded, its first class registered with a plug-in host
// of its own and one instance made, with the settings applied: what a host
// renders or maps with. Torn down in reverse: the instance deleted, the
// class unregistered, the library unloaded.
class LoadedPlugin {
public:
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    ~LoadedPlugin();

    const std::string& path() const { return library_.path(); }
    const PluginLibrary& library() const { return library_; }
    const RegisteredClass& registeredClass() const { return *class_; }
    const PluginInstance& instance() const { return *instance_; }

private:
    friend class PluginLoader;
    explicit LoadedPlugin(PluginLibrary library);

    PluginLibrary library_;
    ZUtils::ZolmiPluginHost host_;
    std::unique_ptr<RegisteredClass> class_;
    std::unique_ptr<PluginInstance> instance_;
};

// The one way a host of this kit gets at a plug-in: resolves which library
// to use, probes it in a child process (a library that crashes, exits or
// hangs while it loads is refused there, with one line), loads it in this
// process, registers its first class, makes an instance and applies the
// settings. Every failure is a HostError with one line naming the problem.
class PluginLoader {
public:
    explicit PluginLoader(PluginLoaderSetup setup);

    // The plug-in library to use:
    // - `pluginOption` when it is not empty;
    // - else, when ZOLMI_PLUGIN_PATH is set, the first of its entries
    //   (separated by platform::pathListSeparator()) that is a file, or a
    //   folder holding the plug-in file; an entry that is neither is
    //   skipped, and when none matches the error names what was searched (a
    //   single entry is answered as it is, for the load to report);
    // - else the plug-in file beside the executable, as in a build tree, or
    //   in the installed folder relative to it, as in an installed tree.
    std::string resolve(const std::string& pluginOption) const;

    // Probes the library at `path` in a child; raises a HostError when the
    // file is refused or the library crashes, exits or hangs there.
    void probe(const std::string& path) const;

    // resolve, probe and load.
    PluginLibrary open(const std::string& pluginOption) const;

    // open, then the first class registered, an instance made and
    // `settings` applied in order (see applySettings).
    std::unique_ptr<LoadedPlugin> load(const std::string& pluginOption,
                                       const std::vector<ParameterSetting>& settings) const;

    const ChildLauncher& launcher() const { return setup_.launcher; }
    const PluginLoaderSetup& setup() const { return setup_; }

private:
    PluginLoaderSetup setup_;
};

// Sets each parameter on `instance` in order, as the renderer does: the kind
// from the schema the class registered with the host, the text read by the
// host's parameter reader, the value handed to the instance's setParameter.
// Raises a HostError for an unknown name (listing the known ones), a value the
// host cannot read as the parameter's kind, and a value the instance refuses.
void applySettings(const std::vector<ParameterSetting>& settings, const RegisteredClass& cls,
                   const PluginInstance& instance);

// The names of the schema's parameters, comma-separated, for messages.
std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema);

}  // namespace hostkit
