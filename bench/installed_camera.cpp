#include "installed_camera.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "film_trans_parameters.h"
#include "plugin.h"
#include "plugin_desc.h"
#include "plugin_lib_desc.h"
#include "zolmi_desc_receiver.h"
#include "zolmi_parameters.h"
#include "zolmi_plugin_host.h"
#include "zolmi_plugin_interface.h"

namespace filmbench {

std::int32_t TrivialCamera::computeRay(double, double, std::uint64_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t) {
    return 1;
}
std::int32_t TrivialCamera::computeRays(ZUtils::PointBundle*, const double*, const double*,
                                        std::uint32_t, std::uint32_t, bool) {
    return 1;
}
std::int32_t TrivialCamera::queryA() {
    return 0;
}
std::int32_t TrivialCamera::queryB(std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}
ZUtils::CameraPair TrivialCamera::mapPair(const ZUtils::CameraPair& pair) {
    return pair;
}
void TrivialCamera::notifyA(std::uint32_t) {}
void TrivialCamera::notifyB(std::uint32_t) {}
void TrivialCamera::notifyC(std::uint32_t) {}
void TrivialCamera::notifyD(std::uint32_t) {}
ZUtils::CameraTriple TrivialCamera::getTriple() {
    return ZUtils::CameraTriple{1.0F, 1.0F, 1.0F};
}

namespace {

std::uint64_t bitsOf(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::int32_t fold(std::uint64_t bits) {
    return static_cast<std::int32_t>(bits ^ (bits >> 32));
}

}  // namespace

std::int32_t ConsumingCamera::computeRay(double x, double y, std::uint64_t, std::uint32_t,
                                         std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t, std::uint32_t) {
    return fold(bitsOf(x) ^ (bitsOf(y) << 1));
}

std::int32_t ConsumingCamera::computeRays(ZUtils::PointBundle* bundle, const double* xs,
                                          const double* ys, std::uint32_t, std::uint32_t, bool) {
    const std::uint32_t n = bundle->pointCount;
    std::uint32_t i = 0;
    std::uint64_t sum = 0;
#if defined(__SSE2__)
    // Two points a load, in independent sums, so that the reads alone set the
    // pace, as they would for a camera that vectorises its ray setup.
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                       _mm_setzero_si128()};
    for (; i + 4 <= n; i += 4) {
        sums[0] = _mm_add_epi64(sums[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i)));
        sums[1] = _mm_add_epi64(sums[1], _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i)));
        sums[2] =
            _mm_add_epi64(sums[2], _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i + 2)));
        sums[3] =
            _mm_add_epi64(sums[3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i + 2)));
    }
    const __m128i all =
        _mm_xor_si128(_mm_xor_si128(sums[0], _mm_slli_epi64(sums[1], 1)),
                      _mm_xor_si128(_mm_slli_epi64(sums[2], 2), _mm_slli_epi64(sums[3], 3)));
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), all);
    sum = halves[0] ^ (halves[1] << 4);
#endif
    for (; i < n; ++i) {
        sum += bitsOf(xs[i]) ^ (bitsOf(ys[i]) << 1);
    }
    return fold(sum);
}

namespace {

[[noreturn]] void fail(const std::string& path, const char* what) {
    std::fprintf(stderr, "film_bench: plug-in library '%s': %s\n", path.c_str(), what);
    std::exit(2);
}

class FirstDesc final : public ZUtils::ZolmiPluginDescReceiver {
public:
    std::int32_t receivePluginDesc(PluginDesc* d) override {
        if (desc == nullptr) {
            desc = d;
        }
        return 0;
    }
    PluginDesc* desc = nullptr;
};

}  // namespace

LoadedPlugin::LoadedPlugin(const std::string& path)
    : path_(path),
      handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)),
      host_(nullptr),
      desc_(nullptr) {
    if (handle_ == nullptr) {
        fail(path_, dlerror());
    }
    using GetLibDesc = PluginLibDesc* (*)();
    auto getLibDesc = reinterpret_cast<GetLibDesc>(dlsym(handle_, "getLibDesc"));
    if (getLibDesc == nullptr) {
        fail(path_, "no getLibDesc");
    }
    PluginLibDesc* lib = getLibDesc();
    FirstDesc receiver;
    if (lib != nullptr) {
        lib->enumPluginDescs(&receiver);
    }
    if (receiver.desc == nullptr) {
        fail(path_, "offers no plug-in class");
    }
    desc_ = receiver.desc;
    host_ = new ZUtils::ZolmiPluginHost();
    desc_->registerDesc(host_);
}

LoadedPlugin::~LoadedPlugin() {
    desc_->unregisterDesc(host_);
    delete host_;
    dlclose(handle_);
}

InstalledCamera::InstalledCamera(const LoadedPlugin& plugin, const filmtrans::FilmParams& params,
                                 std::int32_t width, std::int32_t height,
                                 ZUtils::ZolmiCamera& wrapped)
    : desc_(plugin.desc()),
      plugin_(desc_->newPlugin(nullptr)),
      iface_(nullptr),
      view_{&wrapped},
      frame_{width, height},
      renderer_{&view_, &frame_, 0, nullptr} {
    if (plugin_ == nullptr) {
        fail(plugin.path(), "made no instance");
    }
    iface_ = static_cast<ZUtils::ZolmiPluginInterface*>(
        plugin_->getInterface(ZUtils::kZolmiPluginInterfaceId));
    if (iface_ == nullptr) {
        fail(plugin.path(), "instance without the host-bound interface");
    }
    for (const FilmTransParameter& p : kFilmTransParameters) {
        ZUtils::ZolmiPluginParameter value =
            p.isFlag ? ZUtils::ZolmiPluginParameter::makeBool(p.name, params.*p.flagCell != 0)
                     : ZUtils::ZolmiPluginParameter::makeFloat(p.name, params.*p.floatCell);
        if (iface_->setParameter(&value) != 1) {
            fail(plugin.path(), "refused a parameter");
        }
    }
    iface_->frameBegin(&renderer_);
}

InstalledCamera::~InstalledCamera() {
    iface_->frameEnd(&renderer_);
    desc_->deletePlugin(plugin_);
}

}  // namespace filmbench
