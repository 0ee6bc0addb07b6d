// The drawing surface: one frame buffer of 0x00RRGGBB words (the byte order X11's 24-bit
// visuals and Win32 DIBs take), drawn into with clipping to the rectangle being repainted.
#pragma once

#include "framework/graphics/IGraphicsStructs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace duvant {

class FrameBuffer {
public:
    void Resize(int width, int height);
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    uint32_t* Data() { return mPixels.data(); }
    const uint32_t* Data() const { return mPixels.data(); }
    uint32_t Pixel(int x, int y) const { return mPixels[static_cast<size_t>(y) * mWidth + x]; }

    // Every operation draws only inside clip (already within the buffer).
    void Fill(const PixelRect& r, const IColor& c, const PixelRect& clip);
    // Premultiplied 0xAARRGGBB source of sw x sh pixels placed at (dx, dy), blended over.
    void Blend(const uint32_t* src, int sw, int sh, int dx, int dy, float weight, const PixelRect& clip);
    // A filled rounded rectangle with an outline of `stroke` pixels, anti-aliased.
    void RoundRect(float l, float t, float r, float b, float radius, const IColor& fill, const IColor& outline,
                   float stroke, const PixelRect& clip);
    // 8-bit coverage mask placed at (dx, dy), painted in colour c.
    void Mask(const uint8_t* mask, int mw, int mh, int dx, int dy, const IColor& c, const PixelRect& clip);

    PixelRect Bounds() const { return {0, 0, mWidth, mHeight}; }

private:
    int mWidth = 0, mHeight = 0;
    std::vector<uint32_t> mPixels;
};

// A TrueType font loaded from bytes; glyph masks are made once per pixel size.
class Font {
public:
    // False when the data is not a font stb_truetype can read.
    bool Load(std::vector<uint8_t> data);
    bool IsValid() const { return mValid; }
    // Width in pixels of text at pixel height px.
    float MeasureText(const std::string& text, float px);
    // Draws text with its baseline placed so the line is centred vertically on cy, starting
    // at x (pixels).
    void DrawText(FrameBuffer& fb, const std::string& text, float x, float cy, float px, const IColor& c,
                  const PixelRect& clip);

private:
    struct Glyph {
        std::vector<uint8_t> mask;
        int w = 0, h = 0, xoff = 0, yoff = 0;
        float advance = 0;
    };
    const Glyph& GetGlyph(int codepoint, float px);

    std::vector<uint8_t> mData;
    std::shared_ptr<void> mInfo;  // stbtt_fontinfo, kept out of this header
    bool mValid = false;
    std::map<std::pair<int, int>, Glyph> mGlyphs;  // (codepoint, px * 64)
};

}  // namespace duvant
