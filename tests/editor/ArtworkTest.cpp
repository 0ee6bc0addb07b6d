// The artwork's built-in form: the pack format, the packs built into the module against the
// PNGs they come from, the panel drawn from them against the panel drawn from the PNGs (bit
// for bit, at every scale), and the process-wide keeping (threads: ArtworkThreadsTest.cpp).
#include "framework/graphics/Bitmap.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PixelPack.h"
#include "framework/graphics/Resources.h"
#include "framework/graphics/StbLibs.h"
#include "plugin/DUVANT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef DUVANT_RESOURCES_DIR
#error "DUVANT_RESOURCES_DIR must name the resources folder"
#endif

namespace duvant::test {
namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(DUVANT_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& pack, PixelPackInfo& info) {
    if (!ReadPixelPackInfo(pack.data(), pack.size(), info)) return {};
    std::vector<uint8_t> out(static_cast<size_t>(info.width) * info.height * 4);
    for (int b = 0; b < info.bands; ++b)
        if (!UnpackPixelBand(pack.data(), pack.size(), info, b, out.data())) return {};
    return out;
}

// Pixels that exercise the code: noise (all literals), long runs, short repeats (matches that
// overlap themselves), and a mix.
std::vector<uint8_t> Pattern(int kind, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    std::mt19937 rng(static_cast<unsigned>(kind * 7919 + w * 31 + h));
    for (size_t i = 0; i < px.size(); ++i) {
        switch (kind) {
            case 0: px[i] = static_cast<uint8_t>(rng()); break;
            case 1: px[i] = 0; break;
            case 2: px[i] = static_cast<uint8_t>((i % 12) * 20); break;
            default: px[i] = (i / 4096) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 64); break;
        }
    }
    return px;
}

TEST(PixelPack, RoundTripsEverySizeAndContent) {
    struct Case {
        int w, h, frames, rowsPerBand;
    };
    const Case cases[] = {{1, 1, 1, 0}, {3, 5, 5, 0},  {146, 300, 3, 0}, {1000, 70, 1, 0},
                          {17, 64, 2, 7}, {9, 10, 1, 1}, {300, 9, 1, 100}};
    for (const Case& c : cases) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " kind " << kind);
            const std::vector<uint8_t> px = Pattern(kind, c.w, c.h);
            for (bool stored : {false, true}) {
                const std::vector<uint8_t> pack = stored ? StorePixels(px.data(), c.w, c.h, c.frames)
                                                         : PackPixels(px.data(), c.w, c.h, c.frames, c.rowsPerBand);
                PixelPackInfo info;
                EXPECT_EQ(Unpack(pack, info), px);
                EXPECT_EQ(info.frames, c.frames);
                EXPECT_EQ(info.stored, stored);
                if (stored) {
                    ASSERT_NE(StoredPixels(pack.data(), info), nullptr);
                    EXPECT_EQ(std::memcmp(StoredPixels(pack.data(), info), px.data(), px.size()), 0);
                } else {
                    EXPECT_EQ(StoredPixels(pack.data(), info), nullptr);
                }
            }
        }
    }
    // Bands are what workers share out: a tall image has many.
    const std::vector<uint8_t> tall = Pattern(3, 146, 1000);
    PixelPackInfo info;
    ASSERT_TRUE(ReadPixelPackInfo(PackPixels(tall.data(), 146, 1000).data(), PackPixels(tall.data(), 146, 1000).size(), info));
    EXPECT_GT(info.bands, 4);
    // Sizes it cannot hold make nothing.
    EXPECT_TRUE(PackPixels(tall.data(), 0, 10).empty());
    EXPECT_TRUE(PackPixels(tall.data(), 10, 10, 3).empty());
}

