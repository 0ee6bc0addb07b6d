// What the fuzz targets share: a reader over the fuzzer's bytes, the plug-in made through the
// module's own factory, and host objects that misbehave on request.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace duvant::fuzz {

using namespace duvant::vst3;

// Stops the run with a message the fuzzer records as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

#define DUVANT_FUZZ_CHECK(cond) \
    do {                        \
        if (!(cond)) ::duvant::fuzz::Fail(#cond); \
    } while (0)

// Consumes the fuzzer's bytes front to back; past the end every read gives zeros.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool Empty() const { return mPos >= mSize; }
    size_t Left() const { return mPos < mSize ? mSize - mPos : 0; }

    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    bool Bool() { return (Byte() & 1) != 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    uint64_t U64() { return static_cast<uint64_t>(U32()) | (static_cast<uint64_t>(U32()) << 32); }
    double RawDouble() {
        const uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // One of the values hosts get wrong, or any bit pattern.
    double Value() {
        static const double kOdd[] = {
            0.0, 1.0, 0.5, -0.0, 0.25, 0.999999, 1e-300, -1.0, 2.0, 1.0000000000000002,
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
            std::numeric_limits<double>::min(), 1e15,
        };
        const uint8_t pick = Byte();
        if (pick < sizeof kOdd / sizeof kOdd[0]) return kOdd[pick];
        if (pick < 128) return static_cast<double>(pick - 20) / 100.0;
        return RawDouble();
    }
    // A parameter id: ours, the bypass, or ones no plug-in has.
    ParamID Id() {
        static const ParamID kIds[] = {0x10000, 27, 28, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF, 0x10001};
        const uint8_t pick = Byte();
        if (pick < 27 * 6) return pick % 27;
        if (pick < 27 * 6 + 8) return kIds[pick - 27 * 6];
        return U32();
    }
    // Bytes up to n (fewer at the end).
    size_t Bytes(uint8_t* out, size_t n) {
        const size_t k = n < Left() ? n : Left();
        if (k > 0) std::memcpy(out, mData + mPos, k);
        mPos += k;
        return k;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

// One instance of the plug-in's class, made through GetPluginFactory as a host makes it:
// component, audio processor and controller, initialized without a host context.
class PluginUnderTest {
public:
    PluginUnderTest();
    ~PluginUnderTest();
    PluginUnderTest(const PluginUnderTest&) = delete;
    PluginUnderTest& operator=(const PluginUnderTest&) = delete;

    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
    IEditController* ctrl = nullptr;
};

// An IBStream that a host might hand over: any of its misbehaviours can be switched on.
class HostileStream {
public:
    explicit HostileStream(std::vector<uint8_t> bytes = {}) : mBytes(std::move(bytes)) {}
    HostileStream(const HostileStream&) = delete;
    HostileStream& operator=(const HostileStream&) = delete;

    IBStream* Stream() { return &mFace.iface; }
    std::vector<uint8_t>& Bytes() { return mBytes; }

    int32 maxPerCall = 0;          // 0: no limit
    bool shortIsFalse = false;     // a short read or write answers kResultFalse
    int32 failAfterCalls = -1;     // from this read/write call on: kResultFalse and nothing moved
    bool endless = false;          // reads repeat the bytes for ever
    bool reportTooMany = false;    // numRead/numWritten above what was asked
    bool reportNegative = false;   // numRead/numWritten negative
    bool tellFails = false;
    int64 tellLie = 0;             // when not 0, tell answers this
    bool seekFails = false;
    bool nullResults = false;      // leaves the out-counts unwritten (garbage left as it was)

private:
    tresult Read(void* buffer, int32 numBytes, int32* numRead);
    tresult Write(const void* buffer, int32 numBytes, int32* numWritten);
    tresult Seek(int64 pos, int32 mode, int64* result);
    tresult Tell(int64* pos);
    tresult Report(int32* out, int32 asked, int32 moved);
    bool OutOfCalls();

    static const IBStreamVtbl kTable;
    Face<IBStream, HostileStream> mFace{{&kTable}, this};
    std::vector<uint8_t> mBytes;
    int64 mPos = 0;
    int32 mCalls = 0;
};

// IParameterChanges with queues built straight from the fuzzer: any id, offset and value,
// point counts that lie, points that fail.
class HostileChanges {
public:
    HostileChanges() = default;
    HostileChanges(const HostileChanges&) = delete;
    HostileChanges& operator=(const HostileChanges&) = delete;

    IParameterChanges* Changes() { return &mFace.iface; }
    void Clear() { mUsed = 0; }
    // A queue filled from the reader; false when all queues are taken.
    bool AddFrom(FuzzReader& in);
    int32 claimedCount = -1;  // when not -1, getParameterCount answers this

private:
    static constexpr int kQueues = 16;
    static constexpr int kPoints = 8;
    struct Queue {
        Face<IParamValueQueue, Queue> face;
        ParamID id = 0;
        int32 count = 0;
        int32 claimed = 0;  // what getPointCount answers
        bool failPoints = false;
        int32 offsets[kPoints] = {};
        ParamValue values[kPoints] = {};
    };
    static const IParameterChangesVtbl kChangesTable;
    static const IParamValueQueueVtbl kQueueTable;
    Face<IParameterChanges, HostileChanges> mFace{{&kChangesTable}, this};
    Queue mQueues[kQueues];
    int32 mUsed = 0;
};

}  // namespace duvant::fuzz
