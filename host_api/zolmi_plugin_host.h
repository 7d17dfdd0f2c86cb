#pragma once

#include <cstdint>

#include "host_api/zolmi_api.h"

class PluginDesc;

namespace ZUtils {

class ZolmiParameterListDesc;

// The host's registry of plug-in classes. Plug-in descriptors register
// themselves here; their schemas arrive through
// ZolmiParameterListDesc::registerParameters. The host owns neither the
// descriptors nor the schemas: they belong to the plug-in library. The host
// never calls a descriptor; it only keeps, compares and hands back the
// pointers, so a descriptor that is gone still counts as registered until it
// is unregistered. A schema that is destroyed is forgotten at once. Not
// thread-safe: one caller at a time.
class ZOLMI_API ZolmiPluginHost {
public:
    ZolmiPluginHost();  // an empty registry
    // Unlinks itself from every schema it holds; touches no descriptor.
    virtual ~ZolmiPluginHost();
    ZolmiPluginHost(const ZolmiPluginHost&) = delete;
    ZolmiPluginHost& operator=(const ZolmiPluginHost&) = delete;

    // Appends `desc` to the registry once; a repeat changes nothing and still
    // answers 1. Returns 0 for null. Allocation failure raises std::bad_alloc
    // and registers nothing.
    virtual std::int32_t registerPluginDesc(PluginDesc* desc);
    // Removes `desc` and forgets its schema (even when `desc` itself was never
    // registered). 1 when `desc` was registered, else 0.
    virtual std::int32_t unregisterPluginDesc(PluginDesc* desc);

    // The slots a plug-in calls: registering and unregistering sit side by
    // side right behind the destructor.
    struct Slots {
        enum : int { destructor, registerPluginDesc, unregisterPluginDesc, count };
    };

    // Read access for tools, in order of registration.
    std::int32_t descCount() const;
    PluginDesc* descAt(std::int32_t index) const;  // null when out of range
    // The schema recorded for `desc`, or null.
    const ZolmiParameterListDesc* schemaFor(const PluginDesc* desc) const;

    // Called by ZolmiParameterListDesc::registerParameters. Records `schema`
    // for `desc`, replacing an earlier one, whether or not `desc` is
    // registered. A null `desc` or `schema` records nothing. Allocation
    // failure raises std::bad_alloc and records nothing.
    void addSchema(PluginDesc* desc, const ZolmiParameterListDesc* schema);

private:
    friend class ZolmiParameterListDesc;
    // Called by a schema's destructor: drops every record of `schema`.
    void forgetSchema(const ZolmiParameterListDesc* schema);
    // Unlinks `schema` from this host once no record refers to it.
    void unlinkIfUnused(const ZolmiParameterListDesc* schema);

    struct Impl;
    Impl* impl_;
};

}  // namespace ZUtils
