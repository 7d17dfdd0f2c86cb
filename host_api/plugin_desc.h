#pragma once

#include <cstdint>

#include "host_api/plugin_base.h"

class Plugin;
namespace ZUtils {
class ZolmiPluginHost;
}

// What a host can ask of one plug-in class: its id and name, instances made
// and destroyed, the interface ids its instances declare, and registration
// with a plug-in host. Derived descriptors keep these slots in this order.
//
// Every call is made by the host, none by the library itself, one at a time
// for one descriptor. A descriptor lives as long as the library: from
// getLibDesc until the library is unloaded; the host owns none.
//
// A host passes the objects these calls take; a null one is outside the
// contract. A descriptor that is robust against a careless host ignores a
// null instance in deletePlugin and a null host in registerDesc and
// unregisterDesc (the validator checks this only with --strict).
class PluginDesc : public PluginBase {
public:
    PluginDesc() = default;
    ~PluginDesc() override = default;
    // The same id on every call; identifies the plug-in class to the host.
    virtual PluginId getPluginID() = 0;
    // A new instance, owned by the caller until it goes to deletePlugin of
    // this descriptor. `arg` is the caller's and may be ignored. Never null:
    // an allocation failure raises the library's allocation exception, which
    // passes out to the host, and no half-built instance is left behind.
    virtual Plugin* newPlugin(void* arg) = 0;
    // Destroys an instance made by this descriptor's newPlugin, through its
    // virtual destructor. The host calls it with each instance once and uses
    // the instance no more. An instance is destroyed between frames (not
    // between its frameBegin and frameEnd).
    virtual void deletePlugin(Plugin* plugin) = 0;
    // 1 for each interface id the class declares for its instances, else 0;
    // ids are compared over all 64 bits.
    virtual std::int32_t supportsInterface(InterfaceId id) = 0;
    // The class name, not empty, the same text on every call; lives as long
    // as the library.
    virtual const char* getName() = 0;
    // Registration with the plug-in host `host` (not owned; it outlives the
    // registration): a plug-in class registers its descriptor with the host
    // (host->registerPluginDesc(this)) and, when it has parameters, hands the
    // host its schema (ZolmiParameterListDesc::registerParameters). The host
    // learns of the class and its parameters only so. This base, which has
    // nothing to tell, does nothing; ZolmiPluginDesc does both.
    virtual void registerDesc(ZUtils::ZolmiPluginHost* host);
    // The reverse of registerDesc, with the same host: a plug-in class
    // removes its descriptor (host->unregisterPluginDesc(this)).
    virtual void unregisterDesc(ZUtils::ZolmiPluginHost* host);
    // Nothing here; null.
    virtual void* queryExtra();

    // The slots of this table: PluginBase's, then these.
    struct Slots {
        enum : int {
            getPluginID = PluginBase::Slots::count,
            newPlugin,
            deletePlugin,
            supportsInterface,
            getName,
            registerDesc,
            unregisterDesc,
            queryExtra,
            count
        };
    };
};
