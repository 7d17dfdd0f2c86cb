#pragma once

#include "plugin_base/plugin_base.h"

class PluginDesc;

// The base of every plug-in instance: a PluginBase with a private copy of the
// instance's name.
class Plugin : public PluginBase {
public:
    Plugin() = default;
    // Gives the name copy back, then the registry is freed.
    ~Plugin() override;
    // The descriptor that made the instance; null here.
    virtual PluginDesc* getPluginDesc();
    // Stores a private copy of `name`, which must be non-null, zero-terminated
    // and not this object's own current copy. The old copy is given back
    // first, so when the allocation fails the object holds no name.
    virtual void setPluginName(const char* name);

    // The stored copy, or null before the first setPluginName.
    const char* pluginNameCopy() const { return pluginName; }

private:
    char* pluginName = nullptr;
};
