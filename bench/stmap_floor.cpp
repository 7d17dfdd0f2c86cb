// The floor of `zolmi-host stmap`: the same float32 RGBA pixels, already in
// memory, written straight through OpenEXR's scanline writer with the same
// compression (ZIP a row at a time) and the same number of compression
// threads, in one call. Reads the pixels from an ST-map the tool wrote, so
// that the compressor sees the very values the tool hands it; only the
// write is timed. Run beside stmap by scripts/bench-stmap.
//   stmap_floor IN.exr OUT.exr [THREADS]   (default: one per hardware thread)
// Prints the seconds the write took.

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace {

constexpr const char* kChannels[] = {"R", "G", "B", "A"};

Imf::FrameBuffer rgbaSlices(std::vector<float>& pixels, const Imath::Box2i& window) {
    const auto width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < 4; ++c) {
        frame.insert(kChannels[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, window,
                                                    4 * sizeof(float), 4 * sizeof(float) * width));
    }
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: stmap_floor IN.exr OUT.exr [THREADS]\n");
        return 2;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    const int threads =
        argc == 4 ? std::atoi(argv[3]) : static_cast<int>(hardware > 0 ? hardware : 1);
    try {
        Imf::setGlobalThreadCount(threads);
        Imf::InputFile in(argv[1]);
        const Imath::Box2i window = in.header().dataWindow();
        const int width = window.max.x - window.min.x + 1;
        const int height = window.max.y - window.min.y + 1;
        std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
        in.setFrameBuffer(rgbaSlices(pixels, window));
        in.readPixels(window.min.y, window.max.y);

        const auto start = std::chrono::steady_clock::now();
        Imf::Header header(width, height);
        header.compression() = Imf::ZIPS_COMPRESSION;
        for (const char* name : kChannels) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        }
        {
            Imf::OutputFile out(argv[2], header, threads);
            out.setFrameBuffer(rgbaSlices(pixels, header.dataWindow()));
            out.writePixels(height);
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", seconds.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stmap_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
