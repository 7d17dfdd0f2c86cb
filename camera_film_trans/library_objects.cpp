// The library's three static objects. They live in this one file so that the
// language's ordering rules fix their order: built top to bottom at load,
// each completely before the next, and destroyed newest first at unload. An
// object whose construction raised is never destroyed.

#include "camera_film_trans/library_objects.h"

#include "camera_film_trans/film_trans_param_desc.h"
#include "camera_film_trans/lib_desc.h"
#include "camera_film_trans/user_plugin_desc.h"

// Building the schema allocates; when that fails the exception leaves the
// library's load, which the host sees as a failed load.
namespace {
FilmTransCamera_ParamDesc gParamDesc;         // NOLINT(cert-err58-cpp)
UserPluginDesc gUserPluginDesc(&gParamDesc);  // NOLINT(cert-err58-cpp)
LibDesc gLibDesc;
}  // namespace

UserPluginDesc& theUserPluginDesc() {
    return gUserPluginDesc;
}

PluginLibDesc* getLibDesc() {
    return &gLibDesc;
}
