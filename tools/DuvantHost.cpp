// duvant_host: an offline VST3 host. Loads any .vst3 bundle, lists its classes and parameters,
// sets parameters, renders a WAV file through it (with an optional side-chain WAV), saves and
// loads component state, and reports latency, time spent in process calls and gain reduction.
#include "framework/vst3/abi/Vst3Text.h"
#include "tools/vst3host/Vst3Instance.h"
#ifdef DUVANT_HOST_EDITOR
#include "tools/HostEditor.h"
#endif
#include "tools/vst3host/Vst3Module.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace duvant::host;
using namespace duvant::vst3;

namespace {

const char* kUsage =
    "usage: duvant_host BUNDLE.vst3 [options]\n"
    "  --list                  list the classes and the parameters with their values\n"
    "  --class N               class index to instantiate (default: the first audio effect)\n"
    "  --in FILE.wav           input to render (mono or stereo)\n"
    "  --sidechain FILE.wav    side-chain input (activates the side-chain bus)\n"
    "  --out FILE.wav          rendered output\n"
    "  --set KEY=VALUE         set a parameter (KEY: id or title) to a plain value, converted\n"
    "                          through the plug-in's own plain/normalised conversion\n"
    "  --set-normalized KEY=V  set a parameter to a normalised value 0..1\n"
    "  --precision 32|64       sample size of the process calls (default 32)\n"
    "  --format float32|float64  sample format of the output WAV (default float32)\n"
    "  --block N               block size in frames (default 512)\n"
    "  --pre-roll-silence N    process N frames of silence before the input and drop their output\n"
    "  --rate HZ               sample rate (default: the input file's, else 48000)\n"
    "  --load-state FILE       restore component state from FILE before rendering\n"
    "  --save-state FILE       save component state to FILE (after the parameters are set)\n"
    "  --keep-latency          keep the plug-in's latency at the start of the output\n"
    "  --editor                open the plug-in's editor in a window until it is closed\n"
    "  --editor-seconds S      close the editor after S seconds and print the UI thread's CPU use\n"
    "  --screenshot FILE.png   open the editor, save the window as PNG and exit\n";

struct Options {
    std::string bundle;
    bool list = false;
    int classIndex = -1;
    std::string in, sidechain, out;
    std::vector<std::pair<std::string, std::string>> plainSets, normalizedSets;
    int precision = 32;
    bool float64File = false;
    int block = 512;
    long preRollSilence = 0;
    double rate = 0.0;
    std::string loadState, saveState;
    bool keepLatency = false;
    bool editor = false;
    double editorSeconds = 0.0;
    std::string screenshot;
};

bool ParseArgs(int argc, char** argv, Options& o) {
    if (argc < 2) return false;
    o.bundle = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto keyValue = [&](std::vector<std::pair<std::string, std::string>>& into) {
            std::string v;
            if (!next(v)) return false;
            const size_t eq = v.rfind('=');
            if (eq == std::string::npos) return false;
            into.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            return true;
        };
        std::string v;
        if (a == "--list") o.list = true;
        else if (a == "--keep-latency") o.keepLatency = true;
        else if (a == "--editor") o.editor = true;
        else if (a == "--editor-seconds" && next(v)) o.editor = true, o.editorSeconds = std::atof(v.c_str());
        else if (a == "--screenshot" && next(v)) o.screenshot = v;
        else if (a == "--class" && next(v)) o.classIndex = std::atoi(v.c_str());
        else if (a == "--in" && next(v)) o.in = v;
        else if (a == "--sidechain" && next(v)) o.sidechain = v;
        else if (a == "--out" && next(v)) o.out = v;
        else if (a == "--set" && keyValue(o.plainSets)) continue;
        else if (a == "--set-normalized" && keyValue(o.normalizedSets)) continue;
        else if (a == "--precision" && next(v)) o.precision = std::atoi(v.c_str());
        else if (a == "--format" && next(v)) o.float64File = v == "float64";
        else if (a == "--block" && next(v)) o.block = std::atoi(v.c_str());
        else if (a == "--pre-roll-silence" && next(v)) o.preRollSilence = std::atol(v.c_str());
        else if (a == "--rate" && next(v)) o.rate = std::atof(v.c_str());
        else if (a == "--load-state" && next(v)) o.loadState = v;
        else if (a == "--save-state" && next(v)) o.saveState = v;
        else return false;
    }
    return (o.precision == 32 || o.precision == 64) && o.block > 0 && o.preRollSilence >= 0;
}

