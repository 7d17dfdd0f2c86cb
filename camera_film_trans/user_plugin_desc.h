#pragma once

#include "host_api/plugin_ids.h"
#include "host_binding/zolmi_plugin_desc.h"

class FilmTransCamera_ParamDesc;

// The id of the CameraFilmTransform class; the high 32 bits are zero.
inline constexpr PluginId kFilmTransPluginId = 2010042200;  // 0x77CECF58
// The second interface id the class declares for its instances, beside the
// host-bound interface id. The library puts no interface object under it.
inline constexpr InterfaceId kFilmTransExtraInterfaceId = 2004287504;  // 0x77770010
// The name of the plug-in class and of the library.
inline constexpr char kFilmTransPluginName[] = "CameraFilmTransform";

// The descriptor of the CameraFilmTransform class: its identity, and the
// factory of its instances. One static object of the library; it keeps no
// record of the instances it made.
class UserPluginDesc final : public ZUtils::ZolmiPluginDesc {
public:
    explicit UserPluginDesc(FilmTransCamera_ParamDesc* schema);
    ~UserPluginDesc() override;

    PluginId getPluginID() override;
    // A new FilmTransCamera_Plugin; `arg` is ignored. Never null: allocation
    // failure raises before anything is built, and a failure during
    // construction releases the storage before it passes on.
    Plugin* newPlugin(void* arg) override;
    // Destroys an instance through its virtual destructor; null is ignored.
    void deletePlugin(Plugin* plugin) override;
    // 1 for the host-bound interface id and kFilmTransExtraInterfaceId, over
    // all 64 bits; 0 otherwise.
    std::int32_t supportsInterface(InterfaceId id) override;
    const char* getName() override;
};
