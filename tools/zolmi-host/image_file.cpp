/*
 * Encodes float images as PNG, OpenEXR or TIFF through a single C function, which is either linked
 * in or taken from a module loaded on first use. The output name and the depth option are first
 * settled into a file kind, and the writer is asked whether it can produce that kind before any
 * pixels are handed over. Writing then fills one request, rounds the values for integer files
 * here, and gives the writer a callback that sends the encoded bytes to an open stream. Refused
 * choices and a module that cannot be loaded raise a ToolError, while a failure the writer reports
 * during writing comes back as text.
 */
#include "tools/zolmi-host/image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host_kit/platform.h"
#include "tools/image_writer/image_writer.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

namespace platform = hostkit::platform;
using WriteImageFunction = int (*)(ZolmiImageWrite*);

struct FormatName {
    const char* extension;
    ImageFormat format;
};

// Extensions are written in lower case with their dot, because formatOfPath compares them with the
// lower-cased extension of the name.
constexpr FormatName kExtensions[] = {
    {".png", ImageFormat::Png},
    {".exr", ImageFormat::OpenExr},
    {".tif", ImageFormat::Tiff},
    {".tiff", ImageFormat::Tiff},
};

// The types --depth can name, matched by the text of pixelTypeName. A new type needs an entry here
// and a case in each switch over PixelType, or it falls through to the float result.
constexpr PixelType kPixelTypes[] = {PixelType::UInt8, PixelType::UInt16, PixelType::Half,
                                     PixelType::Float};

ZolmiImageFormat abiFormat(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return kZolmiImagePng;
        case ImageFormat::OpenExr:
            return kZolmiImageOpenExr;
        case ImageFormat::Tiff:
            break;
    }
    return kZolmiImageTiff;
}

ZolmiPixelType abiType(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return kZolmiPixelUInt8;
        case PixelType::UInt16:
            return kZolmiPixelUInt16;
        case PixelType::Half:
            return kZolmiPixelHalf;
        case PixelType::Float:
            break;
    }
    return kZolmiPixelFloat;
}

std::uint64_t bytesPerValue(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return 1;
        case PixelType::UInt16:
        case PixelType::Half:
            return 2;
        case PixelType::Float:
            break;
    }
    return 4;
}

#if defined(ZOLMI_IMAGE_WRITER_LINKED)

WriteImageFunction imageWriter() {
    return &zolmiWriteImage;
}

#else

// The loaded module, kept until the process ends and never closed: the image
// library keeps threads and state of its own, which unloading would pull out
// from under them.
platform::DynamicLibrary* imageWriterModule = nullptr;

// The module, beside the tool in a build tree, in the tool's library folder
// when installed. Only these two places are searched: the tool runs no code
// that its environment names.
WriteImageFunction loadImageWriter() {
    const std::filesystem::path folder = platform::executableDirectory();
    const std::filesystem::path beside = folder / ZOLMI_IMAGE_WRITER_FILE;
    const std::filesystem::path installed =
        (folder / ZOLMI_TOOLLIBDIR_FROM_BINDIR / ZOLMI_IMAGE_WRITER_FILE).lexically_normal();
    for (const std::filesystem::path& candidate : {beside, installed}) {
        std::error_code ec;
        // With an error code, exists gives false for a place it cannot look at and does not throw,
        // so the search goes on. A module that is found but does not load ends the search with an
        // error; the second place is not tried.
        if (!std::filesystem::exists(candidate, ec)) {
            continue;
        }
        auto opened = std::make_unique<platform::DynamicLibrary>();
        std::string error;
        // Its load-time code (the image library's and theirs) is the
        // tool's, not the plug-in's, for the crash and exit lines.
        const platform::CodeOwnerScope owner("the image writer");
        if (!opened->open(candidate.string(), error)) {
            throw ToolError("cannot load the image writer '" + candidate.string() + "': " + error);
        }
        auto* function =
            reinterpret_cast<WriteImageFunction>(opened->symbol(kZolmiWriteImageSymbol));
        if (function == nullptr) {
            throw ToolError("the image writer '" + candidate.string() + "' has no " +
                            kZolmiWriteImageSymbol + " function");
        }
        // Ownership is given up only once the function is found; an error raised earlier still
        // destroys the library object.
        imageWriterModule = opened.release();
        return function;
    }
    throw ToolError(
        "cannot write images: the image writer " + std::string(ZOLMI_IMAGE_WRITER_FILE) +
        " is neither beside zolmi-host nor in '" + installed.parent_path().string() + "'");
}

WriteImageFunction imageWriter() {
    // The module is loaded once, on the first call. If loading throws, the static stays unset and
    // the next call tries again.
    static const WriteImageFunction function = loadImageWriter();
    return function;
}

#endif

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Standard output and names without an extension get PNG. "shot.EXR" gives OpenEXR and "shot.0001"
// is refused, as ".0001" counts as an extension. A name such as ".exr" has no extension for
// std::filesystem, so it gives PNG.
ImageFormat formatOfPath(const std::string& path) {
    if (path == "-") {
        return ImageFormat::Png;
    }
    const std::filesystem::path name = std::filesystem::path(path).filename();
    const std::string extension = lowerCase(name.extension().string());
    if (extension.empty()) {
        return ImageFormat::Png;
    }
    for (const FormatName& known : kExtensions) {
        if (extension == known.extension) {
            return known.format;
        }
    }
    throw ToolError("-o '" + echoed(path) + "': the extension '" + echoed(extension) +
                    "' names no image format this tool writes (expected .png, .exr, .tif or "
                    ".tiff)");
}

