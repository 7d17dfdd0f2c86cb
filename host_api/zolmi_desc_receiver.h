#pragma once

#include <cstdint>

class PluginDesc;

namespace ZUtils {

// The host's receiver for PluginLibDesc::enumPluginDescs. Its first virtual
// operation takes each plug-in descriptor of the library in turn; a library
// calls nothing else of it. The receiver belongs to the host and is valid for
// the enumPluginDescs call alone; the library keeps no pointer to it.
class ZolmiPluginDescReceiver {
public:
    // Called once per plug-in descriptor; libraries ignore the result.
    // Called once per plug-in descriptor, during enumPluginDescs and on the
    // caller's thread; libraries ignore the result.
    virtual std::int32_t receivePluginDesc(PluginDesc* desc) = 0;

    // The slots of this table: receivePluginDesc is the first entry.
    struct Slots {
        enum : int { receivePluginDesc, count };
    };

protected:
    ZolmiPluginDescReceiver() = default;
    ZolmiPluginDescReceiver(const ZolmiPluginDescReceiver&) = default;
    ZolmiPluginDescReceiver& operator=(const ZolmiPluginDescReceiver&) = default;
    ~ZolmiPluginDescReceiver() = default;
};

}  // namespace ZUtils
