// The host's own frame-start work, run by ZolmiPluginInterface::frameBegin
// before a plug-in that replaces it does its own. It keeps a count of the
// frames begun on the renderer and the camera that was active at that moment,
// so that a frame's start can be observed from outside.

#include "host_binding/zolmi_plugin_interface.h"
#include "host_binding/zolmi_renderer.h"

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