// Whether the format can hold the type is not decided here; checkCanWrite asks the writer.
PixelType pixelTypeOf(const std::string& depth, ImageFormat format) {
    if (depth.empty()) {
        return format == ImageFormat::OpenExr ? PixelType::Half : PixelType::UInt8;
    }
    for (PixelType type : kPixelTypes) {
        if (depth == pixelTypeName(type)) {
            return type;
        }
    }
    throw ToolError("--depth '" + echoed(depth) +
                    "' is not a pixel type (expected uint8, uint16, half or float)");
}

struct StreamSink {
    std::FILE* stream;
};

int writeToStream(void* context, const void* data, std::size_t size) {
    auto* sink = static_cast<StreamSink*>(context);
    // A short write need not set errno, so it is cleared first and EIO stands in when it stays 0;
    // otherwise a failure could be returned as 0, which means success. Flushing after each piece
    // brings out a full disk here and not at a later close.
    errno = 0;
    if (std::fwrite(data, 1, size, sink->stream) != size || std::fflush(sink->stream) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// The values in the file's own type where it is an integer type: clamped to
// [0, 1], scaled to the type's largest value and rounded to the nearest.
template <typename Integer>
std::vector<Integer> quantised(const std::vector<float>& values, float largest) {
    std::vector<Integer> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(), [largest](float value) {
        // The order of the arguments matters: std::max returns its first one when the comparison
        // fails, so a NaN becomes 0. A value of 0.5 in 8 bits is 127.5, which lround takes to 128.
        const float clamped = std::min(1.0F, std::max(0.0F, value));
        return static_cast<Integer>(std::lround(clamped * largest));
    });
    return out;
}

}  // namespace

const char* pixelTypeName(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return "uint8";
        case PixelType::UInt16:
            return "uint16";
        case PixelType::Half:
            return "half";
        case PixelType::Float:
            break;
    }
    return "float";
}

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::OpenExr:
            return "OpenEXR";
        case ImageFormat::Tiff:
            break;
    }
    return "TIFF";
}

// The format comes first because an empty depth depends on it: "a.exr" gives half, "a.png" uint8.
ImageFileKind imageFileKind(const std::string& path, const std::string& depth) {
    ImageFileKind kind;
    kind.format = formatOfPath(path);
    kind.type = pixelTypeOf(depth, kind.format);
    checkCanWrite(path, kind);
    return kind;
}

// Sends a request with a format and types but no size, pixels or callback, and takes 0 as a yes.
// The first call may also load the module, so a missing one is reported here.
void checkCanWrite(const std::string& path, ImageFileKind kind) {
    ZolmiImageWrite query{};
    query.format = abiFormat(kind.format);
    query.fileType = abiType(kind.type);
    query.pixelsType = kZolmiPixelFloat;
    if (imageWriter()(&query) != 0) {
        throw ToolError("cannot write '" + echoed(path) + "' as " + pixelTypeName(kind.type) + " " +
                        imageFormatName(kind.format) + ": " + query.error);
    }
}

// An estimate of the memory for writing, without the image's own floats. The factors are widened
// before multiplying, so the product does not overflow 32 bits. For 1920 by 1080 with 4 half
// channels: 16588800 bytes converted, twice that plus 17280 for the rows and 65536, so 33260416.
std::uint64_t imageWriterBytes(std::int32_t width, std::int32_t height, std::int32_t channels,
                               ImageFileKind kind) {
    const std::uint64_t values = static_cast<std::uint64_t>(width) *
                                 static_cast<std::uint64_t>(height) *
                                 static_cast<std::uint64_t>(channels);
    // The pixels converted to the file's type, and the encoded file (at most
    // about as large, with a byte a row and some headers on top).
    const std::uint64_t converted = values * bytesPerValue(kind.type);
    return 2 * converted + static_cast<std::uint64_t>(height) * 16 + (std::uint64_t{1} << 16);
}

// Returns an empty string on success, else the reason. The stream is flushed but left open for the
// caller.
std::string writeImageFile(std::FILE* stream, const Image& image, ImageFileKind kind,
                           const char* colourSpace, const char* const* channelNames) {
    WriteImageFunction write = imageWriter();
    StreamSink sink{stream};
    ZolmiImageWrite request{};
    request.width = image.width;
    request.height = image.height;
    request.channels = image.channels;
    request.channelNames = channelNames;
    request.format = abiFormat(kind.format);
    request.fileType = abiType(kind.type);
    request.colourSpace = colourSpace;
    request.write = writeToStream;
    request.context = &sink;
    // Integer files get their values rounded here, the same way in every
    // build, rather than by whichever library encodes them.
    std::vector<std::uint8_t> bytes;
    // Declared outside the branches because request.pixels points into them until the writer
    // returns.
    std::vector<std::uint16_t> words;
    if (kind.type == PixelType::UInt8) {
        bytes = quantised<std::uint8_t>(image.values, 255.0F);
        request.pixels = bytes.data();
        request.pixelsType = kZolmiPixelUInt8;
    } else if (kind.type == PixelType::UInt16) {
        words = quantised<std::uint16_t>(image.values, 65535.0F);
        request.pixels = words.data();
        request.pixelsType = kZolmiPixelUInt16;
    } else {
        request.pixels = image.values.data();
        request.pixelsType = kZolmiPixelFloat;
    }
    const int result = write(&request);
    // A positive result is read as an errno value, the kind writeToStream returns; a negative one
    // means the writer put its own text in request.error.
    if (result > 0) {
        return std::strerror(result);
    }
    if (result < 0) {
        return request.error;
    }
    return {};
}

}  // namespace zhost
