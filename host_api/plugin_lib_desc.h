#pragma once

#include <cstdint>

#include "host_api/plugin_base.h"

namespace ZUtils {
class ZolmiPluginDescReceiver;
}

// What a host can ask of a whole plug-in library: its name, a one-line
// description and its plug-in descriptors. The host reaches the one library
// descriptor of a library through its entry point (host_api/plugin_entry.h).
// It belongs to the library and lives until the library is unloaded; the
// host never deletes it. Calls come from the host, one at a time.
class PluginLibDesc : public PluginBase {
public:
    PluginLibDesc() = default;
    ~PluginLibDesc() override = default;
    // Texts that live as long as the library; neither is null or empty.
    virtual const char* getName() = 0;
    virtual const char* getDescription() = 0;
    // Hands each plug-in descriptor of the library (at least one, none
    // null) to `receiver`: the receiver's receivePluginDesc is called once
    // per descriptor, in the same order and with the same pointers on every
    // call, and its answers are ignored. The descriptors live as long as the
    // library. Answers 1.
    //
    // A host passes a receiver of its own. A null receiver is outside this
    // contract; a library that is robust against a careless host answers 1
    // and calls nothing then (the validator checks this only with --strict).
    virtual std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) = 0;

    // The slots of this table: PluginBase's, then these.
    struct Slots {
        enum : int { getName = PluginBase::Slots::count, getDescription, enumPluginDescs, count };
    };
};
