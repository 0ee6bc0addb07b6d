// X11Present: the X server's Present extension, reduced to what frame pacing needs: one
// notification per vertical blank (PresentNotifyMSC) on one window. Spoken over the Xlib
// connection by hand, from the protocol's own declarations, so the plug-in needs no run-time
// library beyond libX11. The notifications arrive as events on the connection, through the
// same run-loop handler as every other X event.
#pragma once

#include <X11/Xlib.h>

namespace duvant {

class X11Present {
public:
    // [UI thread] false when the server has no Present 1.0 (the caller keeps its timer).
    bool Start(Display* display, Window window);
    void Stop() { mDisplay = nullptr; }
    bool Started() const { return mDisplay != nullptr; }

    // Asks for one notification at the next vertical blank (sent at the next flush).
    void RequestNext();
    // Whether e, taken from the connection's queue, is a notification of ours.
    bool IsNotification(const XEvent& e) const;

private:
    Display* mDisplay = nullptr;
    Window mWindow = 0;
    int mOpcode = 0;
    unsigned long mSerial = 0;
};

}  // namespace duvant
