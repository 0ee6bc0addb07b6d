// Bitmaps: decoded PNG strips shared through a cache, and the per-control strip record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace duvant {

// A decoded image at the resolution it was stored in (scale 2 for the "@2x" resources).
// Frames are cut from it and resampled to the pixel size they are drawn at; each size is
// made once and kept.
class APIBitmap {
public:
    // rgba: straight (not premultiplied) RGBA, width * height * 4 bytes.
    APIBitmap(std::vector<uint8_t> rgba, int width, int height, int scale);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int Scale() const { return mScale; }

    // [UI thread] frame `frame` (0-based) of an nFrames strip, resampled to pw x ph pixels, as
    // premultiplied 0xAARRGGBB words; null for an empty size or a frame outside the strip.
    const uint32_t* ScaledFrame(int frame, int nFrames, bool framesHorizontal, int pw, int ph);
    // Straight RGBA of the stored image.
    const std::vector<uint8_t>& Pixels() const { return mRGBA; }

private:
    struct SizeKey {
        int pw, ph, nFrames;
        bool horizontal;
        bool operator<(const SizeKey& o) const {
            return std::tie(pw, ph, nFrames, horizontal) < std::tie(o.pw, o.ph, o.nFrames, o.horizontal);
        }
    };

    std::vector<uint8_t> mRGBA;
    int mWidth, mHeight, mScale;
    std::mutex mLock;
    std::map<SizeKey, std::vector<std::vector<uint32_t>>> mScaled;
};

// What a control holds: the shared image, its size in panel units per frame, the frame count
// and the name it was asked for. An empty strip (no image, no frames) draws nothing.
class IBitmap {
public:
    IBitmap() = default;
    IBitmap(std::shared_ptr<APIBitmap> api, int nFrames, bool framesHorizontal, std::string name);

    APIBitmap* GetAPIBitmap() const { return mAPIBitmap.get(); }
    bool IsValid() const { return mAPIBitmap != nullptr && mNFrames > 0; }
    // One frame in panel units: stored size / scale, truncated, then / frames.
    int W() const { return mW; }
    int H() const { return mH; }
    int N() const { return mNFrames; }
    bool GetFramesAreHorizontal() const { return mFramesHorizontal; }
    const std::string& GetResourceName() const { return mName; }

private:
    std::shared_ptr<APIBitmap> mAPIBitmap;
    int mW = 0, mH = 0, mNFrames = 0;
    bool mFramesHorizontal = false;
    std::string mName;
};
using BitmapStrip = IBitmap;

// "KNOB.png" at scale 2 -> "KNOB@2x.png"; scale 1 keeps the plain name.
std::string ScaledResourceName(const std::string& name, int scale);

// [UI thread] finds name at `scale` (or, failing that, at the other scales 1..4), decodes it
// once and shares it while any strip holds it. Null when nothing is found or decodes.
std::shared_ptr<APIBitmap> LoadBitmapResource(void* moduleHandle, const std::string& name, int scale);

}  // namespace duvant
