// A recording AAX host for the tests: a collection that logs every description call (and can
// be told to fail any of them), host services that keep assertion reports and trace lines, and
// a controller with the sample rate, stem formats, the latency it was told and the editor's edits.
#pragma once

#include "framework/aax/AaxInterfaces.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace duvant::aaxtest {

// Every call, in order, as "Method argument".
struct CallLog {
    std::vector<std::string> calls;
    std::map<std::string, AAX_Result> failures;  // method name -> result it answers

    // Appends the entry before looking up the result, so a call told to fail still shows in
    // `calls`. The failure is looked up by method name alone: with `failures["AddAudioIn"]` set,
    // every `AddAudioIn` answers that result, whatever argument it was called with.
    AAX_Result Call(const std::string& method, const std::string& argument = "") {
        // An empty argument logs the bare method name, so `Call("AddComponent")` logs
        // "AddComponent" while `Call("AddMIDINode", "x")` logs "AddMIDINode x"; `CallsOf` depends
        // on that single space.
        calls.push_back(argument.empty() ? method : method + " " + argument);
        auto it = failures.find(method);
        return it == failures.end() ? AAX_SUCCESS : it->second;
    }
};

// Keeps the last value given for each property; a repeated `AddProperty` overwrites the entry but
// is still logged once per call.
class RecordingPropertyMap : public AAX_IPropertyMap {
public:
    explicit RecordingPropertyMap(CallLog& log) : log_(log) {}
    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override {
        values[property] = value;
        return log_.Call("AddProperty");
    }
    std::map<AAX_EProperty, AAX_CPropertyValue> values;

private:
    CallLog& log_;
};

// Copy of one `AddMIDINode` call; the name is held as a `std::string`, so the caller's buffer need
// not outlive the call.
struct MidiNode {
    AAX_EMIDINodeType type;
    std::string name;
    uint32_t mask;
};

// Each `Add…` method stores what it was asked before returning the logged result, so a component
// told to fail still holds the request for the test to inspect.
class RecordingComponent : public AAX_IComponentDescriptor {
public:
    explicit RecordingComponent(CallLog& log) : log_(log) {}
    AAX_Result AddAudioIn() override { ++audioIns; return log_.Call("AddAudioIn"); }
    AAX_Result AddAudioOut() override { ++audioOuts; return log_.Call("AddAudioOut"); }
    AAX_Result AddSideChainIn() override { ++sideChainIns; return log_.Call("AddSideChainIn"); }
    AAX_Result AddMIDINode(AAX_EMIDINodeType type, const char* name, uint32_t mask) override {
        midiNodes.push_back({type, name, mask});
        return log_.Call("AddMIDINode", name);
    }
    AAX_Result AddTransportNode(const char* name) override {
        transportNodes.push_back(name);
        return log_.Call("AddTransportNode", name);
    }
    // `assign` replaces rather than appends, so only the last `AddMeters` list is kept; a count of
    // 0 leaves it empty.
    AAX_Result AddMeters(const AAX_CTypeID* ids, uint32_t count) override {
        meters.assign(ids, ids + count);
        return log_.Call("AddMeters");
    }
    AAX_Result AddAuxOutputStem(const char* name, AAX_EStemFormat format) override {
        auxStems.push_back({name, format});
        return log_.Call("AddAuxOutputStem", name);
    }
    // The map is owned by this component through `maps`, so the returned pointer stays valid for
    // the component's lifetime even as more maps are made. The logged result is dropped here, so a
    // failure set for "NewPropertyMap" has no effect.
    AAX_IPropertyMap* NewPropertyMap() override {
        log_.Call("NewPropertyMap");
        maps.push_back(std::make_unique<RecordingPropertyMap>(log_));
        return maps.back().get();
    }
    // Only a map made by this component is adopted as `properties`. A null or foreign pointer
    // leaves `properties` as it was, and the proc is stored either way.
    AAX_Result AddProcessProc(AAX_CRenderProc proc, AAX_IPropertyMap* properties) override {
        renderProc = proc;
        for (auto& map : maps)
            if (map.get() == properties) this->properties = map.get();
        return log_.Call("AddProcessProc");
    }

    int audioIns = 0, audioOuts = 0, sideChainIns = 0;
    std::vector<MidiNode> midiNodes;
    std::vector<std::string> transportNodes;
    std::vector<AAX_CTypeID> meters;
    std::vector<std::pair<std::string, AAX_EStemFormat>> auxStems;
    AAX_CRenderProc renderProc = nullptr;
    RecordingPropertyMap* properties = nullptr;  // the map handed to AddProcessProc

    // A property's value, or the given fallback when it was never added.
    AAX_CPropertyValue Property(AAX_EProperty p, AAX_CPropertyValue fallback = -1) const {
        if (!properties) return fallback;
        auto it = properties->values.find(p);
        return it == properties->values.end() ? fallback : it->second;
    }

private:
    CallLog& log_;
    // Owns every map handed out, adopted or not.
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
};

