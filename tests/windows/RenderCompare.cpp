// Renders a fixed set of scenes through a DUVANT.vst3 bundle and writes the results as raw
// little-endian float64; given a second file, compares with it scene by scene. The Linux build
// writes the reference, the Windows build under Wine renders the same scenes and compares.
//   duvant_render_compare BUNDLE OUT.f64 [REFERENCE.f64]
// Exit code: 0 written (and equal bit for bit), 1 results differ, 2 usage, load or I/O error.
#include "tools/vst3host/Vst3Instance.h"
#include "tools/vst3host/Vst3Module.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace duvant::host;

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr int kFrames = 24000;  // half a second per scene; the last block is a short one

struct Setting {
    const char* param;  // title as the plug-in reports it
    double normalized;
};

struct Change {  // an automation point, queued with the block that holds its frame
    int frame;
    Setting setting;
};

struct Scene {
    const char* what;
    std::vector<Setting> settings;
    bool sidechain = false;
    std::vector<Change> automation = {};
};

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"defaults", {}},
        {"VCA both units, fast attack, HPF, make-up",
         {{"Threshold Int", 0.3}, {"Ratio Int", 0.6}, {"Attack Int", 0.0}, {"Release Int", 0.2},
          {"VCA Internal", 1.0}, {"VCA Int/Ext", 1.0}, {"HPF Int", 0.7}, {"Make-Up Int", 0.8},
          {"Threshold Int/Ext", 0.5}, {"Input Int", 0.9}}},
        {"FET and Opto, oversampling, hot input",
         {{"FET Internal", 1.0}, {"Opto Int/Ext", 1.0}, {"Oversampling", 1.0}, {"Input Int", 1.0},
          {"Threshold Int", 0.1}, {"Ratio Int/Ext", 1.0}, {"Release Int/Ext", 0.9}, {"Mix Int", 0.7}}},
        {"external side chain, half mix",
         {{"External Sidechain", 1.0}, {"VCA Int/Ext", 1.0}, {"FET Int/Ext", 1.0}, {"Threshold Int/Ext", 0.2},
          {"Ratio Int/Ext", 0.8}, {"Mix Int/Ext", 0.5}, {"HPF Int/Ext", 0.4}},
         true},
        {"automation inside blocks",
         {{"VCA Internal", 1.0}, {"FET Internal", 1.0}, {"Opto Internal", 1.0}, {"Ratio Int", 0.7}},
         false,
         {{1000, {"Threshold Int", 0.2}}, {7000, {"Attack Int", 0.9}}, {9999, {"FET Internal", 0.0}},
          {12345, {"Mix Int", 0.25}}, {16001, {"Power", 0.0}}, {20000, {"Power", 1.0}}}},
    };
    return scenes;
}

// Test signal from exact IEEE operations only (no libm): both platforms make the same bits.
// A parabolic tone under a stepped envelope, plus pseudo-random noise.
struct Signal {
    uint32_t seed;
    double step;  // tone phase increment per frame, in cycles
    double phase = 0.0;

    double Next(int frame) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
        const double half = phase < 0.5 ? phase : phase - 0.5;
        const double tone = (phase < 0.5 ? 16.0 : -16.0) * half * (0.5 - half);
        const double level = (frame / 3000) % 3 == 0 ? 0.9 : (frame / 3000) % 3 == 1 ? 0.05 : 0.4;
        return level * (0.8 * tone + 0.2 * noise);
    }
};

struct Section {
    std::string what;
    size_t begin, end;  // doubles in the result vector
};

bool Apply(Vst3Instance& inst, const Setting& s, int32 offset) {
    const auto id = inst.FindParameter(s.param);
    if (!id) {
        std::fprintf(stderr, "no parameter named \"%s\"\n", s.param);
        return false;
    }
    inst.QueueChange(*id, s.normalized, offset);
    return true;
}

