// Host objects that lie: streams whose tell is wrong or that never end, parameter lists that
// claim far more queues than they hold. The plug-in must neither hang nor misbehave.
#include "tests/vst3/BundleFixture.h"

#include <cstring>
#include <limits>
#include <vector>

namespace duvant::test {
namespace {

constexpr double kRate = 48000.0;

// IBStream over bytes, with a tell that may lie or fail and reads that may never end.
class LyingStream {
public:
    explicit LyingStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    IBStream* Stream() { return &mFace.iface; }
    int64 Position() const { return mPos; }

    bool endless = false;  // reads wrap around to the start for ever
    bool tellFails = false;
    int64 tellAnswer = -1;  // when not -1, what tell answers
    int64 bytesRead = 0;

private:
    static LyingStream* Me(IBStream* s) { return OwnerOf<LyingStream>(s); }
    static const IBStreamVtbl kTable;
    Face<IBStream, LyingStream> mFace{{&kTable}, this};
    std::vector<uint8_t> mBytes;
    int64 mPos = 0;
};

const IBStreamVtbl LyingStream::kTable = {
    [](IBStream*, const char*, void** obj) -> tresult {
        *obj = nullptr;
        return kNoInterface;
    },
    [](IBStream*) -> uint32 { return 1; },
    [](IBStream*) -> uint32 { return 1; },
    [](IBStream* s, void* buffer, int32 n, int32* done) -> tresult {
        LyingStream* me = Me(s);
        const auto size = static_cast<int64>(me->mBytes.size());
        int32 moved = 0;
        for (; moved < n; ++moved, ++me->mPos) {
            if (size == 0 || (me->mPos >= size && !me->endless)) break;
            static_cast<uint8_t*>(buffer)[moved] = me->mBytes[static_cast<size_t>(me->mPos % size)];
        }
        me->bytesRead += moved;
        if (done != nullptr) *done = moved;
        return kResultOk;
    },
    [](IBStream*, void*, int32, int32* done) -> tresult {
        if (done != nullptr) *done = 0;
        return kResultFalse;
    },
    [](IBStream* s, int64 pos, int32 mode, int64* result) -> tresult {
        LyingStream* me = Me(s);
        const int64 base = mode == kIBSeekCur ? me->mPos : mode == kIBSeekEnd ? static_cast<int64>(me->mBytes.size()) : 0;
        if (pos > (int64{1} << 40) || pos < -(int64{1} << 40) || base + pos < 0) return kInvalidArgument;
        me->mPos = base + pos;
        if (result != nullptr) *result = me->mPos;
        return kResultOk;
    },
    [](IBStream* s, int64* pos) -> tresult {
        LyingStream* me = Me(s);
        if (me->tellFails) return kResultFalse;
        *pos = me->tellAnswer != -1 ? me->tellAnswer : me->mPos;
        return kResultOk;
    },
};

std::vector<uint8_t> SavedState(Vst3Instance& inst) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(inst.SaveState(bytes), kResultOk);
    return bytes;
}

// A state with Ratio Int moved, behind three bytes of the host's own and followed by more.
struct PackedState {
    std::vector<uint8_t> state, packed;
};

PackedState MakePackedState(BundleTest& t) {
    auto source = t.NewInstance();
    EXPECT_EQ(source->Start(kSample32, 64, kRate), kResultOk);
    source->QueueChange(2, 0.75);
    EXPECT_EQ(source->Process(0, Buses32{}, Buses32{}), kResultOk);
    PackedState p;
    p.state = SavedState(*source);
    p.packed.assign(3 + p.state.size() + 5, 0xEE);
    std::copy(p.state.begin(), p.state.end(), p.packed.begin() + 3);
    return p;
}

// The stream is left just after the state whatever tell says, and a wrong tell sends no seek
// past the end of the number range.
TEST_F(BundleTest, StateLoadsWhateverTheStreamsTellAnswers) {
    const PackedState p = MakePackedState(*this);
    struct Case {
        const char* what;
        bool fails;
        int64 answer;
    };
    const Case cases[] = {
        {"honest", false, -1},
        {"tell fails", true, -1},
        {"tell answers the largest position", false, std::numeric_limits<int64>::max()},
        {"tell answers a negative position", false, -12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        LyingStream s(p.packed);
        s.tellFails = c.fails;
        s.tellAnswer = c.answer;
        ASSERT_EQ(s.Stream()->vtbl->seek(s.Stream(), 3, kIBSeekSet, nullptr), kResultOk);
        EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), s.Stream()), kResultOk);
        EXPECT_EQ(s.Position(), 3 + static_cast<int64>(p.state.size()));
        EXPECT_EQ(SavedState(*inst), p.state);
    }
}

