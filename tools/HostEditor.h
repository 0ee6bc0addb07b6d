// The offline host's editor modes: the plug-in's view in a window of the host's own (X11).
#pragma once

#include "tools/vst3host/Vst3Instance.h"

#include <string>

namespace duvant::host {

struct EditorRun {
    double seconds = 0.0;    // 0: until the window is closed
    std::string screenshot;  // non-empty: save the window as PNG after a few frames and stop
    bool process = true;     // run silence through the plug-in meanwhile (the meters move)
    int block = 128;
    double rate = 48000.0;
};

// Opens the view, runs the host's run loop, and reports the UI thread's CPU use.
// Returns a process exit code.
int RunEditor(Vst3Instance& inst, const EditorRun& run);

}  // namespace duvant::host
