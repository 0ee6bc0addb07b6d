// The dry signal of each output, kept so that bypass can play it back delayed by the plug-in's
// latency and the host's latency compensation stays right. Shared by the format layers.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

namespace duvant {

class DryDelayLine {
public:
    // [main thread] allocates room for blocks of up to maxBlock frames read back up to
    // maxDelay frames late; clears the lines.
    void Prepare(size_t channels, size_t maxBlock, size_t maxDelay) {
        const size_t size = std::bit_ceil(maxBlock + maxDelay + 1);
        mLines.assign(channels, std::vector<double>(size, 0.0));
        mMask = size - 1;
        mWrite = 0;
    }

    // [audio thread] Write each channel's block, Read it back, then Advance by the block.
    void Write(size_t channel, const double* dry, size_t frames) {
        std::vector<double>& line = mLines[channel];
        for (size_t i = 0; i < frames; ++i) line[(mWrite + i) & mMask] = dry[i];
    }
    // Frame i of the block just written, delay frames earlier.
    double Read(size_t channel, size_t i, size_t delay) const { return mLines[channel][(mWrite + i - delay) & mMask]; }
    void Advance(size_t frames) { mWrite = (mWrite + frames) & mMask; }

    size_t Channels() const { return mLines.size(); }

private:
    std::vector<std::vector<double>> mLines;
    size_t mMask = 0;
    size_t mWrite = 0;
};

}  // namespace duvant
