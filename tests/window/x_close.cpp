// Kept apart: Xlib's macros (None, Bool, Status...) clash with everything else.
#include <X11/Xlib.h>

#include "window/x_server.hpp"

namespace pagerid::test {

bool send_close_request(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

}  // namespace pagerid::test
