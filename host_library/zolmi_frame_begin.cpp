// The host's own frame-start work. It is the one member of the host-bound
// interface that the host library defines: ZolmiPluginInterface::frameBegin
// is declared with the host ABI (host_api/zolmi_plugin_interface.h), exported
// from here, and every plug-in imports it by name. A plug-in that replaces
// frameBegin calls it first, before its own work.
//
// It keeps a count of the frames begun on the renderer and the camera that
// was active at that moment, so that a frame's start can be observed from
// outside.

#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"

namespace ZUtils {

void ZolmiPluginInterface::frameBegin(ZolmiRenderer* renderer) {
    if (renderer == nullptr) {
        return;
    }
    ++renderer->framesBegun;
    renderer->cameraAtFrameBegin =
        renderer->viewRecord != nullptr ? renderer->viewRecord->activeCamera : nullptr;
}

}  // namespace ZUtils
