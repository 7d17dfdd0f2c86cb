// The plug-in DLL as the Windows loader sees it: it is loaded by a host that
// links none of its code, its library entry has asked the loader not to call
// it when threads start or end, and the loader finds getLibDesc and nothing
// else by name.

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <thread>

#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "tests/windows/loader_flags.h"
#include "tests/windows/module_path.h"

namespace {

using windows_tests::kNoThreadCalls;
using windows_tests::loaderFlagsOf;

class LoadedLibrary {
public:
    explicit LoadedLibrary(const wchar_t* fileName)
        : module_(LoadLibraryW(windows_tests::besideThisProgram(fileName).c_str())),
          error_(module_ == nullptr ? GetLastError() : 0) {}
    ~LoadedLibrary() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    HMODULE get() const { return module_; }
    DWORD error() const { return error_; }

private:
    HMODULE module_;
    DWORD error_;
};

using GetLibDesc = PluginLibDesc* (*)();

GetLibDesc findGetLibDesc(HMODULE module) {
    return reinterpret_cast<GetLibDesc>(
        reinterpret_cast<void*>(GetProcAddress(module, kGetLibDescSymbol)));
}

TEST(PluginLibraryEntry, AsksTheLoaderNotToCallItForThreads) {
    const LoadedLibrary plugin(L"zolmi_CameraFilmTrans.dll");
    ASSERT_NE(nullptr, plugin.get()) << "LoadLibraryW failed, error " << plugin.error();
    bool found = false;
    const ULONG flags = loaderFlagsOf(plugin.get(), found);
    ASSERT_TRUE(found) << "the loader lists no module at the plug-in's base address";
    EXPECT_NE(0U, flags & kNoThreadCalls) << "loader flags 0x" << std::hex << flags;
}

TEST(PluginLibraryEntry, LibraryWithoutSuchAnEntryIsStillCalledForThreads) {
    // The host library keeps the runtime's default entry: the same reading
    // must show the flag clear, or the check above proves nothing.
    const LoadedLibrary host(L"zolmi.dll");
    ASSERT_NE(nullptr, host.get()) << "LoadLibraryW failed, error " << host.error();
    bool found = false;
    const ULONG flags = loaderFlagsOf(host.get(), found);
    ASSERT_TRUE(found) << "the loader lists no module at the host library's base address";
    EXPECT_EQ(0U, flags & kNoThreadCalls) << "loader flags 0x" << std::hex << flags;
}

TEST(PluginLibraryEntry, ThreadsStartedAfterLoadUseTheLibraryAsUsual) {
    const LoadedLibrary plugin(L"zolmi_CameraFilmTrans.dll");
    ASSERT_NE(nullptr, plugin.get()) << "LoadLibraryW failed, error " << plugin.error();
    const GetLibDesc entry = findGetLibDesc(plugin.get());
    ASSERT_NE(nullptr, entry);
    PluginLibDesc* const onMainThread = entry();
    PluginLibDesc* onWorker = nullptr;
    std::string nameOnWorker;
    std::thread worker([&] {
        onWorker = entry();
        nameOnWorker = onWorker != nullptr ? onWorker->getName() : "";
    });
    worker.join();
    EXPECT_EQ(onMainThread, onWorker);
    EXPECT_EQ("CameraFilmTransform", nameOnWorker);
}

TEST(PluginLibraryExports, LoaderFindsGetLibDescAndNoInternalName) {
    const LoadedLibrary plugin(L"zolmi_CameraFilmTrans.dll");
    ASSERT_NE(nullptr, plugin.get()) << "LoadLibraryW failed, error " << plugin.error();
    EXPECT_NE(nullptr, findGetLibDesc(plugin.get()));
    // The library entry, the library's operator new and operator delete and
    // the heap diagnostics stay inside the DLL.
    for (const char* name : {"DllMain", "_Znwy", "_ZdlPv", "_Z17getFreeHeapMemoryv",
                             "_Z10debugPrintPKcz", "_getLibDesc", "getLibDesc@0"}) {
        EXPECT_EQ(nullptr, reinterpret_cast<void*>(GetProcAddress(plugin.get(), name))) << name;
    }
}

}  // namespace
