// IPlugProcessor: the audio side of a plug-in: sample rate, block size, latency, connected
// channels, and the block and reset hooks.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

namespace duvant {

class IPlugProcessor {
public:
    static constexpr int kDefaultMaxBlockSize = 1024;

    // nInputs/nOutputs: the channel buffers RenderBlock always receives (the widest layout).
    IPlugProcessor(int nInputs, int nOutputs, int initialLatency);
    virtual ~IPlugProcessor();
    IPlugProcessor(const IPlugProcessor&) = delete;
    IPlugProcessor& operator=(const IPlugProcessor&) = delete;

    // [audio thread] once per block. inputs holds NInChannels() and outputs NOutChannels()
    // pointers, each valid for nFrames (nFrames may be 0). Must not allocate, lock or block.
    virtual void RenderBlock(double** inputs, double** outputs, int nFrames) = 0;
    // [host thread, never during a block] processing starts or the sample rate changed.
    virtual void ResetDsp() {}

    int NInChannels() const { return mNInputs; }
    int NOutChannels() const { return mNOutputs; }

    double GetSampleRate() const { return currentSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return maxBlockSize.load(std::memory_order_relaxed); }
    int GetLatency() const { return reportedLatency.load(std::memory_order_relaxed); }

    // [audio thread allowed] stores the latency and calls the host hook; allocation-free.
    void ReportLatency(int samples);
    // [host thread, not while processing] the format layer's way to hear of latency changes.
    void SetLatencyHook(std::function<void(int samples)> hook);

    // How many of the buffers the host actually connected; the rest read zeros (inputs) or are
    // discarded (outputs). Both start at the full width.
    int CountConnectedInputs() const { return mConnectedInputs.load(std::memory_order_relaxed); }
    int CountConnectedOutputs() const { return mConnectedOutputs.load(std::memory_order_relaxed); }
    // [host thread] the format layer records the host's bus arrangement.
    void SetConnectedChannels(int nInputs, int nOutputs);

    // [host thread, not while processing] stores the rate and block size and sizes the
    // scratch buffers of ProcessBlock. Does not reset; IPlugAPIBase::SetupProcessing does both.
    void SetSampleRateAndBlockSize(double sampleRate, int blockSize);

    // [audio thread] runs RenderBlock on host buffers of any width: missing or null inputs
    // read zeros, missing outputs go to scratch, and blocks longer than the prepared block
    // size run in pieces. In-place buffers are fine when RenderBlock reads a frame's inputs
    // before it writes that frame's outputs.
    void ProcessBlock(const double* const* inputs, int nInputs, double* const* outputs,
                      int nOutputs, int nFrames);

protected:
    std::atomic<double> currentSampleRate{48000.0};  // Hz
    std::atomic<int> maxBlockSize{kDefaultMaxBlockSize};
    std::atomic<int> reportedLatency{0};              // samples, last given to ReportLatency

private:
    void SizeScratch(int blockSize);

    int mNInputs;
    int mNOutputs;
    std::atomic<int> mConnectedInputs;
    std::atomic<int> mConnectedOutputs;
    std::function<void(int)> mLatencyHook;
    std::vector<double> mZeros;                  // stays zero: stands in for missing inputs
    std::vector<std::vector<double>> mDiscard;   // one per output channel
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
};

}  // namespace duvant
