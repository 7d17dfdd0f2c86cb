#pragma once

// The Microsoft-ABI host harness: a host program built like a renderer made
// with Microsoft's compiler would be (Microsoft C++ ABI, the C runtime DLLs,
// no C++ standard library beyond the runtime's own classes). It reaches the
// plug-in DLL through getLibDesc alone and drives it through the interface
// tables, as such a renderer does.

#include <stddef.h>
#include <stdint.h>

#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"

#if defined(__GNUC__)
#define MSABI_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define MSABI_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace msabi {

// Counts one check; prints the failure, formatted like printf, when `ok` is
// false. Answers `ok`.
bool check(bool ok, const char* format, ...) MSABI_PRINTF_FORMAT(2, 3);

int passedCount();
int failedCount();

// The plug-in library as the host holds it while it is loaded.
struct LoadedPlugin {
    PluginLibDesc* lib;
    PluginDesc* desc;  // the library's one plug-in descriptor
};

// A renderer camera that records what reaches it and answers values of its
// own, so that a forwarded call and its result can be told apart from a
// fallback. `sink` points, when set, collect every mapped point in order.
class RecordingCamera final : public ZUtils::ZolmiCamera {
public:
    static constexpr int32_t kRayResult = 0x5EED0001;
    static constexpr int32_t kRaysResult = 0x5EED0002;
    static constexpr int32_t kQueryAResult = 0x5EED0003;
    static constexpr ZUtils::CameraTriple kTriple = {2.0F, 3.0F, 4.0F};

    int32_t computeRay(double x, double y, uint64_t context, uint32_t arg0, uint32_t arg1,
                       uint32_t arg2, uint32_t arg3, uint32_t arg4, uint32_t arg5,
                       uint32_t arg6) override;
    int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys, uint32_t a,
                        uint32_t b, bool flag) override;
    int32_t queryA() override;
    int32_t queryB(uint32_t a, uint32_t b, uint32_t c) override;
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override;
    void notifyA(uint32_t value) override;
    void notifyB(uint32_t value) override;
    void notifyC(uint32_t value) override;
    void notifyD(uint32_t value) override;
    ZUtils::CameraTriple getTriple() override;

    // The last computeRay.
    int rayCalls = 0;
    double rayX = 0.0;
    double rayY = 0.0;
    uint64_t rayContext = 0;
    uint32_t rayArgs[7] = {};
    // The last computeRays, its points copied at the call.
    int raysCalls = 0;
    ZUtils::PointBundle* raysBundle = nullptr;
    const double* raysXs = nullptr;
    const double* raysYs = nullptr;
    double raysXsCopy[ZUtils::kMaxBundlePoints] = {};
    double raysYsCopy[ZUtils::kMaxBundlePoints] = {};
    uint32_t raysA = 0;
    uint32_t raysB = 0;
    bool raysFlag = false;
    // The other operations.
    int queryACalls = 0;
    int queryBCalls = 0;
    int mapPairCalls = 0;
    const ZUtils::CameraPair* mapPairArgument = nullptr;
    int notifyCalls[4] = {};
    uint32_t notifyValues[4] = {};
    int tripleCalls = 0;
    // Where mapped points go in bulk; null for none.
    double* sinkX = nullptr;
    double* sinkY = nullptr;
    size_t sinkCount = 0;
    size_t sinkCapacity = 0;

private:
    void collect(double x, double y);
};

// The checks, in the order a renderer meets them. Each counts its results
// through check().
void checkLibraryAndDescriptor(const LoadedPlugin& plugin);
// The operations called by the slot numbers of the host ABI headers.
void checkSlotNumbers(const LoadedPlugin& plugin);
void checkRegisteredSchema(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host);
void checkInstanceAndFrame(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host);
void checkAllocationFailure(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host);

// Maps every case of INPUT_DIR/cases.tsv (tests/windows/map_inputs.cpp), single
// and batch, and compares each mapped point with EXPECTED_DIR/<points
// file>.<single|batch>.bits, the Linux build's answers. Answers the number of
// points compared.
size_t compareMappingWithLinux(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host,
                               const char* inputDir, const char* expectedDir);

// The instance's host-bound interface, found by id as the host finds it.
ZUtils::ZolmiPluginInterface* hostBoundInterface(Plugin* instance);

}  // namespace msabi
