#include "host_api/plugin.h"

#include <cstring>
#include <new>

Plugin::~Plugin() {
    if (pluginName != nullptr) {
        ::operator delete(pluginName);
    }
    pluginName = nullptr;
}

PluginDesc* Plugin::getPluginDesc() {
    return nullptr;
}

void Plugin::setPluginName(const char* name) {
    if (pluginName != nullptr) {
        ::operator delete(pluginName);
        // Without this, a throwing allocation below would leave the destructor a freed block.
        pluginName = nullptr;
    }
    const std::size_t length = std::strlen(name);
    pluginName = static_cast<char*>(::operator new(length + 1));
    std::memcpy(pluginName, name, length + 1);
}
