// A host written against the installed stand-in host library: loads each
// plug-in library named on the command line, registers its classes with a
// plug-in host and prints "<library>: <class> <parameter count>" per class.

#include <dlfcn.h>

#include <cstdio>

#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"

namespace {

class Registrar final : public ZUtils::ZolmiPluginDescReceiver {
public:
    explicit Registrar(ZUtils::ZolmiPluginHost& host) : host_(host) {}
    std::int32_t receivePluginDesc(PluginDesc* desc) override {
        if (desc != nullptr) {
            desc->registerDesc(&host_);
        }
        return 1;
    }

private:
    ZUtils::ZolmiPluginHost& host_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "consumer_host: cannot load '%s': %s\n", argv[i], dlerror());
            return 1;
        }
        using GetLibDesc = PluginLibDesc* (*)();
        auto entry = reinterpret_cast<GetLibDesc>(dlsym(handle, kGetLibDescSymbol));
        if (entry == nullptr) {
            std::fprintf(stderr, "consumer_host: '%s' does not export getLibDesc\n", argv[i]);
            return 1;
        }
        PluginLibDesc* lib = entry();
        ZUtils::ZolmiPluginHost host;
        Registrar registrar(host);
        lib->enumPluginDescs(&registrar);
        for (std::int32_t c = 0; c < host.descCount(); ++c) {
            PluginDesc* desc = host.descAt(c);
            const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(desc);
            std::printf("%s: %s %d\n", lib->getName(), desc->getName(),
                        schema != nullptr ? static_cast<int>(schema->parameterCount()) : -1);
        }
        for (std::int32_t c = host.descCount(); c > 0; --c) {
            host.descAt(c - 1)->unregisterDesc(&host);
        }
        // The library stays loaded: its objects were registered above.
    }
    return 0;
}