// Records the effect-level description calls and owns the component descriptors it creates, in the
// same way a component owns its property maps.
class RecordingEffect : public AAX_IEffectDescriptor {
public:
    explicit RecordingEffect(CallLog& log) : log_(log) {}
    AAX_Result AddEffectTitle(const char* name) override {
        titles.push_back(name);
        return log_.Call("AddEffectTitle", name);
    }
    AAX_Result AddEffectCategory(uint32_t bits) override {
        categories.push_back(bits);
        return log_.Call("AddEffectCategory", std::to_string(bits));
    }
    // Keyed by id, so registering the same id twice keeps the later proc.
    AAX_Result RegisterCreateCallback(AAX_CCreateProc proc, AAX_EProcPtrID id) override {
        procs[id] = proc;
        return log_.Call("RegisterCreateCallback", std::to_string(id));
    }
    AAX_IComponentDescriptor* NewComponentDescriptor() override {
        log_.Call("NewComponentDescriptor");
        made.push_back(std::make_unique<RecordingComponent>(log_));
        return made.back().get();
    }
    // Only descriptors made by this effect are collected. Passing the same one twice lists it
    // twice, and a foreign pointer is logged but not listed.
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override {
        for (auto& c : made)
            if (c.get() == component) components.push_back(c.get());
        return log_.Call("AddComponent");
    }

    std::vector<std::string> titles;
    std::vector<uint32_t> categories;
    std::map<int, AAX_CCreateProc> procs;
    std::vector<RecordingComponent*> components;  // in the order added

private:
    CallLog& log_;
    std::vector<std::unique_ptr<RecordingComponent>> made;
};

// Top of the recording tree. It owns every effect descriptor it creates, and each of those owns
// its components and their maps, so all of them share this collection's `log`.
class RecordingCollection : public AAX_ICollection {
public:
    AAX_IEffectDescriptor* CreateEffectDescriptor() override {
        log.Call("CreateEffectDescriptor");
        // With `makesDescriptors` false the call is still logged but yields null, letting a test
        // drive the module's handling of a host that gives no descriptor.
        if (!makesDescriptors) return nullptr;
        descriptors.push_back(std::make_unique<RecordingEffect>(log));
        return descriptors.back().get();
    }
    AAX_Result AddPackageTitle(const char* name) override {
        packageTitles.push_back(name);
        return log.Call("AddPackageTitle", name);
    }
    // Stores the raw pointer; `Effect()` later turns it back into a `RecordingEffect` only if this
    // collection made it. A second registration replaces the first.
    AAX_Result RegisterEffect(const char* id, AAX_IEffectDescriptor* descriptor) override {
        effectId = id;
        registered = descriptor;
        return log.Call("RegisterEffect", id);
    }
    AAX_Result SetMakerName(const char* name) override {
        makerName = name;
        return log.Call("SetMakerName", name);
    }
    AAX_Result SetPackageRevision(uint32_t version) override {
        revision = version;
        return log.Call("SetPackageRevision", std::to_string(version));
    }

    // The effect as registered (null when it was not).
    RecordingEffect* Effect() const {
        for (auto& d : descriptors)
            if (d.get() == registered) return d.get();
        return nullptr;
    }
    // Calls whose name starts with one of the given methods, in order.
    std::vector<std::string> CallsOf(std::initializer_list<const char*> methods) const {
        std::vector<std::string> out;
        for (const std::string& call : log.calls)
            for (const char* m : methods)
                if (call.rfind(m, 0) == 0 && (call.size() == std::strlen(m) || call[std::strlen(m)] == ' '))
                    out.push_back(call);
        return out;
    }

    CallLog log;
    bool makesDescriptors = true;
    std::vector<std::unique_ptr<RecordingEffect>> descriptors;
    std::vector<std::string> packageTitles;
    std::string effectId, makerName;
    AAX_IEffectDescriptor* registered = nullptr;
    uint32_t revision = 0;
};

// Always answers success. Null file or condition strings are stored as empty strings, so the
// recorded lists can be read without null checks.
class RecordingServices : public AAX_IHostServices {
public:
    AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* condition,
                                   int32_t flags) override {
        asserts.push_back({file ? file : "", line, condition ? condition : "", flags});
        return AAX_SUCCESS;
    }
    AAX_Result Trace(int32_t, const char* message) override {
        traces.push_back(message ? message : "");
        return AAX_SUCCESS;
    }
    struct Assert {
        std::string file;
        int32_t line;
        std::string condition;
        int32_t flags;
    };
    std::vector<Assert> asserts;
    std::vector<std::string> traces;
};

