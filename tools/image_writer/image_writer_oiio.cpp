// The image writer over OpenImageIO, built as a module that zolmi-host loads
// when it writes an image. The file is encoded into memory and then handed to
// the caller's write function, so that every format can go to a pipe or a
// device as well as to a file, and a failed write keeps the system's reason.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A file of this process's own in the temporary folder, removed when it goes
// out of scope. TIFF files pass through one: the colour space goes into the
// file's EXIF directory, which the TIFF writer of OpenImageIO 2.4 misplaces
// when it writes to memory through an I/O proxy (the main directory comes out
// cut short), and writes right to a file.
class TemporaryFile {
public:
    TemporaryFile() {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                "/zolmi-image-XXXXXX.tif";
        fd_ = mkstemps(path_.data(), 4);
        if (fd_ < 0) {
            reason_ = "cannot create a temporary file in " + path_.substr(0, path_.rfind('/')) +
                      ": " + std::strerror(errno);
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            close(fd_);
            unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool made() const { return fd_ >= 0; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // The file's bytes, as its writer left them; false with the reason set
    // when they cannot be read.
    bool read(std::vector<unsigned char>& bytes) {
        bytes.clear();
        unsigned char block[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t got = pread(fd_, block, sizeof block, at);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                reason_ = "cannot read back " + path_ + ": " + std::strerror(errno);
                return false;
            }
            if (got == 0) {
                return true;
            }
            bytes.insert(bytes.end(), block, block + got);
            at += got;
        }
    }

private:
    std::string path_;
    std::string reason_;
    int fd_ = -1;
};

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
        // Every format but TIFF is encoded into memory; TIFF into a temporary
        // file (TemporaryFile says why), read back whole.
        const bool throughFile = request->format == kZolmiImageTiff;
        OIIO::Filesystem::IOVecOutput memory;
        std::unique_ptr<TemporaryFile> file;
        std::string target = format.fileName;
        if (throughFile) {
            file = std::make_unique<TemporaryFile>();
            if (!file->made()) {
                return fail(request, file->reason());
            }
            target = file->path();
        }
        std::unique_ptr<OIIO::ImageOutput> out =
            OIIO::ImageOutput::create(format.fileName, throughFile ? nullptr : &memory);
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
        if (request->colourSpace != nullptr) {
            header.attribute("oiio:ColorSpace", request->colourSpace);
            // TIFF's EXIF colour space names sRGB (1) and nothing else; any
            // other values are "uncalibrated" (0xffff), which OpenImageIO
            // leaves out unless told.
            if (throughFile && std::strcmp(request->colourSpace, "sRGB") != 0) {
                header.attribute("Exif:ColorSpace", 0xffff);
            }
        }
        if (!out->open(target, header) ||
            !out->write_image(typeOf(request->pixelsType), request->pixels) || !out->close()) {
            return fail(request, out->geterror());
        }
        if (!throughFile) {
            const std::vector<unsigned char>& bytes = memory.buffer();
            return request->write(request->context, bytes.data(), bytes.size());
        }
        std::vector<unsigned char> bytes;
        if (!file->read(bytes)) {
            return fail(request, file->reason());
        }
        return request->write(request->context, bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        return fail(request, e.what());
    }
}
