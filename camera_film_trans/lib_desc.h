#pragma once

#include "host_api/plugin_lib_desc.h"

// The library descriptor: names the library, describes it in one line and
// hands the host the library's one plug-in descriptor. One static object of
// the library, never deleted by it.
class LibDesc final : public PluginLibDesc {
public:
    LibDesc() = default;
    ~LibDesc() override;

    // "CameraFilmTransform": the library and its one plug-in class share a name.
    const char* getName() override;
    const char* getDescription() override;
    // Hands the plug-in descriptor to a non-null `receiver` once; returns 1.
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) override;
};
