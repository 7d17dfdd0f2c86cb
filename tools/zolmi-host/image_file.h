#pragma once

// Image files as zolmi-host writes them: PNG, OpenEXR or TIFF, the format
// the output's extension names, in the pixel type --depth chooses, encoded
// by the image writer (tools/image_writer), which is loaded the first time
// an image is written; and OpenEXR files streamed a block of rows at a time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zhost {

// A float image, `channels` values a pixel, rows top to bottom.
struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 3;
    std::vector<float> values;  // width * height * channels
};

enum class ImageFormat { Png, OpenExr, Tiff };
enum class PixelType { UInt8, UInt16, Half, Float };

struct ImageFileKind {
    ImageFormat format = ImageFormat::Png;
    PixelType type = PixelType::UInt8;
};

// The widest and the tallest image written. libpng refuses a side longer
// than 1,000,000 pixels unless told otherwise; every format and build keeps
// to that limit, so that the same image size is refused everywhere.
inline constexpr std::int32_t kMaxImageSide = 1000000;

// The kind of file for `path`: the format its extension names (.png, .exr,
// .tif or .tiff, in any case; PNG for '-' and for a name without an
// extension, such as /dev/null) and the pixel type `depth` names (uint8,
// uint16, half or float; empty for the format's default: uint8, or half for
// OpenEXR). Raises a ToolError naming the problem when the extension names
// no format, the type is not one, the format cannot hold it, or this build
// cannot write it (the image writer is missing or does not write that kind).
ImageFileKind imageFileKind(const std::string& path, const std::string& depth);

// Raises a ToolError unless this build writes files of `kind` (named `path`
// in the message).
void checkCanWrite(const std::string& path, ImageFileKind kind);

const char* pixelTypeName(PixelType type);
const char* imageFormatName(ImageFormat format);

// The memory the writer needs besides the image itself: the pixels in the
// file's type and the encoded file, which is held in memory until written.
std::uint64_t imageWriterBytes(std::int32_t width, std::int32_t height, std::int32_t channels,
                               ImageFileKind kind);

// Writes `image` to `stream` as a file of `kind`. Integer types take each
// value clamped to [0, 1] and rounded to the nearest step; half and float
// take the values as they are. `colourSpace` is recorded in the file
// ("sRGB", "Linear"), or null for values that are not colours. Returns an
// empty string, or the reason for failing: the system's text for a failed
// write ("No space left on device"), the image library's for anything else.
std::string writeImageFile(std::FILE* stream, const Image& image, ImageFileKind kind,
                           const char* colourSpace, const char* const* channelNames = nullptr);

// An OpenEXR file of float or half pixels written to `stream` a block of rows
// at a time, top to bottom, so that only the block being compressed is held
// (the image writer's scanline functions, linked into the tool). The stream
// must be able to seek:
// the file's table of blocks is written last, at its start. Each function
// returns an empty string, or the reason for failing as writeImageFile does.
class ScanlineImageFile {
public:
    ScanlineImageFile() = default;
    ~ScanlineImageFile();  // abandons a file not finished
    ScanlineImageFile(const ScanlineImageFile&) = delete;
    ScanlineImageFile& operator=(const ScanlineImageFile&) = delete;

    // `threads` compress blocks of rows besides the caller's thread; the
    // bytes of the file do not depend on it.
    std::string begin(std::FILE* stream, std::int32_t width, std::int32_t height,
                      std::int32_t channels, const char* const* channelNames, PixelType type,
                      std::int32_t threads);
    // The next `rowCount` rows: `channels` floats a pixel, interleaved.
    std::string writeRows(const float* rows, std::int32_t rowCount);
    // Completes the file once every row is written.
    std::string finish();

    // Raises a ToolError unless this build streams OpenEXR files (named
    // `path` in the message).
    static void checkCanWrite(const std::string& path);

    // The OpenEXR writer's compression threads for rows of `width` pixels of
    // `channels` floats, at most `wanted`, so that the blocks it holds in
    // flight stay within `bytes`.
    static std::int32_t threadsWithin(std::uint64_t bytes, std::int32_t width,
                                      std::int32_t channels, std::int32_t wanted);

private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace zhost
