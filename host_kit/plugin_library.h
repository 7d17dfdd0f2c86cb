#pragma once

#include <string>
#include <vector>

#include "host_api/plugin_entry.h"
#include "host_kit/platform.h"

class PluginDesc;
class PluginLibDesc;

namespace hostkit {

// A loaded plug-in library, reached as the renderer reaches one: through its
// one export getLibDesc and the descriptors' virtual tables, nothing else.
class PluginLibrary {
public:
    using GetLibDescFn = GetLibDescFunction;

    // Loads the library at `path` and finds getLibDesc. Raises a HostError for
    // a missing or unreadable file, a file the loader refuses and a library
    // without getLibDesc.
    static PluginLibrary load(const std::string& path);

    const std::string& path() const { return path_; }
    GetLibDescFn entry() const { return entry_; }
    platform::DynamicLibrary& library() { return library_; }

    // Unloads the library and loads it again from the same path, so that its
    // static objects are destroyed and built anew. Every pointer into the
    // library taken before is stale afterwards. Raises a HostError when the
    // library cannot be loaded again.
    void reload();

    // getLibDesc's answer; raises a HostError when it is null.
    PluginLibDesc* libDesc() const;
    // The descriptors that enumPluginDescs hands over, in order, nulls kept.
    std::vector<PluginDesc*> enumerate() const;
    // The first plug-in class of the library; raises a HostError when the
    // library offers none.
    PluginDesc* firstClass() const;

private:
    PluginLibrary() = default;
    void findEntry();
    std::string path_;
    platform::DynamicLibrary library_;
    GetLibDescFn entry_ = nullptr;
};

}  // namespace hostkit