std::string CidText(const Uid& u) {
    char buf[40];
    for (int i = 0; i < 16; ++i) std::snprintf(buf + 2 * i, 3, "%02X", static_cast<unsigned char>(u.bytes[i]));
    return buf;
}

// Deinterleaved audio.
struct Audio {
    std::vector<std::vector<double>> channels;
    double rate = 0.0;
    size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

bool ReadWav(const std::string& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_double(f, interleaved.data(), info.frames);
    sf_close(f);
    const int n = std::min(info.channels, 2);  // the first two channels
    audio.rate = info.samplerate;
    audio.channels.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < n; ++c)
            audio.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                interleaved[static_cast<size_t>(i * info.channels + c)];
    return true;
}

bool WriteWav(const std::string& path, const Audio& audio, bool float64) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.rate));
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | (float64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const size_t frames = audio.Frames();
    std::vector<double> interleaved(frames * audio.channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < audio.channels.size(); ++c) interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

void ListParameters(Vst3Instance& inst) {
    IEditController* ec = inst.Controller();
    std::printf("parameters:\n");
    for (const ParameterInfo& p : inst.Parameters()) {
        const ParamValue n = ec->vtbl->getParamNormalized(ec, p.id);
        const std::string title = Utf16FieldToUtf8(p.title);
        std::printf("  %-8u \"%s\"%*s units=%-4s steps=%-3d default=%.6g flags=0x%x value=%s\n", p.id,
                    title.c_str(), static_cast<int>(title.size() < 20 ? 20 - title.size() : 0), "",
                    Utf16FieldToUtf8(p.units).c_str(),
                    p.stepCount, p.defaultNormalizedValue, static_cast<unsigned>(p.flags),
                    inst.ValueText(p.id, n).c_str());
    }
}

// Largest level drop from input to output over 10 ms windows, in dB, where the input is above
// -60 dBFS. The output is already aligned with the input.
double PeakGainReductionDb(const Audio& in, const Audio& out) {
    const size_t window = std::max<size_t>(1, static_cast<size_t>(in.rate * 0.01));
    const size_t frames = std::min(in.Frames(), out.Frames());
    double peak = 0.0;
    for (size_t start = 0; start + window <= frames; start += window) {
        double ein = 0.0, eout = 0.0;
        for (size_t c = 0; c < std::min(in.channels.size(), out.channels.size()); ++c) {
            for (size_t i = start; i < start + window; ++i) {
                ein += in.channels[c][i] * in.channels[c][i];
                eout += out.channels[c][i] * out.channels[c][i];
            }
        }
        if (ein <= 0.0 || 10.0 * std::log10(ein / static_cast<double>(window)) < -60.0) continue;
        const double reduction = eout > 0.0 ? 10.0 * std::log10(ein / eout) : 120.0;
        peak = std::max(peak, reduction);
    }
    return peak;
}

bool ApplySettings(Vst3Instance& inst, const Options& o) {
    IEditController* ec = inst.Controller();
    auto find = [&](const std::string& key) -> std::optional<ParamID> {
        auto id = inst.FindParameter(key);
        if (!id) std::fprintf(stderr, "no parameter \"%s\"\n", key.c_str());
        return id;
    };
    for (const auto& [key, value] : o.plainSets) {
        auto id = find(key);
        if (!id || ec == nullptr) return false;
        const ParamValue n = ec->vtbl->plainParamToNormalized(ec, *id, std::atof(value.c_str()));
        inst.QueueChange(*id, n);
    }
    for (const auto& [key, value] : o.normalizedSets) {
        auto id = find(key);
        if (!id) return false;
        inst.QueueChange(*id, std::clamp(std::atof(value.c_str()), 0.0, 1.0));
    }
    return true;
}

// Silence through every bus, in blocks, as a host runs it before an export starts; the output is
// dropped.
template <class Sample>
bool RunSilence(Vst3Instance& inst, size_t frames, size_t block, size_t inChannels, size_t sideChannels,
                size_t outChannels) {
    std::vector<std::vector<Sample>> inBuf(inChannels + sideChannels, std::vector<Sample>(block));
    std::vector<std::vector<Sample>> outBuf(outChannels, std::vector<Sample>(block));
    for (size_t done = 0; done < frames; done += block) {
        const size_t n = std::min(block, frames - done);
        std::vector<std::vector<Sample*>> ins(sideChannels > 0 ? 2 : 1), outs(1);
        for (size_t c = 0; c < inBuf.size(); ++c) {
            std::fill(inBuf[c].begin(), inBuf[c].end(), Sample(0));
            ins[c < inChannels ? 0 : 1].push_back(inBuf[c].data());
        }
        for (auto& b : outBuf) outs[0].push_back(b.data());
        const tresult r = inst.Process(static_cast<int32>(n), ins, outs);
        if (r != kResultOk) {
            std::fprintf(stderr, "process failed (%d)\n", r);
            return false;
        }
    }
    return true;
}

template <class Sample>
bool Render(Vst3Instance& inst, const Options& o, const Audio& in, const Audio* side, int outChannels,
            uint32 latency, Audio& out) {
    const size_t total = in.Frames() + (o.keepLatency ? 0 : latency);
    const size_t block = static_cast<size_t>(o.block);
    std::vector<std::vector<Sample>> inBuf(in.channels.size(), std::vector<Sample>(block));
    std::vector<std::vector<Sample>> sideBuf(side ? side->channels.size() : 0, std::vector<Sample>(block));
    std::vector<std::vector<Sample>> outBuf(static_cast<size_t>(outChannels), std::vector<Sample>(block));
    std::vector<std::vector<double>> rendered(static_cast<size_t>(outChannels));
    for (auto& r : rendered) r.reserve(total);
    if (!RunSilence<Sample>(inst, static_cast<size_t>(o.preRollSilence), block, in.channels.size(),
                            side ? side->channels.size() : 0, static_cast<size_t>(outChannels)))
        return false;

    for (size_t done = 0; done < total; done += block) {
        const size_t n = std::min(block, total - done);
        auto load = [&](const Audio& a, std::vector<std::vector<Sample>>& buf) {
            for (size_t c = 0; c < buf.size(); ++c)
                for (size_t i = 0; i < n; ++i)
                    buf[c][i] = done + i < a.Frames() ? static_cast<Sample>(a.channels[c][done + i]) : Sample(0);
        };
        load(in, inBuf);
        if (side) load(*side, sideBuf);
        std::vector<std::vector<Sample*>> ins(side ? 2 : 1), outs(1);
        for (auto& b : inBuf) ins[0].push_back(b.data());
        if (side)
            for (auto& b : sideBuf) ins[1].push_back(b.data());
        for (auto& b : outBuf) outs[0].push_back(b.data());
        const tresult r = inst.Process(static_cast<int32>(n), ins, outs);
        if (r != kResultOk) {
            std::fprintf(stderr, "process failed (%d)\n", r);
            return false;
        }
        for (size_t c = 0; c < outBuf.size(); ++c)
            for (size_t i = 0; i < n; ++i) rendered[c].push_back(static_cast<double>(outBuf[c][i]));
    }
    out.rate = in.rate;
    out.channels.assign(rendered.size(), {});
    const size_t skip = o.keepLatency ? 0 : latency;
    for (size_t c = 0; c < rendered.size(); ++c)
        out.channels[c].assign(rendered[c].begin() + static_cast<std::ptrdiff_t>(std::min(skip, rendered[c].size())),
                               rendered[c].end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    auto module = Vst3Module::Load(o.bundle, error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", o.bundle.c_str(), error.c_str());
        return 1;
    }
    const PFactoryInfo factoryInfo = module->FactoryInfo();
    const auto classes = module->Classes();
    if (o.list) {
        std::printf("module: %s\nvendor: %s  url: %s  e-mail: %s  flags: %d\n", module->BinaryPath().c_str(),
                    factoryInfo.vendor, factoryInfo.url, factoryInfo.email, factoryInfo.flags);
        for (const ClassEntry& c : classes)
            std::printf("class %d: %s \"%s\" category \"%s\" sub-categories \"%s\" vendor \"%s\" version %s sdk \"%s\" "
                        "flags %u cardinality %d\n",
                        c.index, CidText(c.cid).c_str(), c.name.c_str(), c.category.c_str(), c.subCategories.c_str(),
                        c.vendor.c_str(), c.version.c_str(), c.sdkVersion.c_str(), c.classFlags, c.cardinality);
    }
    const ClassEntry* chosen = nullptr;
    for (const ClassEntry& c : classes)
        if ((o.classIndex < 0 && c.category == kVstAudioEffectClass) || c.index == o.classIndex) {
            chosen = &c;
            break;
        }
    if (chosen == nullptr) {
        std::fprintf(stderr, "no audio effect class to instantiate\n");
        return 1;
    }
    auto inst = Vst3Instance::Create(*module, chosen->cid, error);
    if (!inst) {
        std::fprintf(stderr, "cannot create %s: %s\n", chosen->name.c_str(), error.c_str());
        return 1;
    }

    Audio in, side;
    if (!o.in.empty() && !ReadWav(o.in, in)) return 1;
    if (!o.sidechain.empty() && !ReadWav(o.sidechain, side)) return 1;
    const double rate = o.rate > 0.0 ? o.rate : in.rate > 0.0 ? in.rate : 48000.0;
    if (!in.channels.empty()) in.rate = rate;

    if (!o.loadState.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(o.loadState, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", o.loadState.c_str());
            return 1;
        }
        const tresult r = inst->LoadState(bytes);
        std::printf("state loaded: %zu bytes, result %d\n", bytes.size(), r);
    }

    // Buses: main in and out follow the input file; the side-chain bus is used only with a file.
    const auto inBuses = inst->Buses(kInput);
    const int mainChannels = in.channels.empty() ? 2 : static_cast<int>(in.channels.size());
    const SpeakerArrangement mainArr = mainChannels == 1 ? kArrMono : kArrStereo;
    std::vector<SpeakerArrangement> inArr{mainArr};
    for (size_t b = 1; b < inBuses.size(); ++b)
        inArr.push_back(b == 1 && !side.channels.empty() ? (side.channels.size() == 1 ? kArrMono : kArrStereo)
                                                         : inst->Arrangement(kInput, static_cast<int32>(b)));
    if (inst->SetArrangements(inArr, {mainArr}) != kResultTrue && inst->SetArrangements({mainArr}, {mainArr}) != kResultTrue)
        std::printf("note: the plug-in refused %s in/out; using its own arrangement\n",
                    mainChannels == 1 ? "mono" : "stereo");
    if (!side.channels.empty() && inBuses.size() > 1) inst->ActivateBus(kInput, 1, true);
    const int outChannels = std::popcount(inst->Arrangement(kOutput, 0));
    const int32 sampleSize = o.precision == 64 ? kSample64 : kSample32;

    if (inst->Start(sampleSize, o.block, rate) != kResultOk) {
        std::fprintf(stderr, "the plug-in refused the processing set-up\n");
        return 1;
    }
    if (!ApplySettings(*inst, o)) return 1;
    // Hand the settings over in an empty block, then re-activate if the plug-in asked for it, as
    // hosts do after a latency change.
    inst->Handler().Reset();
    inst->Process(0, std::vector<std::vector<float*>>{}, std::vector<std::vector<float*>>{});
    if (inst->Handler().RestartFlags() != 0) {
        std::printf("restart requested (flags 0x%x): re-activating\n", static_cast<unsigned>(inst->Handler().RestartFlags()));
        inst->Start(sampleSize, o.block, rate);
    }
    const uint32 latency = inst->Latency();
    std::printf("latency: %u samples\n", latency);
    if (o.list) ListParameters(*inst);

    if (!o.saveState.empty()) {
        std::vector<uint8_t> bytes;
        const tresult r = inst->SaveState(bytes);
        if (r != kResultOk || !WriteFile(o.saveState, bytes)) {
            std::fprintf(stderr, "cannot save state (%d)\n", r);
            return 1;
        }
        std::printf("state saved: %zu bytes to %s\n", bytes.size(), o.saveState.c_str());
    }

#ifdef DUVANT_HOST_EDITOR
    if (o.editor || !o.screenshot.empty()) {
        EditorRun run;
        run.seconds = o.editorSeconds;
        run.screenshot = o.screenshot;
        run.rate = rate;
        return RunEditor(*inst, run);
    }
#endif
    if (in.channels.empty()) return 0;
    Audio out;
    const bool ok = sampleSize == kSample64
                        ? Render<double>(*inst, o, in, side.channels.empty() ? nullptr : &side, outChannels, latency, out)
                        : Render<float>(*inst, o, in, side.channels.empty() ? nullptr : &side, outChannels, latency, out);
    if (!ok) return 1;
    if (!o.out.empty() && !WriteWav(o.out, out, o.float64File)) return 1;
    const double frames = static_cast<double>(std::max<uint64_t>(1, inst->ProcessedFrames()));
    std::printf("rendered %zu frames, %d-bit processing, block %d, %.0f Hz%s%s\n", out.Frames(), o.precision, o.block,
                rate, o.out.empty() ? "" : ", written to ", o.out.c_str());
    std::printf("process: %.1f ns per frame (%llu ns in process calls over %.0f frames)\n",
                static_cast<double>(inst->ProcessNanoseconds()) / frames,
                static_cast<unsigned long long>(inst->ProcessNanoseconds()), frames);
    if (!o.keepLatency) std::printf("peak gain reduction: %.2f dB\n", PeakGainReductionDb(in, out));
    return 0;
}
