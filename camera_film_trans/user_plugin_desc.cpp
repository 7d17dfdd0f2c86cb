#include "camera_film_trans/user_plugin_desc.h"

#include "camera_film_trans/film_trans_camera_plugin.h"
#include "camera_film_trans/film_trans_param_desc.h"
#include "host_api/zolmi_plugin_interface.h"

UserPluginDesc::UserPluginDesc(FilmTransCamera_ParamDesc* schema) : ZolmiPluginDesc(schema) {}

// Neither unregisters from a host nor touches the schema.
UserPluginDesc::~UserPluginDesc() = default;

PluginId UserPluginDesc::getPluginID() {
    return kFilmTransPluginId;
}

Plugin* UserPluginDesc::newPlugin(void* /*arg*/) {
    // The new-expression gives the storage back through operator delete when
    // the constructor raises.
    return new FilmTransCamera_Plugin(this);
}

void UserPluginDesc::deletePlugin(Plugin* plugin) {
    delete plugin;
}

std::int32_t UserPluginDesc::supportsInterface(InterfaceId id) {
    return (id == kFilmTransExtraInterfaceId || id == ZUtils::kZolmiPluginInterfaceId) ? 1 : 0;
}

const char* UserPluginDesc::getName() {
    return kFilmTransPluginName;
}
