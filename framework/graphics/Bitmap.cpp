// Bitmap decoding, the shared cache, decoding ahead and resampling of frames.
#include "framework/graphics/Bitmap.h"

#include "framework/graphics/PixelPack.h"
#include "framework/graphics/Resources.h"
#include "framework/graphics/StbLibs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <thread>

namespace duvant {

// The bands of one pack, taken one at a time by any thread.
class PackDecode {
public:
    PackDecode(const uint8_t* pack, size_t size, const PixelPackInfo& info, uint8_t* out)
        : mPack(pack), mSize(size), mInfo(info), mOut(out) {}

    // Decodes one band nobody has taken; false when none is left.
    bool Step() {
        const int band = mNext.fetch_add(1, std::memory_order_relaxed);
        if (band >= mInfo.bands) return false;
        const bool ok = UnpackPixelBand(mPack, mSize, mInfo, band, mOut);
        std::lock_guard<std::mutex> hold(mLock);
        if (!ok) mFailed = true;
        if (++mFinished == mInfo.bands) mDone.notify_all();
        return true;
    }
    // Decodes what is left, waits for bands other threads are on; true when all decoded.
    bool Finish() {
        while (Step()) {
        }
        std::unique_lock<std::mutex> hold(mLock);
        mDone.wait(hold, [&] { return mFinished == mInfo.bands; });
        return !mFailed;
    }

private:
    const uint8_t* mPack;
    size_t mSize;
    PixelPackInfo mInfo;
    uint8_t* mOut;
    std::atomic<int> mNext{0};
    std::mutex mLock;
    std::condition_variable mDone;
    int mFinished = 0;
    bool mFailed = false;
};

APIBitmap::APIBitmap(std::vector<uint8_t> rgba, int width, int height, int scale)
    : mRGBA(new uint8_t[rgba.size()]), mWidth(width), mHeight(height), mScale(scale) {
    std::memcpy(mRGBA.get(), rgba.data(), rgba.size());
}

APIBitmap::APIBitmap(const uint8_t* pack, size_t packSize, int scale, const uint8_t* halfFrames, size_t halfFramesSize)
    : mScale(scale) {
    PixelPackInfo info;
    if (!ReadPixelPackInfo(pack, packSize, info)) return;
    // Left uninitialised: every byte is written by its band.
    mRGBA.reset(new uint8_t[static_cast<size_t>(info.width) * info.height * 4]);
    mDecode = std::make_unique<PackDecode>(pack, packSize, info, mRGBA.get());
    mWidth = info.width;
    mHeight = info.height;
    // Half-size frames as an IBitmap of this image cuts them (W = width / 2, H = height / 2 /
    // frames), the pixel size they take at scale 1.
    PixelPackInfo half;
    if (halfFrames == nullptr || !ReadPixelPackInfo(halfFrames, halfFramesSize, half)) return;
    if (half.width != mWidth / 2 || half.height / half.frames != mHeight / 2 / half.frames) return;
    mHalfKey = SizeKey{half.width, half.height / half.frames, half.frames, false};
    const uint8_t* stored = StoredPixels(halfFrames, half);
    if (stored != nullptr && reinterpret_cast<uintptr_t>(stored) % alignof(uint32_t) == 0) {
        // Read where they lie: no decoding, no memory of our own, only the pages drawn from.
        mHalfFrames = reinterpret_cast<const uint32_t*>(stored);
        mHalfDecoded = true;
        return;
    }
    mHalf.reset(new uint32_t[static_cast<size_t>(half.width) * half.height]);
    mHalfFrames = mHalf.get();
    mHalfDecode = std::make_unique<PackDecode>(halfFrames, halfFramesSize, half, reinterpret_cast<uint8_t*>(mHalf.get()));
}

APIBitmap::~APIBitmap() = default;

bool APIBitmap::DecodeStep(bool halfFrames) {
    // The decoders stay until the bitmap goes: a worker may be inside one.
    PackDecode* decode = halfFrames ? mHalfDecode.get() : mDecode.get();
    return decode != nullptr && decode->Step();
}

const uint8_t* APIBitmap::PixelsLocked() {
    if (mDecode && !mDecoded) {
        mDecoded = true;
        if (!mDecode->Finish()) mRGBA.reset();  // damaged: draws nothing
    }
    return mRGBA.get();
}

const uint8_t* APIBitmap::Pixels() {
    std::lock_guard<std::mutex> hold(mLock);
    return PixelsLocked();
}

const uint32_t* APIBitmap::ScaledFrame(int frame, int nFrames, bool horizontal, int pw, int ph) {
    if (pw <= 0 || ph <= 0 || nFrames <= 0 || frame < 0 || frame >= nFrames) return nullptr;
    const SizeKey key{pw, ph, nFrames, horizontal};
    std::lock_guard<std::mutex> hold(mLock);
    if (mHalfFrames != nullptr && key == mHalfKey) {
        if (!mHalfDecoded) {
            mHalfDecoded = true;
            if (!mHalfDecode->Finish()) mHalfFrames = nullptr;  // damaged: resampled below instead
        }
        if (mHalfFrames != nullptr) return mHalfFrames + static_cast<size_t>(frame) * pw * ph;
    }
    const uint8_t* pixels = PixelsLocked();
    if (pixels == nullptr) return nullptr;
    auto& frames = mScaled[key];
    if (frames.empty()) frames.resize(static_cast<size_t>(nFrames));
    std::vector<uint32_t>& out = frames[static_cast<size_t>(frame)];
    if (!out.empty()) return out.data();

    // The frame's stored pixels: the strip cut into nFrames equal parts.
    const int fw = horizontal ? mWidth / nFrames : mWidth;
    const int fh = horizontal ? mHeight : mHeight / nFrames;
    if (fw <= 0 || fh <= 0) return nullptr;
    const int x0 = horizontal ? frame * fw : 0;
    const int y0 = horizontal ? 0 : frame * fh;
    const uint8_t* src = pixels + (static_cast<size_t>(y0) * mWidth + x0) * 4;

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

// The process's bitmaps: shared through weak references, kept by strong ones while any
// keeper lives, and decoded ahead by a worker that takes bands from the queue's bitmaps.
struct Job {
    std::shared_ptr<APIBitmap> bitmap;
    bool halfFrames;
};

struct Cache {
    std::mutex lock;  // taken once per request, and by workers between bands
    std::condition_variable wake;
    std::map<std::string, std::weak_ptr<APIBitmap>> byKey;
    std::vector<std::shared_ptr<APIBitmap>> kept;
    std::vector<Job> queue;  // parts that may still have bands to take
    std::vector<std::thread> workers;
    int keepers = 0;
    bool stop = false;
};

// Freed with the module's statics only when nothing uses it any more: a host may unload the
// module with an instance (and so a keeper or a worker) still alive, and a static destructor
// must not join threads under the loader's lock on Windows. Then it is left as it is.
struct CacheHolder {
    Cache* cache = new Cache;
    ~CacheHolder() {
        if (cache->keepers == 0 && cache->workers.empty()) delete cache;
    }
};

Cache& TheCache() {
    static CacheHolder holder;
    return *holder.cache;
}

std::string CacheKey(void* moduleHandle, const std::string& resName) {
    return std::to_string(ResourceGeneration()) + "/" + std::to_string(reinterpret_cast<uintptr_t>(moduleHandle)) +
           "/" + resName;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "KNOB@2X.PNG" -> "KNOB@2X" + ext.
std::string WithExtension(const std::string& resName, const char* ext) {
    const size_t dot = resName.rfind('.');
    return (dot == std::string::npos ? resName : resName.substr(0, dot)) + ext;
}

// [cache lock held] The built-in form of resName at `scale`, not yet decoded; null if absent.
std::shared_ptr<APIBitmap> FromPack(void* moduleHandle, const std::string& resName, int scale) {
    ResourceData pack, half;
    if (!FindModuleResource(moduleHandle, "PIX", WithExtension(resName, ".PIX"), pack)) return nullptr;
    if (scale != 2 || !FindModuleResource(moduleHandle, "PIX", WithExtension(resName, ".HALF.PIX"), half)) half = {};
    auto bitmap = std::make_shared<APIBitmap>(pack.data, pack.size, scale, half.data, half.size);
    return bitmap->Valid() ? bitmap : nullptr;
}

// [cache lock held] A PNG resource decoded now; null if absent or undecodable.
std::shared_ptr<APIBitmap> FromPng(void* moduleHandle, const std::string& resName, int scale) {
    ResourceData res;
    if (!FindModuleResource(moduleHandle, "PNG", resName, res)) return nullptr;
    if (res.size > static_cast<size_t>(INT_MAX)) return nullptr;
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(res.data, static_cast<int>(res.size), &w, &h, &comp, 4);
    if (px == nullptr) return nullptr;  // undecodable: as if missing
    std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * h * 4);
    stbi_image_free(px);
    return std::make_shared<APIBitmap>(std::move(rgba), w, h, scale);
}

// [cache lock held] Finds resName in the cache or the module (built-in form first).
std::shared_ptr<APIBitmap> FindLocked(Cache& c, void* moduleHandle, const std::string& resName, int scale) {
    const std::string key = CacheKey(moduleHandle, resName);
    if (auto cached = c.byKey[key].lock()) return cached;
    auto bitmap = FromPack(moduleHandle, resName, scale);
    if (bitmap == nullptr) bitmap = FromPng(moduleHandle, resName, scale);
    if (bitmap == nullptr) {
        c.byKey.erase(key);
        return nullptr;
    }
    c.byKey[key] = bitmap;
    if (c.keepers > 0) c.kept.push_back(bitmap);
    return bitmap;
}

// [cache lock held] The names LoadBitmapResource tries for name at scale, in order.
int SearchOrder(int scale, int (&order)[4]) {
    scale = std::clamp(scale, 1, 4);
    order[0] = scale;
    int n = 1;
    for (int s = scale + 1; s <= 4; ++s) order[n++] = s;  // prefer sharper first
    for (int s = scale - 1; s >= 1; --s) order[n++] = s;
    return n;
}

void WorkerLoop() {
    Cache& c = TheCache();
    // Allocates nothing: the bitmaps and their buffers were made by whoever queued them.
    std::unique_lock<std::mutex> hold(c.lock);
    for (;;) {
        while (!c.stop && c.queue.empty()) c.wake.wait(hold);
        if (c.stop) return;
        const Job job = c.queue.front();
        hold.unlock();
        const bool took = job.bitmap->DecodeStep(job.halfFrames);
        hold.lock();
        if (!took && !c.queue.empty() && c.queue.front().bitmap == job.bitmap &&
            c.queue.front().halfFrames == job.halfFrames)
            c.queue.erase(c.queue.begin());
    }
}

// [cache lock held] Finds the built-in form of `names`, keeps them and has workers decode them.
void QueueAhead(Cache& c, void* moduleHandle, const std::vector<std::string>& names) {
    for (auto it = c.byKey.begin(); it != c.byKey.end();) it = it->second.expired() ? c.byKey.erase(it) : std::next(it);
    // Only the built-in form is decoded ahead; a PNG waits for its first reader.
    std::vector<std::shared_ptr<APIBitmap>> fresh;
    for (const std::string& name : names) {
        int order[4];
        const int n = SearchOrder(1, order);
        for (int i = 0; i < n; ++i) {
            const std::string resName = Upper(ScaledResourceName(name, order[i]));
            const std::string key = CacheKey(moduleHandle, resName);
            auto bitmap = c.byKey[key].lock();
            if (bitmap == nullptr) {
                bitmap = FromPack(moduleHandle, resName, order[i]);
                if (bitmap == nullptr) {
                    c.byKey.erase(key);
                    continue;
                }
                c.byKey[key] = bitmap;
                fresh.push_back(bitmap);
            }
            c.kept.push_back(bitmap);
            break;
        }
    }
    // Half-size frames that need decoding first (scale 1 draws from those alone), then the
    // whole strips that other scales resample from.
    for (const auto& bitmap : fresh)
        if (bitmap->HalfFramesToDecode()) c.queue.push_back({bitmap, true});
    for (const auto& bitmap : fresh) c.queue.push_back({bitmap, false});
    if (c.queue.empty()) return;
    // One thread: the packs decode at memory speed, and the first opening runs meanwhile.
    c.workers.emplace_back(WorkerLoop);
}

}  // namespace

std::shared_ptr<APIBitmap> LoadBitmapResource(void* moduleHandle, const std::string& name, int scale) {
    int order[4];
    const int n = SearchOrder(scale, order);
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    for (int i = 0; i < n; ++i) {
        if (auto bitmap = FindLocked(c, moduleHandle, Upper(ScaledResourceName(name, order[i])), order[i]))
            return bitmap;  // a pack still decoding is finished by its first reader
    }
    return nullptr;
}

BitmapKeeper::BitmapKeeper(void* moduleHandle, const std::vector<std::string>& names) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.keepers++ > 0) return;
    c.stop = false;
    try {
        QueueAhead(c, moduleHandle, names);
    } catch (...) {
        // Out of memory or threads: the first reader decodes what it needs, as it can.
    }
}

BitmapKeeper::~BitmapKeeper() {
    Cache& c = TheCache();
    std::vector<std::shared_ptr<APIBitmap>> drop;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (--c.keepers > 0) return;
        drop.swap(c.kept);
    }
    StopBitmapWorkers();
    // drop goes here, outside the lock: bitmaps no strip holds are freed.
}

void StopBitmapWorkers() noexcept {
    Cache& c = TheCache();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.stop = true;
        c.queue.clear();
        workers.swap(c.workers);
    }
    c.wake.notify_all();
    for (std::thread& t : workers) {
        try {
            t.join();
        } catch (...) {
            t.detach();  // cannot be joined: at least not std::terminate in its destructor
        }
    }
}

}  // namespace duvant