// Appends [latency, state bytes..., samples...] per scene to out, with labelled sections.
bool RenderScene(Vst3Module& module, const Scene& scene, std::vector<double>& out, std::vector<Section>& sections) {
    const uint8_t classId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                 0x5A, 0x70, 0x6B, 0x77, 0x44, 0x56, 0x54, 0x31};
    duvant::vst3::Uid cid{};
    std::memcpy(cid.bytes, classId, 16);
    std::string error;
    auto inst = Vst3Instance::Create(module, cid, error);
    if (!inst) {
        std::fprintf(stderr, "%s: %s\n", scene.what, error.c_str());
        return false;
    }
    using duvant::vst3::kArrStereo;
    if (inst->SetArrangements({kArrStereo, kArrStereo}, {kArrStereo}) != duvant::vst3::kResultTrue) {
        std::fprintf(stderr, "%s: stereo buses refused\n", scene.what);
        return false;
    }
    if (scene.sidechain) inst->ActivateBus(duvant::vst3::kInput, 1, true);
    if (inst->Start(duvant::vst3::kSample64, kBlock, kRate) != duvant::vst3::kResultOk) {
        std::fprintf(stderr, "%s: processing set-up refused\n", scene.what);
        return false;
    }
    for (const Setting& s : scene.settings)
        if (!Apply(*inst, s, 0)) return false;
    // Settings arrive with an empty block; re-activate if the plug-in asks, as hosts do.
    inst->Handler().Reset();
    inst->Process(0, std::vector<std::vector<double*>>{}, std::vector<std::vector<double*>>{});
    duvant::host::DispatchWaitingMessages();  // Windows sends the restart from the message loop
    if (inst->Handler().RestartFlags() != 0) inst->Start(duvant::vst3::kSample64, kBlock, kRate);

    size_t begin = out.size();
    out.push_back(static_cast<double>(inst->Latency()));
    sections.push_back({std::string(scene.what) + ": latency", begin, out.size()});

    std::vector<uint8_t> state;
    inst->SaveState(state);
    begin = out.size();
    for (uint8_t b : state) out.push_back(b);
    sections.push_back({std::string(scene.what) + ": state (" + std::to_string(state.size()) + " bytes)", begin,
                        out.size()});

    Signal left{12345u, 110.0 / kRate}, right{67890u, 167.0 / kRate};
    Signal keyLeft{4242u, 55.0 / kRate}, keyRight{777u, 55.0 / kRate};
    std::vector<double> inL(kBlock), inR(kBlock), scL(kBlock), scR(kBlock), outL(kBlock), outR(kBlock);
    begin = out.size();
    for (int start = 0; start < kFrames; start += kBlock) {
        const int n = std::min<int>(kBlock, kFrames - start);
        for (int i = 0; i < n; ++i) {
            inL[i] = left.Next(start + i);
            inR[i] = right.Next(start + i);
            scL[i] = keyLeft.Next(start + i + 1500);
            scR[i] = keyRight.Next(start + i + 1500);
        }
        for (const Change& c : scene.automation)
            if (c.frame >= start && c.frame < start + n && !Apply(*inst, c.setting, c.frame - start)) return false;
        std::vector<std::vector<double*>> ins{{inL.data(), inR.data()}};
        if (scene.sidechain) ins.push_back({scL.data(), scR.data()});
        if (inst->Process(n, ins, {{outL.data(), outR.data()}}) != duvant::vst3::kResultOk) {
            std::fprintf(stderr, "%s: process failed at frame %d\n", scene.what, start);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            out.push_back(outL[i]);
            out.push_back(outR[i]);
        }
    }
    sections.push_back({std::string(scene.what) + ": output", begin, out.size()});
    return true;
}

// Little-endian on every target we build for, so the file is the vector's bytes.
bool WriteFile(const std::string& path, const std::vector<double>& v) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::vector<double>& v) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    double x;
    while (std::fread(&x, sizeof x, 1, f) == 1) v.push_back(x);
    std::fclose(f);
    return true;
}

// Distance in units in the last place between two finite doubles of any sign.
uint64_t UlpDistance(double a, double b) {
    auto key = [](double x) {
        const int64_t i = std::bit_cast<int64_t>(x);
        return i < 0 ? INT64_MIN - i : i;  // monotonic in x, -0 and +0 both map to 0
    };
    const int64_t ka = key(a), kb = key(b);
    return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                   : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

// Prints one line per section and returns whether everything is equal bit for bit.
bool Compare(const std::vector<double>& mine, const std::vector<double>& ref, const std::vector<Section>& sections) {
    if (mine.size() != ref.size()) {
        std::printf("length differs: %zu values here, %zu in the reference\n", mine.size(), ref.size());
        return false;
    }
    bool same = true;
    for (const Section& s : sections) {
        size_t differing = 0, first = s.end;
        double maxAbs = 0.0, maxRel = 0.0;
        uint64_t maxUlp = 0;
        for (size_t i = s.begin; i < s.end; ++i) {
            if (std::bit_cast<uint64_t>(mine[i]) == std::bit_cast<uint64_t>(ref[i])) continue;
            if (differing++ == 0) first = i;
            const double d = std::fabs(mine[i] - ref[i]);
            maxAbs = std::max(maxAbs, d);
            if (ref[i] != 0.0) maxRel = std::max(maxRel, d / std::fabs(ref[i]));
            maxUlp = std::max(maxUlp, UlpDistance(mine[i], ref[i]));
        }
        if (differing == 0) {
            std::printf("  equal bit for bit: %s (%zu values)\n", s.what.c_str(), s.end - s.begin);
            continue;
        }
        same = false;
        std::printf("  DIFFERS: %s: %zu of %zu values, first at %zu (%.17g here, %.17g reference), "
                    "max |diff| %.3g, max relative %.3g, max %llu ulp\n",
                    s.what.c_str(), differing, s.end - s.begin, first - s.begin, mine[first], ref[first], maxAbs,
                    maxRel, static_cast<unsigned long long>(maxUlp));
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s BUNDLE OUT.f64 [REFERENCE.f64]\n", argv[0]);
        return 2;
    }
    std::string error;
    auto module = Vst3Module::Load(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    std::vector<double> result;
    std::vector<Section> sections;
    for (const Scene& scene : Scenes())
        if (!RenderScene(*module, scene, result, sections)) return 2;
    if (!WriteFile(argv[2], result)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 2;
    }
    std::printf("rendered %zu scenes through %s: %zu values to %s\n", Scenes().size(), module->BinaryPath().c_str(),
                result.size(), argv[2]);
    if (argc == 3) return 0;

    std::vector<double> reference;
    if (!ReadFile(argv[3], reference)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 2;
    }
    std::printf("compared with %s:\n", argv[3]);
    return Compare(result, reference, sections) ? 0 : 1;
}
