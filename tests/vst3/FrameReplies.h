// The ways hosts answer IPlugFrame::resizeView, for the window tests on Linux and Windows, and
// the check that the view kept its size until the host called onSize.
#pragma once

#include "tests/vst3/BundleFixture.h"
#include "tools/vst3host/HostObjects.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace duvant::test {

struct FrameReply {
    PlugFrame::Reply reply;
    const char* name;
    bool setsSize;  // the host calls onSize, at once or after AnswerLater()
};

inline constexpr FrameReply kFrameReplies[] = {
    {PlugFrame::Reply::AtOnce, "onSize at once", true},
    {PlugFrame::Reply::Later, "onSize later", true},
    {PlugFrame::Reply::Never, "never onSize", false},
    {PlugFrame::Reply::Refuse, "refuses", false},
};

inline int32 WidthOf(const ViewRect& r) { return r.right - r.left; }
inline int32 HeightOf(const ViewRect& r) { return r.bottom - r.top; }

// Inside every resizeView the view's getSize still answered the size its window had: the
// first one, or the one the host last set with onSize.
inline void ExpectGetSizeKeptUntilOnSize(const PlugFrame& frame, int32 width, int32 height) {
    for (size_t i = 0; i < frame.Requests().size(); ++i) {
        const PlugFrame::Request& r = frame.Requests()[i];
        if (WidthOf(r.seen) != width || HeightOf(r.seen) != height) {
            ADD_FAILURE() << "request " << i << " of " << WidthOf(r.asked) << " x " << HeightOf(r.asked)
                          << ": getSize answered " << WidthOf(r.seen) << " x " << HeightOf(r.seen) << ", not "
                          << width << " x " << height;
            return;
        }
        if (frame.reply == PlugFrame::Reply::AtOnce) {
            width = WidthOf(r.asked);
            height = HeightOf(r.asked);
        }
    }
}

// The editor's draw scale as the saved state carries it (after width and height).
inline float SavedEditorScale(Vst3Instance& inst) {
    std::vector<uint8_t> state;
    EXPECT_EQ(inst.SaveState(state), kResultOk);
    float scale = 0.0f;
    if (state.size() >= 12) std::memcpy(&scale, &state[8], sizeof scale);
    return scale;
}

// A state of inst whose editor size is the panel at `scale`.
inline std::vector<uint8_t> StateWithEditorScale(Vst3Instance& inst, float scale) {
    std::vector<uint8_t> state;
    EXPECT_EQ(inst.SaveState(state), kResultOk);
    const int32_t size[2] = {998, 386};
    if (state.size() >= 12) {
        std::memcpy(&state[0], size, sizeof size);
        std::memcpy(&state[8], &scale, sizeof scale);
    }
    return state;
}

}  // namespace duvant::test
