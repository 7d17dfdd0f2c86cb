// The one translation unit of zolmi-host that includes OpenImageIO. It sees
// nothing of the host's cameras, renderer records or plug-in objects: only
// the plain FloatImage crosses into it, so that, should an OpenImageIO need
// type information, this file alone can be built with it while the cameras
// keep none, as in a renderer built with -fno-rtti.
#include "tools/zolmi-host/exr_writer.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <memory>

namespace zhost {

bool canWriteExr() {
    return true;
}

std::string writeExr(std::FILE* stream, const FloatImage& image) {
    // The image is encoded into memory and then written to the caller's
    // stream, so that the caller decides where the bytes go (a temporary file
    // that is renamed into place once complete).
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create("exr");
    if (!out) {
        return "OpenImageIO has no OpenEXR writer: " + OIIO::geterror();
    }
    if (!out->supports("ioproxy") || !out->set_ioproxy(&memory)) {
        return "OpenImageIO's OpenEXR writer cannot write to memory";
    }
    OIIO::ImageSpec spec(image.width, image.height, 4, OIIO::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    if (!out->open("stmap.exr", spec) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data()) || !out->close()) {
        return out->geterror();
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return "short write";
    }
    return {};
}

}  // namespace zhost
