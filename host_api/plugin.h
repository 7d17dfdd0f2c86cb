#pragma once

#include "host_api/plugin_base.h"

class PluginDesc;

// The base of every plug-in instance: a PluginBase with a private copy of the
// instance's name. A host gets instances from PluginDesc::newPlugin and gives
// them back to the same descriptor's deletePlugin; it never deletes one
// itself.
class Plugin : public PluginBase {
public:
    Plugin() = default;
    // Gives the name copy back, then the registry is freed.
    ~Plugin() override;
    // The descriptor whose newPlugin made the instance, the same on every
    // call: a host finds an instance's class, and the deletePlugin that
    // takes it, by this. Every plug-in class that declares the host-bound
    // interface answers it (ZolmiPlugin does); this base, which knows no
    // descriptor, answers null. Not owned by the caller; lives as long as
    // the library.
    virtual PluginDesc* getPluginDesc();
    // Stores a private copy of `name`, which must be non-null, zero-terminated
    // and not this object's own current copy; the caller keeps `name`. The
    // old copy is given back first, so when the allocation fails the object
    // holds no name.
    virtual void setPluginName(const char* name);

    // The stored copy, or null before the first setPluginName. Not part of
    // the table: only the plug-in's own code reads it.
    const char* pluginNameCopy() const { return pluginName; }

    // The slots of this table: PluginBase's, then these two.
    struct Slots {
        enum : int { getPluginDesc = PluginBase::Slots::count, setPluginName, count };
    };

private:
    char* pluginName = nullptr;
};
