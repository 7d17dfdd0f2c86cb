// The one translation unit of zolmi-host that includes OpenEXR. It sees
// nothing of the host's cameras, renderer records or plug-in objects: only
// the plain FloatImage crosses into it, so that, should OpenEXR need type
// information, this file alone can be built with it while the cameras keep
// none, as in a renderer built with -fno-rtti.
//
// OpenEXR itself, not an image library over it: the tool is started once per
// validate check, and a library that loads hundreds of others would cost
// every start a third of a second.
#include "tools/zolmi-host/exr_writer.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstring>
#include <exception>

namespace zhost {

namespace {

// An OpenEXR output stream into memory, so that the caller decides where the
// bytes go (a temporary file that is renamed into place once complete).
class MemoryStream final : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("stmap.exr") {}

    void write(const char c[], int n) override {
        const std::size_t end = position_ + static_cast<std::size_t>(n);
        if (end > bytes_.size()) {
            bytes_.resize(end);
        }
        std::memcpy(bytes_.data() + position_, c, static_cast<std::size_t>(n));
        position_ = end;
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override { position_ = static_cast<std::size_t>(pos); }

    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

bool canWriteExr() {
    return true;
}

std::string writeExr(std::FILE* stream, const FloatImage& image) {
    MemoryStream memory;
    try {
        Imf::Header header(image.width, image.height);
        const char* const names[4] = {"R", "G", "B", "A"};
        for (const char* name : names) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        }
        Imf::FrameBuffer frame;
        const std::size_t pixel = 4 * sizeof(float);
        const std::size_t row = pixel * static_cast<std::size_t>(image.width);
        for (int c = 0; c < 4; ++c) {
            // Casting away const for the slice only: the writer reads it.
            char* base = reinterpret_cast<char*>(const_cast<float*>(image.rgba.data() + c));
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base, pixel, row));
        }
        Imf::OutputFile file(memory, header);
        file.setFrameBuffer(frame);
        file.writePixels(image.height);
    } catch (const std::exception& e) {
        return e.what();
    }
    const std::vector<char>& bytes = memory.bytes();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return "short write";
    }
    return {};
}

}  // namespace zhost
