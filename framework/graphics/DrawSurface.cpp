// Software drawing into the frame buffer.
#include "framework/graphics/DrawSurface.h"

#include "framework/graphics/StbLibs.h"

#include <algorithm>
#include <cmath>

namespace duvant {

namespace {

// x / 255 rounded, for x in 0..255 * 255, without a division.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t Lerp8(uint32_t d, uint32_t s, uint32_t a) {  // d + (s - d) * a / 255
    return Div255(d * (255 - a) + s * a);
}

inline PixelRect Clip(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.L, b.L), std::max(a.T, b.T), std::min(a.R, b.R), std::min(a.B, b.B)};
}

inline void PaintCoverage(uint32_t& px, const IColor& c, uint32_t cover) {
    const uint32_t a = (cover * static_cast<uint32_t>(std::clamp(c.A, 0, 255)) + 127) / 255;
    if (a == 0) return;
    const uint32_t r = Lerp8((px >> 16) & 0xFF, static_cast<uint32_t>(c.R), a);
    const uint32_t g = Lerp8((px >> 8) & 0xFF, static_cast<uint32_t>(c.G), a);
    const uint32_t b = Lerp8(px & 0xFF, static_cast<uint32_t>(c.B), a);
    px = (r << 16) | (g << 8) | b;
}

}  // namespace

void FrameBuffer::Resize(int width, int height) {
    mWidth = std::max(0, width);
    mHeight = std::max(0, height);
    mPixels.assign(static_cast<size_t>(mWidth) * mHeight, 0u);
}

void FrameBuffer::Fill(const PixelRect& r, const IColor& c, const PixelRect& clip) {
    const PixelRect d = Clip(Clip(r, clip), Bounds());
    if (c.A >= 255) {
        const uint32_t word = (static_cast<uint32_t>(c.R & 0xFF) << 16) | (static_cast<uint32_t>(c.G & 0xFF) << 8) |
                              static_cast<uint32_t>(c.B & 0xFF);
        for (int y = d.T; y < d.B; ++y) std::fill_n(&mPixels[static_cast<size_t>(y) * mWidth + d.L], d.W(), word);
        return;
    }
    for (int y = d.T; y < d.B; ++y)
        for (int x = d.L; x < d.R; ++x) PaintCoverage(mPixels[static_cast<size_t>(y) * mWidth + x], c, 255);
}

void FrameBuffer::Blend(const uint32_t* src, int sw, int sh, int dx, int dy, float weight, const PixelRect& clip) {
    if (src == nullptr) return;
    const PixelRect d = Clip(Clip({dx, dy, dx + sw, dy + sh}, clip), Bounds());
    const uint32_t w = static_cast<uint32_t>(std::lround(std::clamp(weight, 0.f, 1.f) * 256.f));
    for (int y = d.T; y < d.B; ++y) {
        const uint32_t* s = src + static_cast<size_t>(y - dy) * sw + (d.L - dx);
        uint32_t* p = &mPixels[static_cast<size_t>(y) * mWidth + d.L];
        for (int x = d.L; x < d.R; ++x, ++s, ++p) {
            uint32_t sp = *s;
            uint32_t a = sp >> 24;
            if (a == 0) continue;
            if (w != 256) {
                a = (a * w) >> 8;
                sp = (((sp >> 16 & 0xFF) * w >> 8) << 16) | (((sp >> 8 & 0xFF) * w >> 8) << 8) | ((sp & 0xFF) * w >> 8);
            }
            if (a == 255) {
                *p = sp & 0xFFFFFF;
                continue;
            }
            const uint32_t inv = 255 - a, dp = *p;
            const uint32_t r = (sp >> 16 & 0xFF) + Div255((dp >> 16 & 0xFF) * inv);
            const uint32_t g = (sp >> 8 & 0xFF) + Div255((dp >> 8 & 0xFF) * inv);
            const uint32_t b = (sp & 0xFF) + Div255((dp & 0xFF) * inv);
            *p = (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
        }
    }
}

void FrameBuffer::RoundRect(float l, float t, float r, float b, float radius, const IColor& fill,
                            const IColor& outline, float stroke, const PixelRect& clip) {
    const PixelRect box{static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)),
                        static_cast<int>(std::ceil(r)), static_cast<int>(std::ceil(b))};
    const PixelRect d = Clip(Clip(box, clip), Bounds());
    radius = std::min(radius, 0.5f * std::min(r - l, b - t));
    // Signed distance of a pixel centre to the rounded box: negative inside.
    auto dist = [&](float px, float py) {
        const float qx = std::fabs(px - 0.5f * (l + r)) - (0.5f * (r - l) - radius);
        const float qy = std::fabs(py - 0.5f * (t + b)) - (0.5f * (b - t) - radius);
        const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
    };
    for (int y = d.T; y < d.B; ++y) {
        for (int x = d.L; x < d.R; ++x) {
            const float sd = dist(x + 0.5f, y + 0.5f);
            const float inside = std::clamp(0.5f - sd, 0.f, 1.f);
            if (inside <= 0.f) continue;
            uint32_t& p = mPixels[static_cast<size_t>(y) * mWidth + x];
            const float inner = std::clamp(0.5f - (sd + stroke), 0.f, 1.f);  // inside the outline
            PaintCoverage(p, outline, static_cast<uint32_t>(std::lround(inside * 255.f)));
            PaintCoverage(p, fill, static_cast<uint32_t>(std::lround(inner * 255.f)));
        }
    }
}

