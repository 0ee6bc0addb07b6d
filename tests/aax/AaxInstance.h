// A DUVANT created and initialised the way an AAX host does it, and the same plug-in driven
// directly as the reference its output must match.
#pragma once

#include "aax/AaxEntry.h"
#include "framework/aax/IPlugAAX.h"
#include "plugin/DUVANT.h"
#include "AaxTestHost.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace duvant::aaxtest {

struct AaxInstance {
    TestController controller;
    AAX_IEffectParameters* effect = nullptr;
    IPlugAAX* layer = nullptr;

    explicit AaxInstance(AAX_EStemFormat stem = AAX_eStemFormat_Stereo, double rate = 48000.0)
        : controller(rate, stem, stem) {
        IACFUnknown* unknown = CreateAaxInstance();
        void* found = nullptr;
        EXPECT_EQ(unknown->QueryInterface(kIID_AAX_IEffectParameters, &found), AAX_SUCCESS);
        effect = static_cast<AAX_IEffectParameters*>(found);
        unknown->Release();
        EXPECT_EQ(effect->QueryInterface(IPlugAAX::kIID_IPlugAAX, &found), AAX_SUCCESS);
        layer = static_cast<IPlugAAX*>(found);
        layer->Release();  // the effect's reference keeps it
        EXPECT_EQ(effect->Initialize(&controller), AAX_SUCCESS);
    }
    ~AaxInstance() { effect->Release(); }
    AaxInstance(const AaxInstance&) = delete;
    AaxInstance& operator=(const AaxInstance&) = delete;

    DUVANT& Plug() { return static_cast<DUVANT&>(layer->Plugin()); }

    // Sets a parameter by its plain value, through the host's normalised path.
    void SetPlain(int idx, double plain) {
        const double n = Plug().GetParam(idx)->ToNormalized(plain);
        EXPECT_EQ(effect->SetParameterNormalizedValue(std::to_string(idx + 1).c_str(), n), AAX_SUCCESS);
    }

    void Render(RenderBuffers& buffers) { buffers.Render(effect, AaxRenderCallback); }
};

// The plug-in driven directly with the same float input, prepared as the AAX layer prepares it.
struct Reference {
    DUVANT plug{InstanceInfo{}};

    explicit Reference(double rate = 48000.0) { plug.SetupProcessing(rate, IPlugProcessor::kDefaultMaxBlockSize); }

    // Renders frames of the four input channels in pieces of at most 1024 frames; the two
    // outputs come back rounded to float as the host receives them.
    std::vector<std::vector<float>> Render(const std::vector<std::vector<float>>& in4, int frames) {
        std::vector<std::vector<double>> in(4, std::vector<double>(static_cast<size_t>(frames))),
            out(2, std::vector<double>(static_cast<size_t>(frames)));
        for (size_t c = 0; c < 4; ++c)
            for (int i = 0; i < frames; ++i) in[c][static_cast<size_t>(i)] = in4[c][static_cast<size_t>(i)];
        for (int done = 0; done < frames;) {
            const int n = std::min(1024, frames - done);
            double* ins[4] = {in[0].data() + done, in[1].data() + done, in[2].data() + done, in[3].data() + done};
            double* outs[2] = {out[0].data() + done, out[1].data() + done};
            plug.RenderBlock(ins, outs, n);
            done += n;
        }
        std::vector<std::vector<float>> result(2, std::vector<float>(static_cast<size_t>(frames)));
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) result[c][static_cast<size_t>(i)] = static_cast<float>(out[c][static_cast<size_t>(i)]);
        return result;
    }
};

inline void FillNoise(std::vector<float>& v, std::mt19937& rng, float amplitude) {
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (float& x : v) x = u(rng);
}

// Index of the first sample that differs, or -1.
inline int FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

}  // namespace duvant::aaxtest
