#pragma once

#include <string>
#include <vector>

#include "tools/zolmi-host/platform.h"

class PluginDesc;
class PluginLibDesc;

namespace zhost {

// The plug-in library to use:
// - `--plugin PATH` when given;
// - else, when ZOLMI_PLUGIN_PATH is set, the first of its entries (separated
//   by platform::pathListSeparator()) that is a file, or a folder holding the
//   project's plug-in; an entry that is neither is skipped, and when none
//   matches a ToolError names what was searched (a single entry is returned
//   as it is, for the loader to report);
// - else the project's plug-in beside the executable, as in a build tree,
//   or in installedPluginFolder() relative to it, as in an installed tree.
std::string resolvePluginPath(const std::string& pluginOption);

// The plug-in folder of an installed tree, relative to the folder of the
// installed zolmi-host: "../lib/zolmi/plugins".
std::string installedPluginFolder();

// A loaded plug-in library, reached as the renderer reaches one: through its
// one export getLibDesc and the descriptors' virtual tables, nothing else.
class PluginLibrary {
public:
    using GetLibDescFn = PluginLibDesc* (*)();

    // Loads the library at `path` and finds getLibDesc. Raises a ToolError for
    // a missing or unreadable file, a file the loader refuses and a library
    // without getLibDesc.
    static PluginLibrary load(const std::string& path);

    const std::string& path() const { return path_; }
    GetLibDescFn entry() const { return entry_; }
    platform::DynamicLibrary& library() { return library_; }

    // Unloads the library and loads it again from the same path, so that its
    // static objects are destroyed and built anew. Every pointer into the
    // library taken before is stale afterwards. Raises a ToolError when the
    // library cannot be loaded again.
    void reload();

    // getLibDesc's answer; raises a ToolError when it is null.
    PluginLibDesc* libDesc() const;
    // The descriptors that enumPluginDescs hands over, in order, nulls kept.
    std::vector<PluginDesc*> enumerate() const;
    // The first plug-in class of the library; raises a ToolError when the
    // library offers none.
    PluginDesc* firstClass() const;

private:
    PluginLibrary() = default;
    void findEntry();
    std::string path_;
    platform::DynamicLibrary library_;
    GetLibDescFn entry_ = nullptr;
};

}  // namespace zhost