void FrameBuffer::Mask(const uint8_t* mask, int mw, int mh, int dx, int dy, const IColor& c, const PixelRect& clip) {
    const PixelRect d = Clip(Clip({dx, dy, dx + mw, dy + mh}, clip), Bounds());
    for (int y = d.T; y < d.B; ++y)
        for (int x = d.L; x < d.R; ++x)
            PaintCoverage(mPixels[static_cast<size_t>(y) * mWidth + x], c,
                          mask[static_cast<size_t>(y - dy) * mw + (x - dx)]);
}

bool Font::Load(std::vector<uint8_t> data) {
    mData = std::move(data);
    auto info = std::make_shared<stbtt_fontinfo>();
    mValid = !mData.empty() && stbtt_InitFont(info.get(), mData.data(), stbtt_GetFontOffsetForIndex(mData.data(), 0)) != 0;
    mInfo = mValid ? std::static_pointer_cast<void>(info) : nullptr;
    mGlyphs.clear();
    return mValid;
}

const Font::Glyph& Font::GetGlyph(int codepoint, float px) {
    const auto key = std::make_pair(codepoint, static_cast<int>(std::lround(px * 64.f)));
    auto it = mGlyphs.find(key);
    if (it != mGlyphs.end()) return it->second;
    auto* info = static_cast<stbtt_fontinfo*>(mInfo.get());
    Glyph g;
    const float s = stbtt_ScaleForPixelHeight(info, px);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(info, codepoint, &adv, &lsb);
    g.advance = adv * s;
    unsigned char* bm = stbtt_GetCodepointBitmap(info, s, s, codepoint, &g.w, &g.h, &g.xoff, &g.yoff);
    if (bm != nullptr) {
        g.mask.assign(bm, bm + static_cast<size_t>(g.w) * g.h);
        stbtt_FreeBitmap(bm, nullptr);
    }
    return mGlyphs.emplace(key, std::move(g)).first->second;
}

float Font::MeasureText(const std::string& text, float px) {
    if (!mValid) return 0.f;
    float w = 0.f;
    for (unsigned char ch : text) w += GetGlyph(ch, px).advance;
    return w;
}

void Font::DrawText(FrameBuffer& fb, const std::string& text, float x, float cy, float px, const IColor& c,
                    const PixelRect& clip) {
    if (!mValid) return;
    auto* info = static_cast<stbtt_fontinfo*>(mInfo.get());
    const float s = stbtt_ScaleForPixelHeight(info, px);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
    const float baseline = cy + 0.5f * (ascent + descent) * s;
    for (unsigned char ch : text) {
        const Glyph& g = GetGlyph(ch, px);
        if (!g.mask.empty())
            fb.Mask(g.mask.data(), g.w, g.h, static_cast<int>(std::lround(x)) + g.xoff,
                    static_cast<int>(std::lround(baseline)) + g.yoff, c, clip);
        x += g.advance;
    }
}

}  // namespace duvant
