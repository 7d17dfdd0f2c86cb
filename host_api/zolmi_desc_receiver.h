#pragma once

#include <cstdint>

class PluginDesc;

namespace ZUtils {

// The host's receiver for PluginLibDesc::enumPluginDescs. Its first virtual
// operation takes each plug-in descriptor of the library in turn.
class ZolmiPluginDescReceiver {
public:
    // Called once per plug-in descriptor; libraries ignore the result.
    virtual std::int32_t receivePluginDesc(PluginDesc* desc) = 0;

protected:
    ZolmiPluginDescReceiver() = default;
    ZolmiPluginDescReceiver(const ZolmiPluginDescReceiver&) = default;
    ZolmiPluginDescReceiver& operator=(const ZolmiPluginDescReceiver&) = default;
    ~ZolmiPluginDescReceiver() = default;
};

}  // namespace ZUtils
