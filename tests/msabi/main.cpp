// msabi_host: the Microsoft-ABI host harness.
//
// usage: msabi_host [INPUT_DIR EXPECTED_DIR]
//
// Loads zolmi_CameraFilmTrans.dll from the program's folder, finds its
// library descriptor through the export getLibDesc alone, and checks what a
// renderer built with Microsoft's compiler relies on: names and ids, the
// schema as registered with the host, a whole frame, every camera call,
// deleting instances, the allocation failure caught as std::bad_alloc, and
// the order in which the library's static objects go at unload, and that the
// loader no longer calls the plug-in for threads. With the two
// folders it also maps the points of INPUT_DIR and compares them bit for bit
// with the Linux build's answers in EXPECTED_DIR. The last line reads
// "N passed, N failed"; the exit status is 0 only when nothing failed.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "host_api/plugin.h"
#include "host_api/plugin_base.h"
#include "host_api/plugin_entry.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "tests/msabi/harness.h"
#include "tests/windows/loader_flags.h"

namespace msabi {

namespace {

int gPassed = 0;
int gFailed = 0;

constexpr char kPluginFile[] = "zolmi_CameraFilmTrans.dll";

using GetLibDesc = PluginLibDesc* (*)();

// An interface that the host registers, as owned, on the library descriptor
// and on the plug-in descriptor. The library releases owned interfaces when
// it destroys the object that holds them, so the order of the releases is
// the order in which the static objects are destroyed at unload; each
// release also notes whether the parameter schema, the object built first,
// still stands (the host forgets a schema when it is destroyed).
class UnloadWitness final : public PluginInterface {
public:
    UnloadWitness(const char* name, PluginDesc* desc, const ZUtils::ZolmiPluginHost& host)
        : name_(name), desc_(desc), host_(host) {}

    InterfaceId getInterfaceID() override { return 0x5EED0000ULL; }
    PluginBase* getPlugin() override { return nullptr; }
    void release() override {
        if (sReleaseCount < kMaxReleases) {
            sReleased[sReleaseCount] = name_;
            sSchemaStood[sReleaseCount] = host_.schemaFor(desc_) != nullptr;
        }
        ++sReleaseCount;
    }

    static constexpr int kMaxReleases = 4;
    static int sReleaseCount;
    static const char* sReleased[kMaxReleases];
    static bool sSchemaStood[kMaxReleases];

private:
    const char* name_;
    PluginDesc* desc_;
    const ZUtils::ZolmiPluginHost& host_;
};

int UnloadWitness::sReleaseCount = 0;
const char* UnloadWitness::sReleased[kMaxReleases] = {};
bool UnloadWitness::sSchemaStood[kMaxReleases] = {};

class FirstDescriptor final : public ZUtils::ZolmiPluginDescReceiver {
public:
    int32_t receivePluginDesc(PluginDesc* desc) override {
        if (count++ == 0) {
            first = desc;
        }
        return 1;
    }
    int count = 0;
    PluginDesc* first = nullptr;
};

// The plug-in beside this program.
HMODULE loadPlugin() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return nullptr;
    }
    char* slash = strrchr(path, '\\');
    if (slash == nullptr ||
        static_cast<size_t>(slash + 1 - path) + sizeof kPluginFile > sizeof path) {
        return nullptr;
    }
    memcpy(slash + 1, kPluginFile, sizeof kPluginFile);
    return LoadLibraryA(path);
}

// The plug-in's entry asked the loader to leave it out of thread start and
// end; the host library, whose entry does not, shows the flag clear, so the
// reading itself is sound.
void checkThreadNotificationsOff(HMODULE plugin) {
    bool found = false;
    const ULONG pluginFlags = windows_tests::loaderFlagsOf(plugin, found);
    check(found && (pluginFlags & windows_tests::kNoThreadCalls) != 0,
          "the loader has thread notifications off for the plug-in (flags 0x%lx)", pluginFlags);
    bool hostFound = false;
    const ULONG hostFlags = windows_tests::loaderFlagsOf(GetModuleHandleA("zolmi.dll"), hostFound);
    check(hostFound && (hostFlags & windows_tests::kNoThreadCalls) == 0,
          "the loader still calls zolmi.dll for threads (flags 0x%lx)", hostFlags);
}

