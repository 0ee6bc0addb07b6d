// The requests and the event go through Xlib's own request buffer and event queue (Xlibint),
// as an extension library would send them.
#include "framework/graphics/X11Present.h"

#include <X11/Xlibint.h>
#include <X11/extensions/presentproto.h>

namespace duvant {

namespace {

// Xlib drops generic events of extensions it does not know: this turns ours into cookies. The
// payload is not needed (the connection is ours and carries only our notifications), so the
// cookie holds no data.
Bool PresentEventToCookie(Display* d, XGenericEventCookie* cookie, xEvent* wire) {
    const auto* ge = reinterpret_cast<const xGenericEvent*>(wire);
    cookie->type = ge->type & 0x7f;
    cookie->serial = _XSetLastRequestRead(d, reinterpret_cast<xGenericReply*>(wire));
    cookie->send_event = (ge->type & 0x80) != 0;
    cookie->display = d;
    cookie->extension = ge->extension;
    cookie->evtype = ge->evtype;
    cookie->data = nullptr;
    return True;
}

}  // namespace

bool X11Present::Start(Display* d, Window window) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(d, PRESENT_NAME, &opcode, &firstEvent, &firstError)) return false;
    // The generic event extension must be known to the server for its events to reach us.
    int geOpcode = 0;
    if (!XQueryExtension(d, "Generic Event Extension", &geOpcode, &firstEvent, &firstError)) return false;

    xPresentQueryVersionReply reply{};
    LockDisplay(d);
    auto* query = static_cast<xPresentQueryVersionReq*>(
        _XGetRequest(d, X_PresentQueryVersion, sz_xPresentQueryVersionReq));
    if (query != nullptr) {
        query->reqType = static_cast<CARD8>(opcode);
        query->presentReqType = X_PresentQueryVersion;
        query->majorVersion = 1;
        query->minorVersion = 0;
    }
    const bool answered = query != nullptr && _XReply(d, reinterpret_cast<xReply*>(&reply), 0, xTrue) != 0;
    UnlockDisplay(d);
    if (!answered || reply.majorVersion < 1) return false;

    XESetWireToEventCookie(d, opcode, PresentEventToCookie);
    LockDisplay(d);
    auto* select = static_cast<xPresentSelectInputReq*>(
        _XGetRequest(d, X_PresentSelectInput, sz_xPresentSelectInputReq));
    if (select != nullptr) {
        select->reqType = static_cast<CARD8>(opcode);
        select->presentReqType = X_PresentSelectInput;
        select->eid = static_cast<CARD32>(XAllocID(d));
        select->window = static_cast<CARD32>(window);
        select->eventMask = PresentCompleteNotifyMask;
    }
    UnlockDisplay(d);
    if (select == nullptr) return false;

    mDisplay = d;
    mWindow = window;
    mOpcode = opcode;
    return true;
}

void X11Present::RequestNext() {
    Display* d = mDisplay;
    if (d == nullptr) return;
    LockDisplay(d);
    auto* req = static_cast<xPresentNotifyMSCReq*>(_XGetRequest(d, X_PresentNotifyMSC, sz_xPresentNotifyMSCReq));
    if (req != nullptr) {
        req->reqType = static_cast<CARD8>(mOpcode);
        req->presentReqType = X_PresentNotifyMSC;
        req->window = static_cast<CARD32>(mWindow);
        req->serial = static_cast<CARD32>(++mSerial);
        req->pad0 = 0;
        // Target 0 with divisor 1: the first counter value after the current one, the next vblank.
        req->target_msc = 0;
        req->divisor = 1;
        req->remainder = 0;
    }
    UnlockDisplay(d);
}

bool X11Present::IsNotification(const XEvent& e) const {
    return mDisplay != nullptr && e.type == GenericEvent && e.xcookie.extension == mOpcode &&
           e.xcookie.evtype == PresentCompleteNotify;
}

}  // namespace duvant
