// Kept apart: Xlib's macros (None, Bool, Status...) clash with everything else.
#include "window/sdl_x11.hpp"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <X11/Xatom.h>

#include <atomic>

namespace pagerid {

namespace {

using io_handler = int (*)(Display*);
using error_handler = int (*)(Display*, XErrorEvent*);
using exit_handler = void (*)(Display*, void*);

// Xlib as SDL loaded it: found at run time, since we do not link it ourselves.
struct xlib {
    io_handler (*set_io_error_handler)(io_handler) = nullptr;
    error_handler (*set_error_handler)(error_handler) = nullptr;
    void (*set_io_error_exit_handler)(Display*, exit_handler, void*) = nullptr;  // libX11 1.7 on
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    int (*change_property)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    bool loaded = false;

    bool load() {
        if (loaded) return true;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) return false;
        find(lib, "XSetIOErrorHandler", set_io_error_handler);
        find(lib, "XSetErrorHandler", set_error_handler);
        find(lib, "XSetIOErrorExitHandler", set_io_error_exit_handler);
        find(lib, "XInternAtom", intern_atom);
        find(lib, "XChangeProperty", change_property);
        find(lib, "XFlush", flush);
        find(lib, "XSync", sync);
        loaded = true;
        return true;
    }
    bool can_watch() const {
        return set_io_error_handler && set_error_handler && set_io_error_exit_handler && sync;
    }
    bool can_name() const { return intern_atom && change_property && flush; }

    template <class F>
    static void find(void* lib, const char* name, F& fn) {
        fn = reinterpret_cast<F>(dlsym(lib, name));
    }
};

// The window's X connection and id; false when it is not on X11.
bool x11_window_of(SDL_Window* w, Display*& d, Window& win) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    d = info.info.x11.display;
    win = info.info.x11.window;
    return d != nullptr;
}

// The watched connection. Static: Xlib's handlers are plain functions for the
// whole process, and after a loss they outlive the watch.
std::atomic<Display*> watched{nullptr};
std::atomic<bool> lost_flag{false};
io_handler previous_io = nullptr;
error_handler previous_error = nullptr;
xlib x;

// Xlib calls this when a connection breaks, then the connection's exit
// handler; its own pair print a message and exit.
int on_io_error(Display* d) {
    if (d == watched.load()) {
        lost_flag.store(true, std::memory_order_release);
        return 0;
    }
    return previous_io ? previous_io(d) : 0;
}

// In place of exit(): the connection stays marked broken and every later
// call on it returns at once.
void on_io_exit(Display*, void*) {}

// Once the connection is gone, what still fails on it (GL may report the
// window it can no longer find) has nobody left to tell.
int on_error(Display* d, XErrorEvent* e) {
    if (d == watched.load() && lost_flag.load(std::memory_order_acquire)) return 0;
    return previous_error ? previous_error(d, e) : 0;
}

}  // namespace

std::unique_ptr<x11_watch> x11_watch::attach(SDL_Window* w) {
    if (watched.load()) return nullptr;
    Display* d = nullptr;
    Window win = 0;
    if (!x11_window_of(w, d, win) || !x.load() || !x.can_watch()) return nullptr;
    lost_flag.store(false);
    watched.store(d);
    previous_io = x.set_io_error_handler(on_io_error);
    previous_error = x.set_error_handler(on_error);
    x.set_io_error_exit_handler(d, on_io_exit, nullptr);
    return std::unique_ptr<x11_watch>(new x11_watch(ConnectionNumber(d)));
}

x11_watch::~x11_watch() {
    if (!closed_ && lost()) return;  // SDL still holds the dead connection
    x.set_error_handler(previous_error);
    x.set_io_error_handler(previous_io);
    watched.store(nullptr);
    lost_flag.store(false);
}

bool x11_watch::still_there() {
    if (!lost()) x.sync(watched.load(), False);
    return !lost();
}

bool x11_watch::lost() const { return lost_flag.load(std::memory_order_acquire); }

bool x11_watch::lost_before() { return lost_flag.load(std::memory_order_acquire); }

void x11_set_title(SDL_Window* w, const std::string& utf8) {
    Display* d = nullptr;
    Window win = 0;
    if (!x11_window_of(w, d, win) || !x.load() || !x.can_name()) return;
    const Atom utf8_string = x.intern_atom(d, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const int n = static_cast<int>(utf8.size());
    x.change_property(d, win, x.intern_atom(d, "_NET_WM_NAME", False), utf8_string, 8, PropModeReplace, text, n);
    x.change_property(d, win, XA_WM_NAME, utf8_string, 8, PropModeReplace, text, n);
    x.flush(d);
}

}  // namespace pagerid
