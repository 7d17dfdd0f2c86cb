#include "camera_film_trans/film_trans_camera_plugin.h"

#include "camera_film_trans/film_trans_parameters.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_camera_chain.h"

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

void FilmTransCamera_Plugin::frameBegin(ZUtils::ZolmiRenderer* renderer) {
    ZolmiPluginInterface::frameBegin(renderer);
    ZUtils::ViewRecord* view = renderer->viewRecord;
    ZUtils::ZolmiCamera* active = view->activeCamera;
    // A second frameBegin, or one under another instance that forwards to
    // this one, keeps the camera taken before: taking the active camera then
    // would make this camera forward to itself.
    if (!ZUtils::forwardsToCamera(active, camera, &FilmTransCamera::wrappedCamera)) {
        camera.wrappedCamera = active;
    }
    camera.frameRecord = renderer->frameRecord;
    view->activeCamera = &camera;
    holdsTakenCamera = true;
}

void FilmTransCamera_Plugin::frameEnd(ZUtils::ZolmiRenderer* renderer) {
    // Without a frameBegin since the last frameEnd there is no taken camera
    // to give back; the renderer's camera, whatever it is, stays.
    if (!holdsTakenCamera) {
        return;
    }
    renderer->viewRecord->activeCamera = camera.wrappedCamera;
    holdsTakenCamera = false;
}
