#pragma once

#include <cstdint>

#include "host_api/plugin_ids.h"

class PluginBase;

// An interface object that a host can look up on a plug-in object by id.
// Defined entirely here so that hosts can implement interfaces of their own
// without linking any plug-in code.
//
// Lifetime: an interface belongs to whoever made it, never to the registry
// that lists it, and stays alive while it is registered.
class PluginInterface {
public:
    PluginInterface() = default;
    PluginInterface(const PluginInterface&) = delete;
    PluginInterface& operator=(const PluginInterface&) = delete;
    // Nothing to free.
    virtual ~PluginInterface() = default;
    // The id under which this interface answers; the same on every call.
    virtual InterfaceId getInterfaceID() = 0;
    // The plug-in object that owns this interface; may be null.
    virtual PluginBase* getPlugin() = 0;
    // A type string that lives as long as the library that made the
    // interface, or null.
    virtual const char* getInterfaceName() { return nullptr; }
    // Hands the interface back to its plug-in object (its releaseInterface,
    // when getPlugin answers one); never destroys it.
    virtual void release();

    // The slots of this table.
    struct Slots {
        enum : int { destructor, getInterfaceID, getPlugin, getInterfaceName, release, count };
    };
};

// One entry of a plug-in object's interface registry. Belongs to exactly one
// registry; the interface it points to does not belong to the registry. A
// host that walks a registry reads these three fields in this order.
struct InterfaceNode {
    PluginInterface* iface;  // may be null: nothing prevents registering null
    std::int32_t owned;      // non-zero: `iface->release()` is called when the node is freed
    InterfaceNode* next;     // null at the tail
};

// Every plug-in instance, descriptor and library descriptor is a PluginBase:
// an object with a small registry of interfaces that the host looks up by id.
// The registry never destroys an interface; an interface must stay alive while
// it is registered.
//
// Threads: none of these calls locks anything. The host serialises its use of
// one object; different objects may be used from different threads.
// Calls may come in any order between construction and destruction.
class PluginBase {
public:
    PluginBase() = default;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;
    // Frees the registry, calling release() on every interface still
    // registered as owned, the earliest registered first. During that, the
    // object already answers as a plain PluginBase: a releaseInterface that
    // an interface calls back reaches the do-nothing version below.
    virtual ~PluginBase();
    // The most recently added interface reporting `id`, or null. Never
    // transfers ownership: the answer lives as long as its owner keeps it.
    // A derived class may answer some ids itself before the registry.
    virtual PluginInterface* getInterface(InterfaceId id);
    // The hook through which an interface hands itself back; does nothing.
    virtual void releaseInterface(PluginInterface* iface);
    // Registers `iface` at the head of the registry; returns 1. No check for
    // null, duplicates or ids reported twice. Allocation failure propagates
    // (as the library's allocation exception) and leaves the registry as it
    // was.
    virtual std::int32_t addInterface(PluginInterface* iface, std::int32_t owned);
    // Unlinks the newest node holding exactly `iface` without calling it;
    // 1 when found, else 0.
    virtual std::int32_t removeInterface(PluginInterface* iface);

    // The slots of this table; every table that derives from it begins so.
    struct Slots {
        enum : int {
            destructor,
            getInterface,
            releaseInterface,
            addInterface,
            removeInterface,
            count
        };
    };

protected:
    InterfaceNode* interfaceList = nullptr;  // head: the interface registered last

private:
    static void freeNodes(InterfaceNode* head);
};

inline void PluginInterface::release() {
    if (PluginBase* plugin = getPlugin()) {
        plugin->releaseInterface(this);
    }
}
