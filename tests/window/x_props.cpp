// Kept apart: Xlib's macros (None, Bool, Status...) clash with everything else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "window/x_server.hpp"

namespace pagerid::test {

namespace {

// The property's items as Xlib hands them out (for format 32, one long each).
template <class T>
std::vector<T> read_property(unsigned long window, const char* name, int want_format) {
    std::vector<T> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &items, &left, &data) == Success &&
        data && format == want_format) {
        const T* p = reinterpret_cast<const T*>(data);
        out.assign(p, p + items);
    }
    if (data) XFree(data);
    XCloseDisplay(d);
    return out;
}

}  // namespace

std::string window_text_property(unsigned long window, const char* name) {
    const auto bytes = read_property<unsigned char>(window, name, 8);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned long> window_cardinals(unsigned long window, const char* name) {
    auto items = read_property<long>(window, name, 32);
    std::vector<unsigned long> out;
    for (long v : items) out.push_back(static_cast<unsigned long>(v) & 0xFFFFFFFFul);  // Xlib sign-extends
    return out;
}

}  // namespace pagerid::test
