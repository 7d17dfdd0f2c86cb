#pragma once

#include <cstdint>

#include "zolmi_api.h"

class PluginDesc;

namespace ZUtils {

class ZolmiParameterListDesc;

// The host's registry of plug-in classes. Plug-in descriptors register
// themselves here; their schemas arrive through
// ZolmiParameterListDesc::registerParameters. The host does not own the
// descriptors or schemas: they belong to the plug-in library and must stay
// alive until unregistered. Not thread-safe.
class ZOLMI_API ZolmiPluginHost {
public:
    ZolmiPluginHost();
    virtual ~ZolmiPluginHost();
    ZolmiPluginHost(const ZolmiPluginHost&) = delete;
    ZolmiPluginHost& operator=(const ZolmiPluginHost&) = delete;

    // Adds `desc` to the registry (once; a repeat changes nothing). 1, or 0 for null.
    virtual std::int32_t registerPluginDesc(PluginDesc* desc);
    // Removes `desc` and forgets its schema. 1 when it was registered, else 0.
    virtual std::int32_t unregisterPluginDesc(PluginDesc* desc);

    // Read access for tools, in order of registration.
    std::int32_t descCount() const;
    PluginDesc* descAt(std::int32_t index) const;  // null when out of range
    // The schema registered for `desc`, or null.
    const ZolmiParameterListDesc* schemaFor(const PluginDesc* desc) const;

    // Called by ZolmiParameterListDesc::registerParameters. Records `schema`
    // for `desc`, replacing an earlier one.
    void addSchema(PluginDesc* desc, const ZolmiParameterListDesc* schema);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace ZUtils
