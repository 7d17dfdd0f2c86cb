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
    camera.formSetup(0, 0);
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
    // No ray call runs before frameBegin returns, so the setup is formed
    // without any call reading it meanwhile. A renderer without a frame
    // record gets no ray mapped, and nothing is read of it.
    if (camera.frameRecord != nullptr) {
        camera.formSetup(camera.frameRecord->width, camera.frameRecord->height);
    }
}

std::int32_t FilmTransCamera_Plugin::setParameter(ZUtils::ZolmiPluginParameter* param) {
    const std::int32_t result = ZolmiPlugin::setParameter(param);
    // The host's writes to the cells never overlap ray calls, and neither
    // does this. The frame record may be gone between frames, so the size is
    // the one the setup was last formed for.
    camera.formSetup(camera.formedSetup.inputs.width, camera.formedSetup.inputs.height);
    return result;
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
