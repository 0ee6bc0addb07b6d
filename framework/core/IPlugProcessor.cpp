// IPlugProcessor: latency, channel bookkeeping and the host-buffer adapter.
#include "framework/core/IPlugProcessor.h"

#include <algorithm>

namespace duvant {

IPlugProcessor::IPlugProcessor(int nInputs, int nOutputs, int initialLatency)
    : reportedLatency(initialLatency),
      mNInputs(std::max(0, nInputs)),
      mNOutputs(std::max(0, nOutputs)),
      mConnectedInputs(mNInputs),
      mConnectedOutputs(mNOutputs),
      mInPtrs(static_cast<size_t>(mNInputs)),
      mOutPtrs(static_cast<size_t>(mNOutputs)) {
    SizeScratch(kDefaultMaxBlockSize);
}

IPlugProcessor::~IPlugProcessor() = default;

void IPlugProcessor::ReportLatency(int samples) {
    reportedLatency.store(samples, std::memory_order_relaxed);
    if (mLatencyHook) mLatencyHook(samples);
}

void IPlugProcessor::SetLatencyHook(std::function<void(int)> hook) { mLatencyHook = std::move(hook); }

void IPlugProcessor::SetConnectedChannels(int nInputs, int nOutputs) {
    mConnectedInputs.store(std::clamp(nInputs, 0, mNInputs), std::memory_order_relaxed);
    mConnectedOutputs.store(std::clamp(nOutputs, 0, mNOutputs), std::memory_order_relaxed);
}

void IPlugProcessor::SetSampleRateAndBlockSize(double sampleRate, int blockSize) {
    currentSampleRate.store(sampleRate, std::memory_order_relaxed);
    maxBlockSize.store(blockSize, std::memory_order_relaxed);
    SizeScratch(blockSize);
}

void IPlugProcessor::SizeScratch(int blockSize) {
    const size_t n = static_cast<size_t>(std::max(1, blockSize));
    mZeros.assign(n, 0.0);
    mDiscard.assign(static_cast<size_t>(mNOutputs), std::vector<double>(n, 0.0));
}

void IPlugProcessor::ProcessBlock(const double* const* inputs, int nInputs, double* const* outputs,
                                  int nOutputs, int nFrames) {
    const int chunk = static_cast<int>(mZeros.size());
    int done = 0;
    do {
        const int n = std::min(chunk, nFrames - done);
        for (int c = 0; c < mNInputs; ++c) {
            const double* src = (inputs && c < nInputs) ? inputs[c] : nullptr;
            // RenderBlock takes non-const pointers but only reads its inputs.
            mInPtrs[static_cast<size_t>(c)] = src ? const_cast<double*>(src) + done : mZeros.data();
        }
        for (int c = 0; c < mNOutputs; ++c) {
            double* dst = (outputs && c < nOutputs) ? outputs[c] : nullptr;
            mOutPtrs[static_cast<size_t>(c)] = dst ? dst + done : mDiscard[static_cast<size_t>(c)].data();
        }
        RenderBlock(mInPtrs.data(), mOutPtrs.data(), std::max(0, n));
        done += std::max(0, n);
    } while (done < nFrames);
}

}  // namespace duvant