TEST(PixelPack, DamagedPacksAreRefusedNotOverrun) {
    const std::vector<uint8_t> px = Pattern(3, 64, 200);
    const std::vector<uint8_t> good = PackPixels(px.data(), 64, 200, 1, 50);
    PixelPackInfo info;
    ASSERT_TRUE(ReadPixelPackInfo(good.data(), good.size(), info));
    ASSERT_EQ(info.bands, 4);
    const size_t firstBand = 32 + 4 * 5;  // header words, then 5 offsets

    // The header or the band table broken: refused whole.
    struct Header {
        const char* what;
        size_t word;
        uint32_t value;
    };
    const Header headers[] = {{"magic", 0, 0},         {"version", 1, 9},      {"width 0", 2, 0},
                              {"frames not dividing", 4, 3}, {"stored flag", 5, 2}, {"stored with 4 bands", 5, 1},
                              {"band count", 7, 9},    {"offset backwards", 9, 0}};
    for (const Header& h : headers) {
        SCOPED_TRACE(h.what);
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < 4; ++i) bad[4 * h.word + static_cast<size_t>(i)] = static_cast<uint8_t>(h.value >> (8 * i));
        EXPECT_FALSE(ReadPixelPackInfo(bad.data(), bad.size(), info));
    }
    EXPECT_FALSE(ReadPixelPackInfo(good.data(), good.size() - 1, info));  // cut short
    EXPECT_FALSE(ReadPixelPackInfo(good.data(), 20, info));

    // A band's code broken: that band fails, within its rows; the others still decode.
    std::vector<uint8_t> out(px.size(), 0xEE);
    for (size_t flip = firstBand; flip < firstBand + 40; ++flip) {
        std::vector<uint8_t> bad = good;
        bad[flip] ^= 0xFF;
        ASSERT_TRUE(ReadPixelPackInfo(bad.data(), bad.size(), info));
        (void)UnpackPixelBand(bad.data(), bad.size(), info, 0, out.data());  // must not overrun
        EXPECT_TRUE(UnpackPixelBand(bad.data(), bad.size(), info, 1, out.data()));
    }
    EXPECT_FALSE(UnpackPixelBand(good.data(), good.size(), info, 4, out.data()));
    EXPECT_FALSE(UnpackPixelBand(good.data(), good.size(), info, -1, out.data()));
}

// The strips as the editor cuts them.
struct Strip {
    const char* name;
    int frames;
};
constexpr Strip kStrips[] = {{"BG", 1},     {"KNOB", 101}, {"SCREW", 101}, {"SWITCH", 2},
                             {"NEEDLE", 101}, {"OFF", 2},  {"OVER", 2}};

std::vector<uint8_t> DecodePng(const std::vector<uint8_t>& png, int& w, int& h) {
    int comp = 0;
    stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 4);
    if (px == nullptr) return {};
    std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * h * 4);
    stbi_image_free(px);
    return rgba;
}

TEST(BuiltInArtwork, MatchesItsPngsAndTheirResampledFrames) {
    SetResourceProvider(nullptr);
    for (const Strip& s : kStrips) {
        SCOPED_TRACE(s.name);
        int w = 0, h = 0;
        const std::vector<uint8_t> rgba = DecodePng(ReadFile(std::string(s.name) + "@2X.png"), w, h);
        ASSERT_FALSE(rgba.empty());
        ResourceData pack, half;
        ASSERT_TRUE(FindModuleResource(nullptr, "PIX", std::string(s.name) + "@2X.PIX", pack));
        ASSERT_TRUE(FindModuleResource(nullptr, "PIX", std::string(s.name) + "@2X.HALF.PIX", half));

        // The strip: the PNG's pixels exactly.
        PixelPackInfo info;
        const std::vector<uint8_t> packBytes(pack.data, pack.data + pack.size);
        EXPECT_EQ(Unpack(packBytes, info), rgba);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);

        // The half-size frames: what the renderer makes from the PNG at scale 1, frame by frame.
        auto fromPng = std::make_shared<APIBitmap>(rgba, w, h, 2);
        const IBitmap strip(fromPng, s.frames, false, s.name);
        auto built = std::make_shared<APIBitmap>(pack.data, pack.size, 2, half.data, half.size);
        ASSERT_TRUE(built->Valid());
        const size_t words = static_cast<size_t>(strip.W()) * strip.H();
        for (int f = 0; f < s.frames; ++f) {
            const uint32_t* want = fromPng->ScaledFrame(f, s.frames, false, strip.W(), strip.H());
            const uint32_t* got = built->ScaledFrame(f, s.frames, false, strip.W(), strip.H());
            ASSERT_TRUE(want != nullptr && got != nullptr);
            ASSERT_EQ(std::memcmp(want, got, words * 4), 0) << "frame " << f;
        }
        // Any other size is resampled from the decoded strip, as from the PNG.
        const uint32_t* want = fromPng->ScaledFrame(s.frames - 1, s.frames, false, strip.W() * 3 / 2, strip.H() * 3 / 2);
        const uint32_t* got = built->ScaledFrame(s.frames - 1, s.frames, false, strip.W() * 3 / 2, strip.H() * 3 / 2);
        ASSERT_TRUE(want != nullptr && got != nullptr);
        EXPECT_EQ(std::memcmp(want, got, static_cast<size_t>(strip.W() * 3 / 2) * (strip.H() * 3 / 2) * 4), 0);
    }
}

