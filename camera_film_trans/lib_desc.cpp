/*
 * Answers the host with constant strings and lends it the library's static plug-in descriptor,
 * keeping no state between calls.
 */
#include "camera_film_trans/lib_desc.h"

#include "camera_film_trans/library_objects.h"
#include "camera_film_trans/user_plugin_desc.h"
#include "host_api/zolmi_desc_receiver.h"

LibDesc::~LibDesc() = default;

const char* LibDesc::getName() {
    return kFilmTransPluginName;
}

const char* LibDesc::getDescription() {
    return "Camera film transform plugin for Zolmi";
}

std::int32_t LibDesc::enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) {
    if (receiver != nullptr) {
        receiver->receivePluginDesc(&theUserPluginDesc());
    }
    // A null receiver also gets 1, so the result does not prove delivery.
    return 1;
}
