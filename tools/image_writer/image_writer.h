#pragma once

// The image writer: encodes an image held in memory as a PNG, OpenEXR or
// TIFF file and hands the bytes to a function of the caller's, which decides
// where they go (a temporary file renamed into place, standard output).
//
// Its interface is one C function, so that zolmi-host can load the writer as
// a module when, and only when, it writes an image: the image library behind
// it loads a few hundred shared libraries, a third of a second at every
// start, and the tool starts once for every check a validate run makes.
// Builds without that library (the Windows tool) link a small PNG-only
// writer with the same function instead.

#include <cstddef>
#include <cstdint>

extern "C" {

enum ZolmiImageFormat : std::int32_t {
    kZolmiImagePng = 0,
    kZolmiImageOpenExr = 1,
    kZolmiImageTiff = 2,
};

enum ZolmiPixelType : std::int32_t {
    kZolmiPixelUInt8 = 0,
    kZolmiPixelUInt16 = 1,
    kZolmiPixelHalf = 2,
    kZolmiPixelFloat = 3,
};

struct ZolmiImageWrite {
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
    // The channels' names (R, G, B, A for four); null for the format's own.
    const char* const* channelNames;
    // The pixels, interleaved, rows top to bottom, of type `pixelsType`
    // (uint8, uint16 or float). Null asks only whether this writer can write
    // the kind of file below; nothing is written then.
    const void* pixels;
    ZolmiPixelType pixelsType;
    ZolmiImageFormat format;
    ZolmiPixelType fileType;
    // The colour space the values are in, recorded in the file ("sRGB",
    // "Linear"); null for data that is not colour.
    const char* colourSpace;
    // Receives the encoded file in one or more pieces; returns 0, or the
    // errno of a failed write, which stops the writer.
    int (*write)(void* context, const void* data, std::size_t size);
    void* context;
    // Set by the writer when it fails: one line naming the reason.
    char error[512];
};

// Returns 0 when the image was written (or, with null pixels, could be), the
// errno the write function returned, or -1 with the reason in `error`.
int zolmiWriteImage(ZolmiImageWrite* request);

}  // extern "C"

// The exported name the tool looks the function up by.
inline constexpr const char kZolmiWriteImageSymbol[] = "zolmiWriteImage";