// A stream that never ends is read only so far, and the state in front of it still loads.
TEST_F(BundleTest, StateLoadsFromAStreamThatNeverEnds) {
    const PackedState p = MakePackedState(*this);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    LyingStream s(p.state);
    s.endless = true;
    EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), s.Stream()), kResultOk);
    EXPECT_LE(s.bytesRead, int64{1} << 20);
    EXPECT_EQ(s.Position(), static_cast<int64>(p.state.size()));
    EXPECT_EQ(SavedState(*inst), p.state);
}

// IParameterChanges with one real queue that claims INT32_MAX of them: the block applies the
// real one and does not walk the claimed count.
class OverclaimingChanges {
public:
    IParameterChanges* Changes() { return &mFace.iface; }
    int64 dataCalls = 0;

private:
    static const IParameterChangesVtbl kTable;
    static const IParamValueQueueVtbl kQueueTable;
    Face<IParameterChanges, OverclaimingChanges> mFace{{&kTable}, this};
    Face<IParamValueQueue, OverclaimingChanges> mQueue{{&kQueueTable}, this};
};

const IParameterChangesVtbl OverclaimingChanges::kTable = {
    [](IParameterChanges*, const char*, void** obj) -> tresult {
        *obj = nullptr;
        return kNoInterface;
    },
    [](IParameterChanges*) -> uint32 { return 1; },
    [](IParameterChanges*) -> uint32 { return 1; },
    [](IParameterChanges*) -> int32 { return std::numeric_limits<int32>::max(); },
    [](IParameterChanges* self, int32 index) -> IParamValueQueue* {
        OverclaimingChanges* me = OwnerOf<OverclaimingChanges>(self);
        ++me->dataCalls;
        return index == 0 ? &me->mQueue.iface : nullptr;
    },
    [](IParameterChanges*, const ParamID*, int32*) -> IParamValueQueue* { return nullptr; },
};

const IParamValueQueueVtbl OverclaimingChanges::kQueueTable = {
    [](IParamValueQueue*, const char*, void** obj) -> tresult {
        *obj = nullptr;
        return kNoInterface;
    },
    [](IParamValueQueue*) -> uint32 { return 1; },
    [](IParamValueQueue*) -> uint32 { return 1; },
    [](IParamValueQueue*) -> ParamID { return 0; },  // Threshold Int
    [](IParamValueQueue*) -> int32 { return 1; },
    [](IParamValueQueue*, int32 index, int32* offset, ParamValue* value) -> tresult {
        if (index != 0) return kInvalidArgument;
        *offset = 0;
        *value = 0.5;
        return kResultOk;
    },
    [](IParamValueQueue*, int32, ParamValue, int32*) -> tresult { return kResultFalse; },
};

TEST_F(BundleTest, AParameterListThatOverclaimsDoesNotStallTheBlock) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    ASSERT_EQ(inst->Start(kSample32, 64, kRate, kRealtime), kResultOk);
    OverclaimingChanges changes;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.inputParameterChanges = changes.Changes();
    IAudioProcessor* ap = inst->Processor();
    EXPECT_EQ(ap->vtbl->process(ap, &data), kResultOk);
    EXPECT_LT(changes.dataCalls, 100000);
    IEditController* ec = inst->Controller();
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 0), 0.5);
}

}  // namespace
}  // namespace duvant::test