// Serves what the module served before it had the built-in form: the PNGs and the font.
ResourceProvider PngOnly() {
    static std::map<std::string, std::vector<uint8_t>> files;
    if (files.empty()) {
        for (const Strip& s : kStrips) files[std::string(s.name) + "@2X.PNG"] = ReadFile(std::string(s.name) + "@2X.png");
        files["ROBOTO-REGULAR.TTF"] = ReadFile("Roboto-Regular.ttf");
    }
    return [](const char* type, const std::string& name, ResourceData& out) {
        auto it = files.find(name);
        if (std::strcmp(type, "PIX") == 0 || it == files.end() || it->second.empty()) return false;
        out.data = it->second.data();
        out.size = it->second.size();
        return true;
    };
}

// The whole panel at a draw scale and a screen scale, with a spread of control values.
std::vector<uint32_t> RenderPanel(float drawScale, float screenScale, int& w, int& h) {
    DUVANT plug{InstanceInfo{}};
    plug.NotifyAllParamsChanged(kReset);
    plug.SetSavedEditorSize(998, 386, drawScale);
    IGraphics* g = plug.OpenWindow(nullptr);
    if (g == nullptr) return {};
    g->SetScreenScale(screenScale);
    for (int i = 0; i < g->NControls(); ++i)
        if (g->GetControl(i)->GetParamIdx() >= 0) g->GetControl(i)->SetValueFromDelegate(((i * 37) % 101) / 100.0);
    g->DrawAll();
    const FrameBuffer& fb = g->GetFrameBuffer();
    w = fb.Width();
    h = fb.Height();
    std::vector<uint32_t> px(fb.Data(), fb.Data() + static_cast<size_t>(w) * h);
    plug.CloseWindow();
    return px;
}

