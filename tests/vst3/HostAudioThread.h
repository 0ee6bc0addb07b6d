// A host's audio thread for tests: blocks through the raw IAudioProcessor, stereo at 64 bit, with
// parameter changes handed over by the UI thread.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"
#include "tools/vst3host/HostObjects.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace duvant::test {

using namespace duvant::host;
using namespace duvant::vst3;

// A host's audio thread: one block per device period, parameter changes handed over by the UI
// thread go with the next block.
class HostAudioThread {
public:
    static constexpr int32 kBlock = 64;
    static constexpr int kCeilingMs = 20000;  // generous: sanitizers and Wine under load

    explicit HostAudioThread(IAudioProcessor* processor) : processor_(processor), thread_([this] { Run(); }) {}
    ~HostAudioThread() { Stop(); }

    std::thread::id Id() const { return thread_.get_id(); }
    void Set(ParamID id, double normalized) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace_back(id, normalized);
        wake_.notify_all();
    }
    // Runs fn on the audio thread between two blocks; returns when it has run.
    bool Call(std::function<void()> fn) {
        std::unique_lock<std::mutex> lock(mutex_);
        call_ = std::move(fn);
        wake_.notify_all();
        return done_.wait_for(lock, std::chrono::milliseconds(kCeilingMs), [&] { return !call_; });
    }
    // True once n more blocks have run after this call.
    bool WaitBlocks(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        const long long target = blocks_ + n;
        return done_.wait_for(lock, std::chrono::milliseconds(kCeilingMs), [&] { return blocks_ >= target; });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::vector<double> l(kBlock, 0.1), r(kBlock, 0.1);
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {l.data(), r.data()};
        AudioBusBuffers inputs{}, outputs{};
        inputs.numChannels = outputs.numChannels = 2;
        inputs.channelBuffers64 = in;
        outputs.channelBuffers64 = out;
        ParameterChangeList changes;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample64;
        data.numSamples = kBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.inputParameterChanges = changes.Changes();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // The device's period; a change wakes it early.
            wake_.wait_for(lock, std::chrono::milliseconds(2), [&] { return stop_ || !pending_.empty() || call_; });
            if (call_) {
                call_();
                call_ = nullptr;
                done_.notify_all();
            }
            changes.Clear();
            for (const auto& [id, value] : pending_) changes.Add(id, 0, value);
            pending_.clear();
            lock.unlock();
            processor_->vtbl->process(processor_, &data);
            lock.lock();
            ++blocks_;
            done_.notify_all();
        }
    }

    IAudioProcessor* processor_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::pair<ParamID, double>> pending_;
    std::function<void()> call_;
    long long blocks_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: starts after the members it uses
};

}  // namespace duvant::test
