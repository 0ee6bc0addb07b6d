// Bitmaps: decoded strips (the built-in packs, or PNGs) shared through a process-wide cache,
// and the per-control strip record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace duvant {

class PackDecode;

// A decoded image at the resolution it was stored in (scale 2 for the "@2x" resources).
// Frames are cut from it and resampled to the pixel size they are drawn at; each size is
// made once and kept. An image from the built-in artwork may still be decoding on a worker
// thread; whoever reads it first finishes what nobody has taken and waits for the rest.
class APIBitmap {
public:
    // rgba: straight (not premultiplied) RGBA, width * height * 4 bytes.
    APIBitmap(std::vector<uint8_t> rgba, int width, int height, int scale);
    // From a pack (PixelPack.h) that lives as long as this object; false from Valid() when its
    // header is not a pack's. halfFrames, when non-null, is a pack of the frames already
    // resampled to half size (premultiplied words, frames stacked), the size scale 1 draws.
    APIBitmap(const uint8_t* pack, size_t packSize, int scale, const uint8_t* halfFrames = nullptr,
              size_t halfFramesSize = 0);
    ~APIBitmap();
    APIBitmap(const APIBitmap&) = delete;
    APIBitmap& operator=(const APIBitmap&) = delete;
    bool Valid() const { return mWidth > 0; }
    // Whether the half-size frames come from a pack that must be decoded.
    bool HalfFramesToDecode() const { return mHalfDecode != nullptr; }

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int Scale() const { return mScale; }

    // [UI thread] frame `frame` (0-based) of an nFrames strip, resampled to pw x ph pixels, as
    // premultiplied 0xAARRGGBB words; null for an empty size or a frame outside the strip.
    const uint32_t* ScaledFrame(int frame, int nFrames, bool framesHorizontal, int pw, int ph);
    // Straight RGBA of the stored image (decoded first if it is not yet); null if it cannot be.
    const uint8_t* Pixels();

    // [worker thread] Decodes one band nobody has taken, of the half-size frames or of the
    // image; false when none is left there.
    bool DecodeStep(bool halfFrames);

private:
    struct SizeKey {
        int pw, ph, nFrames;
        bool horizontal;
        bool operator<(const SizeKey& o) const {
            return std::tie(pw, ph, nFrames, horizontal) < std::tie(o.pw, o.ph, o.nFrames, o.horizontal);
        }
        bool operator==(const SizeKey& o) const = default;
    };

    const uint8_t* PixelsLocked();

    std::unique_ptr<uint8_t[]> mRGBA;
    int mWidth = 0, mHeight = 0, mScale = 1;
    std::unique_ptr<PackDecode> mDecode;  // null for an image that was whole from the start
    // Half-size frames from the pack: mHalfKey's size, every frame, stacked; in the pack
    // itself when it stores them as they are, else in mHalf, decoded by mHalfDecode.
    SizeKey mHalfKey{0, 0, 0, false};
    const uint32_t* mHalfFrames = nullptr;
    std::unique_ptr<uint32_t[]> mHalf;
    std::unique_ptr<PackDecode> mHalfDecode;
    std::mutex mLock;  // guards what follows and the two pixel buffers' release
    bool mDecoded = false, mHalfDecoded = false;  // finished (or found damaged) by a reader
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
// once and shares it while any strip or any BitmapKeeper holds it. The built-in form (type
// "PIX", "<NAME>@2X.PIX", with its half-size frames in "<NAME>@2X.HALF.PIX") comes before a
// PNG of the same name. Null when nothing is found or decodes.
std::shared_ptr<APIBitmap> LoadBitmapResource(void* moduleHandle, const std::string& name, int scale);

// While any keeper lives, every bitmap loaded in the process stays decoded, and the first
// keeper starts decoding the built-in form of `names` (as LoadBitmapResource finds them at
// scale 1) on a worker thread. The last keeper to go stops the worker (it finishes the band it
// is on) and joins it before its destructor returns. Any thread but the audio thread.
class BitmapKeeper {
public:
    BitmapKeeper(void* moduleHandle, const std::vector<std::string>& names);
    ~BitmapKeeper();
    BitmapKeeper(const BitmapKeeper&) = delete;
    BitmapKeeper& operator=(const BitmapKeeper&) = delete;
};

// Stops and joins the decoding worker, whatever keepers live (module unload); what it left
// undecoded is decoded by its first reader.
void StopBitmapWorkers() noexcept;

}  // namespace duvant
