// The image writer over OpenImageIO, built as a module that zolmi-host loads
// when it writes an image. The file is encoded into memory and then handed to
// the caller's write function, so that every format can go to a pipe or a
// device as well as to a file, and a failed write keeps the system's reason.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tools/image_writer/image_writer.h"

namespace {

struct FormatInfo {
    const char* fileName;  // names the format to OpenImageIO by its extension
    const char* label;
    bool takes[4];  // by ZolmiPixelType: uint8, uint16, half, float
};

constexpr FormatInfo kFormats[] = {
    {"image.png", "PNG", {true, true, false, false}},
    {"image.exr", "OpenEXR", {false, false, true, true}},
    {"image.tif", "TIFF", {true, true, false, true}},
};

constexpr const char* kTypeNames[] = {"uint8", "uint16", "half", "float"};

OIIO::TypeDesc typeOf(ZolmiPixelType type) {
    switch (type) {
        case kZolmiPixelUInt8:
            return OIIO::TypeDesc::UINT8;
        case kZolmiPixelUInt16:
            return OIIO::TypeDesc::UINT16;
        case kZolmiPixelHalf:
            return OIIO::TypeDesc::HALF;
        case kZolmiPixelFloat:
            break;
    }
    return OIIO::TypeDesc::FLOAT;
}

int fail(ZolmiImageWrite* request, const std::string& reason) {
    // OpenImageIO's messages may run over several lines; the tool shows one.
    std::string line = reason.substr(0, reason.find('\n'));
    if (line.empty()) {
        line = "the image library gave no reason";
    }
    std::snprintf(request->error, sizeof request->error, "%s", line.c_str());
    return -1;
}

bool known(std::int32_t value, std::int32_t count) {
    return value >= 0 && value < count;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zolmiWriteImage(ZolmiImageWrite* request) {
    request->error[0] = '\0';
    if (!known(request->format, 3) || !known(request->fileType, 4) ||
        !known(request->pixelsType, 4)) {
        return fail(request, "unknown image format or pixel type");
    }
    const FormatInfo& format = kFormats[request->format];
    if (!format.takes[request->fileType]) {
        return fail(request, std::string(format.label) + " files cannot hold " +
                                 kTypeNames[request->fileType] + " pixels");
    }
    if (request->pixels == nullptr) {
        return 0;
    }
    try {
        OIIO::Filesystem::IOVecOutput memory;
        std::unique_ptr<OIIO::ImageOutput> out =
            OIIO::ImageOutput::create(format.fileName, &memory);
        if (!out) {
            return fail(request, OIIO::geterror());
        }
        // The file's header: size, channels, pixel type and attributes.
        OIIO::ImageSpec header(request->width, request->height, request->channels,
                               typeOf(request->fileType));
        if (request->channelNames != nullptr) {
            header.channelnames.assign(request->channelNames,
                                       request->channelNames + request->channels);
        }
        // TIFF records the colour space in an EXIF directory, which the TIFF
        // writer of OpenImageIO 2.4 misplaces when it writes through an I/O
        // proxy (the file's main directory comes out cut short): TIFF files
        // go without it, and are sRGB or linear by their pixel type alone.
        if (request->colourSpace != nullptr && request->format != kZolmiImageTiff) {
            header.attribute("oiio:ColorSpace", request->colourSpace);
        }
        if (!out->open(format.fileName, header) ||
            !out->write_image(typeOf(request->pixelsType), request->pixels) || !out->close()) {
            return fail(request, out->geterror());
        }
        const std::vector<unsigned char>& bytes = memory.buffer();
        return request->write(request->context, bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        return fail(request, e.what());
    }
}
