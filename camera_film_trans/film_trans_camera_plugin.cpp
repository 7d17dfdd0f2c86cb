#include "film_trans_camera_plugin.h"

#include "film_trans_parameters.h"
#include "zolmi_parameters.h"
#include "zolmi_renderer.h"

FilmTransCamera_Plugin::FilmTransCamera_Plugin(ZUtils::ZolmiPluginDesc* desc) : ZolmiPlugin(desc) {
    ZUtils::ZolmiParameterList* list = parameterList();
    for (const FilmTransParameter& p : kFilmTransParameters) {
        if (list == nullptr) {
            // A host that gave no list cannot keep the cells; they hold the
            // defaults so that the camera still maps sensibly.
            filmtrans::storeDefault(p, camera.params);
        } else if (p.isFlag) {
            list->setParamCache(p.name, &(camera.params.*p.flagCell));
        } else {
            list->setParamCache(p.name, &(camera.params.*p.floatCell));
        }
    }
    camera.frameRecord = nullptr;
    camera.wrappedCamera = nullptr;
}

FilmTransCamera_Plugin::~FilmTransCamera_Plugin() = default;

PluginBase* FilmTransCamera_Plugin::getPlugin() {
    return this;
}

namespace {

// True when `start`, or a camera of this library that it forwards to (however
// deep), is `target`. A frameBegin that took such a chain as the camera to
// forward to would close a loop, and the renderer's own camera, which only
// the chain's last camera holds, would be lost. The walk is bounded so that
// a loop that some other code made still ends.
bool forwardsTo(ZUtils::ZolmiCamera* start, const FilmTransCamera* target) {
    constexpr int kMaxChain = 4096;
    ZUtils::ZolmiCamera* current = start;
    for (int depth = 0; current != nullptr && depth < kMaxChain; ++depth) {
        if (current == target) {
            return true;
        }
        const auto* filmCamera = dynamic_cast<const FilmTransCamera*>(current);
        if (filmCamera == nullptr) {
            return false;
        }
        current = filmCamera->wrappedCamera;
    }
    return current != nullptr;
}

}  // namespace

void FilmTransCamera_Plugin::frameBegin(ZUtils::ZolmiRenderer* renderer) {
    ZolmiPluginInterface::frameBegin(renderer);
    ZUtils::ViewRecord* view = renderer->viewRecord;
    if (!forwardsTo(view->activeCamera, &camera)) {
        camera.wrappedCamera = view->activeCamera;
    }
    camera.frameRecord = renderer->frameRecord;
    view->activeCamera = &camera;
}

void FilmTransCamera_Plugin::frameEnd(ZUtils::ZolmiRenderer* renderer) {
    ZUtils::ViewRecord* view = renderer->viewRecord;
    if (view->activeCamera == &camera) {
        view->activeCamera = camera.wrappedCamera;
    }
}
