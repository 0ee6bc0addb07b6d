// Bitmap decoding, the shared cache and resampling of frames.
#include "framework/graphics/Bitmap.h"

#include "framework/graphics/Resources.h"
#include "framework/graphics/StbLibs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace duvant {

APIBitmap::APIBitmap(std::vector<uint8_t> rgba, int width, int height, int scale)
    : mRGBA(std::move(rgba)), mWidth(width), mHeight(height), mScale(scale) {}

const uint32_t* APIBitmap::ScaledFrame(int frame, int nFrames, bool horizontal, int pw, int ph) {
    if (pw <= 0 || ph <= 0 || nFrames <= 0 || frame < 0 || frame >= nFrames) return nullptr;
    std::lock_guard<std::mutex> hold(mLock);
    auto& frames = mScaled[SizeKey{pw, ph, nFrames, horizontal}];
    if (frames.empty()) frames.resize(static_cast<size_t>(nFrames));
    std::vector<uint32_t>& out = frames[static_cast<size_t>(frame)];
    if (!out.empty()) return out.data();

    // The frame's stored pixels: the strip cut into nFrames equal parts.
    const int fw = horizontal ? mWidth / nFrames : mWidth;
    const int fh = horizontal ? mHeight : mHeight / nFrames;
    if (fw <= 0 || fh <= 0) return nullptr;
    const int x0 = horizontal ? frame * fw : 0;
    const int y0 = horizontal ? 0 : frame * fh;
    const uint8_t* src = mRGBA.data() + (static_cast<size_t>(y0) * mWidth + x0) * 4;

    std::vector<uint8_t> scaled(static_cast<size_t>(pw) * ph * 4);
    if (pw == fw && ph == fh) {
        for (int y = 0; y < fh; ++y)
            std::memcpy(&scaled[static_cast<size_t>(y) * pw * 4], src + static_cast<size_t>(y) * mWidth * 4,
                        static_cast<size_t>(fw) * 4);
    } else {
        // Alpha-weighted filtering (Mitchell down, Catmull-Rom up) so transparent edges do
        // not darken and nothing looks blocky between the two stored scales.
        stbir_resize_uint8_generic(src, fw, fh, mWidth * 4, scaled.data(), pw, ph, pw * 4, 4, 3, 0,
                                   STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    }
    out.resize(static_cast<size_t>(pw) * ph);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t r = scaled[i * 4], g = scaled[i * 4 + 1], b = scaled[i * 4 + 2], a = scaled[i * 4 + 3];
        out[i] = (a << 24) | (((r * a + 127) / 255) << 16) | (((g * a + 127) / 255) << 8) | ((b * a + 127) / 255);
    }
    return out.data();
}

IBitmap::IBitmap(std::shared_ptr<APIBitmap> api, int nFrames, bool framesHorizontal, std::string name)
    : mAPIBitmap(std::move(api)), mFramesHorizontal(framesHorizontal), mName(std::move(name)) {
    if (mAPIBitmap == nullptr || nFrames <= 0) {
        mAPIBitmap.reset();
        return;
    }
    const int s = std::max(1, mAPIBitmap->Scale());
    mW = mAPIBitmap->Width() / s;
    mH = mAPIBitmap->Height() / s;
    if (framesHorizontal) mW /= nFrames;
    else mH /= nFrames;
    mNFrames = nFrames;
    if (mW <= 0 || mH <= 0) {
        // Too small for its frames: treated like a missing bitmap.
        mAPIBitmap.reset();
        mW = mH = mNFrames = 0;
    }
}

std::string ScaledResourceName(const std::string& name, int scale) {
    if (scale == 1) return name;
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    return base + "@" + std::to_string(scale) + "x" + ext;
}

namespace {

std::mutex gCacheLock;  // the bitmap cache lock, taken once per request
std::map<std::string, std::weak_ptr<APIBitmap>> gCache;

}  // namespace

std::shared_ptr<APIBitmap> LoadBitmapResource(void* moduleHandle, const std::string& name, int scale) {
    scale = std::clamp(scale, 1, 4);
    int order[4] = {scale, 0, 0, 0};
    int n = 1;
    for (int s = scale + 1; s <= 4; ++s) order[n++] = s;  // prefer sharper first
    for (int s = scale - 1; s >= 1; --s) order[n++] = s;

    std::lock_guard<std::mutex> hold(gCacheLock);
    for (int i = 0; i < n; ++i) {
        std::string resName = ScaledResourceName(name, order[i]);
        for (char& c : resName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string key = std::to_string(reinterpret_cast<uintptr_t>(moduleHandle)) + "/" + resName;
        if (auto cached = gCache[key].lock()) return cached;
        ResourceData res;
        if (!FindModuleResource(moduleHandle, "PNG", resName, res)) continue;
        int w = 0, h = 0, comp = 0;
        if (res.size > static_cast<size_t>(INT_MAX)) continue;
        stbi_uc* px = stbi_load_from_memory(res.data, static_cast<int>(res.size), &w, &h, &comp, 4);
        if (px == nullptr) continue;  // undecodable: as if missing
        std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * h * 4);
        stbi_image_free(px);
        auto bitmap = std::make_shared<APIBitmap>(std::move(rgba), w, h, order[i]);
        gCache[key] = bitmap;
        return bitmap;
    }
    return nullptr;
}

}  // namespace duvant
