// Writes the built-in form of the panel artwork next to its PNGs: for each strip, "<NAME>.pix"
// (the PNG's pixels, packed) and "<NAME>.half.pix" (every frame resampled to half size by
// the renderer's own code, stored as premultiplied words: the pixels scale 1 draws). Run after changing the PNGs:
//   build/release/tools/duvant_pack_artwork resources
#include "framework/graphics/Bitmap.h"
#include "framework/graphics/PixelPack.h"
#include "framework/graphics/StbLibs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace duvant;

struct Strip {
    const char* file;
    int frames;  // as the editor's layout cuts it
};

constexpr Strip kStrips[] = {{"BG@2X", 1},     {"KNOB@2X", 101}, {"SCREW@2X", 101}, {"SWITCH@2X", 2},
                             {"NEEDLE@2X", 101}, {"OFF@2X", 2},  {"OVER@2X", 2}};

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const Strip& s : kStrips) {
        const std::string base = dir + "/" + s.file;
        std::ifstream in(base + ".png", std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
        int w = 0, h = 0, comp = 0;
        stbi_uc* px = png.empty() ? nullptr
                                  : stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 4);
        if (px == nullptr) {
            std::fprintf(stderr, "cannot read %s.png\n", base.c_str());
            return 1;
        }
        std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * h * 4);
        stbi_image_free(px);
        const std::vector<uint8_t> pack = PackPixels(rgba.data(), w, h);

        // The frames as a control at scale 1 asks for them: IBitmap's size, frame by frame.
        auto api = std::make_shared<APIBitmap>(rgba, w, h, 2);
        const IBitmap strip(api, s.frames, false, s.file);
        std::vector<uint8_t> frames(static_cast<size_t>(strip.W()) * strip.H() * s.frames * 4);
        for (int f = 0; f < s.frames; ++f) {
            const uint32_t* frame = api->ScaledFrame(f, s.frames, false, strip.W(), strip.H());
            std::memcpy(&frames[static_cast<size_t>(f) * strip.W() * strip.H() * 4], frame,
                        static_cast<size_t>(strip.W()) * strip.H() * 4);
        }
        // Stored as they are: read in place, they cost no decoding and no memory of their own.
        const std::vector<uint8_t> half = StorePixels(frames.data(), strip.W(), strip.H() * s.frames, s.frames);
        if (pack.empty() || half.empty() || !Write(base + ".pix", pack) || !Write(base + ".half.pix", half)) {
            std::fprintf(stderr, "cannot write %s.pix\n", base.c_str());
            return 1;
        }
        std::printf("%s: %dx%d, %d frames: %zu + %zu bytes\n", s.file, w, h, s.frames, pack.size(), half.size());
    }
    return 0;
}