// The host's unknown as the module sees it: it answers the collection and the services.
class TestHost : public IACFUnknown {
public:
    // `*out` is cleared first, so an unknown id leaves a null pointer along with
    // `AAX_ERROR_UNIMPLEMENTED`. Clearing `offersServices` makes the services id fail in the same
    // way. The id must not be null, because it goes straight to `strcmp`.
    AAX_Result QueryInterface(const char* iid, void** out) override {
        *out = nullptr;
        if (std::strcmp(iid, kIID_AAX_ICollection) == 0) *out = static_cast<AAX_ICollection*>(&collection);
        if (std::strcmp(iid, kIID_AAX_IHostServices) == 0 && offersServices)
            *out = static_cast<AAX_IHostServices*>(&services);
        return *out ? AAX_SUCCESS : AAX_ERROR_UNIMPLEMENTED;
    }
    // No counting: the object's lifetime is the test's own, so the module's `AddRef`/`Release`
    // pairs cannot destroy it.
    uint32_t AddRef() override { return 1; }   // the host's own object
    uint32_t Release() override { return 1; }

    RecordingCollection collection;
    RecordingServices services;
    bool offersServices = true;
};

// Answers the sample rate and stem formats it was built with, and records latency reports and
// editor edits for the tests to check.
class TestController : public AAX_IController {
public:
    explicit TestController(double rate = 48000.0, AAX_EStemFormat in = AAX_eStemFormat_Stereo,
                            AAX_EStemFormat out = AAX_eStemFormat_Stereo)
        : sampleRate(rate), inputStem(in), outputStem(out) {}
    AAX_Result GetSampleRate(double* rate) const override { *rate = sampleRate; return AAX_SUCCESS; }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* f) const override { *f = inputStem; return AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* f) const override { *f = outputStem; return AAX_SUCCESS; }
    // Both are atomics because latency can be reported from the render thread while a test thread
    // reads it. `latency` starts at -1 meaning never told, and `latencyCalls` counts repeats of an
    // unchanged value too.
    AAX_Result SetSignalLatency(int32_t samples) override {
        latency.store(samples);
        latencyCalls.fetch_add(1);
        return AAX_SUCCESS;
    }
    AAX_Result PostTouchRequest(const char* id) override { return Post("touch", id); }
    AAX_Result PostCurrentValue(const char* id, double normalized) override {
        // `std::to_string` prints six decimals, so a value of 1.0 is logged as "value 22
        // 1.000000".
        return Post("value", id, std::to_string(normalized).c_str());
    }
    AAX_Result PostReleaseRequest(const char* id) override { return Post("release", id); }

    double sampleRate;
    AAX_EStemFormat inputStem, outputStem;
    std::atomic<int32_t> latency{-1};
    std::atomic<int> latencyCalls{0};
    std::vector<std::string> edits;  // "touch 22", "value 22 1.000000", "release 22"

private:
    // Null parts are skipped, so `Post("touch", "22")` yields "touch 22" with no trailing space.
    AAX_Result Post(const char* what, const char* id, const char* value = nullptr) {
        std::string line = what;
        for (const char* part : {id, value}) {
            if (!part) continue;
            line += ' ';
            line += part;
        }
        edits.push_back(std::move(line));
        return AAX_SUCCESS;
    }
};

// Host audio buffers for one render call, float32 as AAX delivers them.
struct RenderBuffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float> sideChain;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    AAX_SIPlugRenderInfo info;

    // Outputs start at -99 so a sample the layer never wrote stands out against the zeros it may
    // write. The side-chain pointer stays null unless asked for.
    RenderBuffers(int nIn, int nOut, int frames, bool withSideChain) {
        in.assign(static_cast<size_t>(nIn), std::vector<float>(static_cast<size_t>(frames), 0.0f));
        out.assign(static_cast<size_t>(nOut), std::vector<float>(static_cast<size_t>(frames), -99.0f));
        if (withSideChain) sideChain.assign(static_cast<size_t>(frames), 0.0f);
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
        info.mAudioInputs = inPtrs.data();
        info.mAudioOutputs = outPtrs.data();
        info.mSideChain = withSideChain ? sideChain.data() : nullptr;
        info.mNumInputs = nIn;
        info.mNumOutputs = nOut;
        info.mNumSamples = frames;
    }

    // Renders through the component's render procedure, as the host calls it.
    void Render(AAX_IEffectParameters* effect, AAX_CRenderProc proc) {
        // Pointers are rebuilt on every call because tests replace the vectors after construction
        // (`Signal::Buffers` assigns whole channels) and copy `RenderBuffers` by value. Either way
        // the pointers made in the constructor would point at the old storage.
        for (size_t c = 0; c < in.size(); ++c) inPtrs[c] = in[c].data();
        for (size_t c = 0; c < out.size(); ++c) outPtrs[c] = out[c].data();
        info.mAudioInputs = inPtrs.data();
        info.mAudioOutputs = outPtrs.data();
        // Refreshed only when present, so buffers built without a side-chain still pass null.
        if (info.mSideChain) info.mSideChain = sideChain.data();
        info.mEffect = effect;
        // One instance per call, passed as a begin/end pair.
        AAX_SIPlugRenderInfo* instances[1] = {&info};
        proc(instances, instances + 1);
    }
};

}  // namespace duvant::aaxtest