void checkUnloadOrder(HMODULE module, const LoadedPlugin& plugin,
                      const ZUtils::ZolmiPluginHost& host) {
    UnloadWitness libWitness("library descriptor", plugin.desc, host);
    UnloadWitness descWitness("plug-in descriptor", plugin.desc, host);
    check(plugin.lib->addInterface(&libWitness, 1) == 1, "addInterface on the library descriptor");
    check(plugin.desc->addInterface(&descWitness, 1) == 1,
          "addInterface on the plug-in descriptor");
    check(host.schemaFor(plugin.desc) != nullptr, "the schema is registered before unload");

    check(FreeLibrary(module) != FALSE, "FreeLibrary of the plug-in");
    const int n = UnloadWitness::sReleaseCount;
    check(n == 2, "unload released %d owned interfaces; expected 2", n);
    if (n == 2) {
        check(strcmp(UnloadWitness::sReleased[0], "library descriptor") == 0 &&
                  strcmp(UnloadWitness::sReleased[1], "plug-in descriptor") == 0,
              "unload destroyed the %s, then the %s; expected the library descriptor first",
              UnloadWitness::sReleased[0], UnloadWitness::sReleased[1]);
        check(UnloadWitness::sSchemaStood[0] && UnloadWitness::sSchemaStood[1],
              "the schema stood while both descriptors were destroyed");
    }
    check(host.schemaFor(plugin.desc) == nullptr,
          "the schema was destroyed at unload, after the descriptors");
}

}  // namespace

bool check(bool ok, const char* format, ...) {
    if (ok) {
        ++gPassed;
        return true;
    }
    ++gFailed;
    va_list arguments;
    va_start(arguments, format);
    fputs("FAIL: ", stdout);
    vfprintf(stdout, format, arguments);
    fputs("\n", stdout);
    va_end(arguments);
    fflush(stdout);
    return false;
}

int passedCount() {
    return gPassed;
}

int failedCount() {
    return gFailed;
}

ZUtils::ZolmiPluginInterface* hostBoundInterface(Plugin* instance) {
    // The host knows the interface by its id: an object that answers the id
    // is that interface.
    return static_cast<ZUtils::ZolmiPluginInterface*>(
        instance->getInterface(ZUtils::kZolmiPluginInterfaceId));
}

}  // namespace msabi

int main(int argc, char** argv) {
    using namespace msabi;
    if (argc != 1 && argc != 3) {
        fprintf(stderr, "usage: msabi_host [INPUT_DIR EXPECTED_DIR]\n");
        return 2;
    }
    HMODULE module = loadPlugin();
    if (module == nullptr) {
        fprintf(stderr, "msabi_host: cannot load %s beside this program (error %lu)\n", kPluginFile,
                GetLastError());
        return 1;
    }
    auto getLibDesc = reinterpret_cast<GetLibDesc>(GetProcAddress(module, kGetLibDescSymbol));
    if (getLibDesc == nullptr || getLibDesc() == nullptr) {
        fprintf(stderr, "msabi_host: %s has no getLibDesc, or it answers null\n", kPluginFile);
        return 1;
    }
    checkThreadNotificationsOff(module);
    LoadedPlugin plugin{getLibDesc(), nullptr};
    check(getLibDesc() == plugin.lib, "getLibDesc answers the same pointer on every call");
    FirstDescriptor receiver;
    check(plugin.lib->enumPluginDescs(&receiver) == 1 && receiver.count == 1 &&
              receiver.first != nullptr,
          "enumPluginDescs hands over one descriptor (%d) and answers 1", receiver.count);
    plugin.desc = receiver.first;
    if (plugin.desc == nullptr) {
        printf("%d passed, %d failed\n", passedCount(), failedCount());
        return 1;
    }

    size_t compared = 0;
    {
        ZUtils::ZolmiPluginHost host;
        checkLibraryAndDescriptor(plugin);
        checkSlotNumbers(plugin);
        checkRegisteredSchema(plugin, host);
        checkInstanceAndFrame(plugin, host);
        checkAllocationFailure(plugin, host);
        if (argc == 3) {
            compared = compareMappingWithLinux(plugin, host, argv[1], argv[2]);
        }
        checkUnloadOrder(module, plugin, host);
    }

    if (argc == 3) {
        printf("%d passed, %d failed; %zu points compared bit for bit with the Linux build\n",
               passedCount(), failedCount(), compared);
    } else {
        printf("%d passed, %d failed\n", passedCount(), failedCount());
    }
    return failedCount() == 0 ? 0 : 1;
}
