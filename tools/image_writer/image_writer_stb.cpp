// The image writer of builds without OpenImageIO (the Windows tool, which
// Debian's cross compilers ship no image library for): 8-bit PNG only, with
// stb's single-file PNG encoder, linked into the tool.

#include <cerrno>
#include <cstdio>

#include "tools/image_writer/image_writer.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
// The encoder's own code, compiled here alone; it never opens files itself.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Sink {
    ZolmiImageWrite* request;
    int result;
};

void writeChunk(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (sink->result == 0 && size > 0) {
        sink->result =
            sink->request->write(sink->request->context, data, static_cast<std::size_t>(size));
    }
}

int fail(ZolmiImageWrite* request, const char* reason) {
    std::snprintf(request->error, sizeof request->error, "%s", reason);
    return -1;
}

}  // namespace

extern "C" int zolmiWriteImage(ZolmiImageWrite* request) {
    request->error[0] = '\0';
    if (request->format != kZolmiImagePng || request->fileType != kZolmiPixelUInt8) {
        return fail(request, "this build of zolmi-host writes 8-bit PNG files only");
    }
    if (request->pixels == nullptr) {
        return 0;
    }
    if (request->pixelsType != kZolmiPixelUInt8 || request->channels < 1 || request->channels > 4) {
        return fail(request, "the PNG encoder takes 1 to 4 channels of 8-bit pixels");
    }
    Sink sink{request, 0};
    const int stride = request->width * request->channels;
    const int encoded = stbi_write_png_to_func(writeChunk, &sink, request->width, request->height,
                                               request->channels, request->pixels, stride);
    if (sink.result != 0) {
        return sink.result;
    }
    if (encoded == 0) {
        return fail(request, "the PNG encoder ran out of memory");
    }
    return 0;
}

// OpenEXR files are refused here as they are by zolmiWriteImage.
extern "C" int zolmiBeginScanlines(ZolmiScanlineWrite* request, ZolmiScanlineFile** file) {
    if (file != nullptr) {
        *file = nullptr;
    }
    std::snprintf(request->error, sizeof request->error, "%s",
                  "this build of zolmi-host writes 8-bit PNG files only");
    return -1;
}

extern "C" int zolmiWriteScanlines(ZolmiScanlineFile* /*file*/, const float* /*rows*/,
                                   std::int32_t /*rowCount*/) {
    return -1;
}

extern "C" int zolmiEndScanlines(ZolmiScanlineFile* /*file*/, int /*finish*/) {
    return 0;
}
