// A DUVANT prepared the way a host prepares it, with buffers to run blocks through.
#pragma once

#include "plugin/DUVANT.h"
#include "plugin/ParamIndex.h"

#include <random>
#include <vector>

namespace duvant::test {

struct Harness {
    DUVANT plug{InstanceInfo{}};
    std::vector<double> in[4];
    std::vector<double> out[2];

    explicit Harness(double sampleRate = 48000.0, int blockSize = 512) {
        plug.NotifyAllParamsChanged(kReset);
        plug.SetupProcessing(sampleRate, blockSize);
    }

    void Set(int idx, double plain) { plug.SetParameterValue(idx, plain, kHost); }

    // Sets one unit's three switches from its CharacterCode.
    void SetCode(bool intUnit, int code) {
        Set(intUnit ? kVcaInternal : kVcaIntExt, code % 5 == 1);
        Set(intUnit ? kFetInternal : kFetIntExt, code % 10 >= 5);
        Set(intUnit ? kOptoInternal : kOptoIntExt, code >= 10);
    }

    // Sizes the buffers; inputs are zero and outputs hold a marker value.
    void Size(int n) {
        for (auto& c : in) c.assign(static_cast<size_t>(n), 0.0);
        for (auto& c : out) c.assign(static_cast<size_t>(n), -99.0);
    }

    void Noise(std::mt19937& rng, double amplitude, int firstChannel = 0, int lastChannel = 3) {
        std::uniform_real_distribution<double> u(-amplitude, amplitude);
        for (int c = firstChannel; c <= lastChannel; ++c)
            for (double& v : in[c]) v = u(rng);
    }

    void Render() {
        double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        double* outs[2] = {out[0].data(), out[1].data()};
        plug.RenderBlock(ins, outs, static_cast<int>(in[0].size()));
    }
};

}  // namespace duvant::test