TEST(BuiltInArtwork, PanelIsDrawnExactlyAsFromThePngs) {
    struct Case {
        float draw, screen;
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {1.5f, 1.0f}, {2.0f, 1.0f}, {1.0f, 2.0f}};
    struct Frame {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
    };
    std::vector<Frame> fromPngs, builtIn;
    // Each side under one keeper, so each PNG is decoded once.
    SetResourceProvider(PngOnly());
    {
        BitmapKeeper keep(nullptr, {});
        for (const Case& c : cases) {
            fromPngs.emplace_back();
            fromPngs.back().px = RenderPanel(c.draw, c.screen, fromPngs.back().w, fromPngs.back().h);
        }
    }
    SetResourceProvider(nullptr);
    {
        BitmapKeeper keep(nullptr, {});
        for (const Case& c : cases) {
            builtIn.emplace_back();
            builtIn.back().px = RenderPanel(c.draw, c.screen, builtIn.back().w, builtIn.back().h);
        }
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(::testing::Message() << "draw " << cases[k].draw << " screen " << cases[k].screen);
        const Frame& a = fromPngs[k];
        const Frame& b = builtIn[k];
        ASSERT_FALSE(a.px.empty());
        ASSERT_EQ(a.w, b.w);
        ASSERT_EQ(a.h, b.h);
        EXPECT_EQ(a.w, static_cast<int>(std::lround(998 * cases[k].draw * cases[k].screen)));
        size_t differ = 0, lit = 0;
        for (size_t i = 0; i < a.px.size(); ++i) {
            differ += a.px[i] != b.px[i];
            lit += b.px[i] != 0;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(lit, b.px.size() * 9 / 10);  // the artwork was there to compare
    }
}

TEST(BitmapKeeping, KeptWhileAnyInstanceLivesAndSharedBetweenThem) {
    SetResourceProvider(nullptr);
    std::weak_ptr<APIBitmap> knob;
    {
        auto a = std::make_unique<DUVANT>(InstanceInfo{});
        auto first = LoadBitmapResource(nullptr, "KNOB.png", 1);
        ASSERT_NE(first, nullptr);
        knob = first;
        first.reset();
        EXPECT_FALSE(knob.expired());  // no strip holds it: the instance keeps it

        auto b = std::make_unique<DUVANT>(InstanceInfo{});
        b->NotifyAllParamsChanged(kReset);
        ASSERT_NE(b->OpenWindow(nullptr), nullptr);
        EXPECT_EQ(LoadBitmapResource(nullptr, "KNOB.png", 1), knob.lock());
        a.reset();
        b->CloseWindow();
        EXPECT_FALSE(knob.expired());  // b still lives
        // Asked at screen scale 2, the same stored strip.
        EXPECT_EQ(LoadBitmapResource(nullptr, "KNOB.png", 2), knob.lock());
    }
    EXPECT_TRUE(knob.expired());  // the last instance let it go
}

TEST(BitmapKeeping, DamagedBuiltInFormFallsBackOrDrawsNothing) {
    const std::vector<uint8_t> png = ReadFile("SWITCH@2X.png");
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = DecodePng(png, w, h);
    ASSERT_FALSE(rgba.empty());
    std::vector<uint8_t> badHeader = PackPixels(rgba.data(), w, h);
    badHeader[0] = 'X';
    // A first sequence without literals copies from before the band's start: refused.
    std::vector<uint8_t> badBand = PackPixels(rgba.data(), w, h);
    PixelPackInfo info;
    ASSERT_TRUE(ReadPixelPackInfo(badBand.data(), badBand.size(), info));
    badBand[32 + 4 * (static_cast<size_t>(info.bands) + 1)] = 0x00;
    struct Case {
        const char* what;
        const std::vector<uint8_t>* pix;
        bool fromPng;  // false: found, but draws nothing
    };
    const Case cases[] = {{"header: the PNG instead", &badHeader, true}, {"band: nothing drawn", &badBand, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetResourceProvider([&](const char* type, const std::string& name, ResourceData& out) {
            const std::vector<uint8_t>* v = nullptr;
            if (std::strcmp(type, "PIX") == 0 && name == "SWITCH@2X.PIX") v = c.pix;
            if (std::strcmp(type, "PNG") == 0 && name == "SWITCH@2X.PNG") v = &png;
            if (v == nullptr) return false;
            out.data = v->data();
            out.size = v->size();
            return true;
        });
        auto bitmap = LoadBitmapResource(nullptr, "SWITCH.png", 1);
        ASSERT_NE(bitmap, nullptr);
        if (c.fromPng) {
            ASSERT_NE(bitmap->Pixels(), nullptr);
            EXPECT_EQ(std::memcmp(bitmap->Pixels(), rgba.data(), rgba.size()), 0);
        } else {
            EXPECT_EQ(bitmap->Pixels(), nullptr);
            EXPECT_EQ(bitmap->ScaledFrame(0, 2, false, 46, 26), nullptr);
        }
    }
    SetResourceProvider(nullptr);
}

}  // namespace
}  // namespace duvant::test
