// The library's three static objects. They live in this one file so that the
// language's ordering rules fix their order: built top to bottom at load,
// each completely before the next, and destroyed newest first at unload. An
// object whose construction raised is never destroyed.

#include "library_objects.h"

#include "film_trans_param_desc.h"
#include "lib_desc.h"
#include "user_plugin_desc.h"

namespace {
FilmTransCamera_ParamDesc gParamDesc;
UserPluginDesc gUserPluginDesc(&gParamDesc);
LibDesc gLibDesc;
}  // namespace

UserPluginDesc& theUserPluginDesc() {
    return gUserPluginDesc;
}

PluginLibDesc* getLibDesc() {
    return &gLibDesc;
}
