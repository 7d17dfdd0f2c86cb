#include "lib_desc.h"

#include "library_objects.h"
#include "user_plugin_desc.h"
#include "zolmi_desc_receiver.h"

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
    return 1;
}
