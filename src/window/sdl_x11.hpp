// The X connection under an SDL window, watched for its loss. Left alone,
// Xlib ends the process the moment its connection breaks (the X server died
// or was restarted), whatever the system is doing; here the loss is only
// noted, and the window stops using the connection.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>

namespace pagerid {

class x11_watch {
public:
    // Nothing when w is not shown through X11, or when Xlib cannot be told
    // to carry on after a loss (a libX11 older than 1.7): Xlib then ends the
    // process as before. One window at a time is watched.
    static std::unique_ptr<x11_watch> attach(SDL_Window* w);
    // Puts Xlib's handlers back, unless the connection was lost while SDL
    // still holds it: then they stay for as long as the process runs.
    ~x11_watch();
    x11_watch(const x11_watch&) = delete;
    x11_watch& operator=(const x11_watch&) = delete;

    // The connection's socket, to wait on for events.
    int fd() const { return fd_; }
    // The connection broke. Set inside whichever Xlib call found it broken,
    // on the thread that made the call.
    bool lost() const;
    // Asks the server for a reply: false when it is gone (and lost() from
    // then on). SDL holds a second connection, for its own wake-ups, that no
    // handler here covers: closing that on a dead server ends the process,
    // so the server is asked first.
    bool still_there();
    // SDL has closed the connection (its video is shut down). Until then
    // the handlers stay ours: closing talks to the server too.
    void connection_closed() { closed_ = true; }
    // A connection was lost earlier in this process: SDL's video still
    // holds it, so no window can be opened again.
    static bool lost_before();

private:
    explicit x11_watch(int fd) : fd_(fd) {}
    int fd_;
    bool closed_ = false;
};

// Names the window in UTF-8 as window managers read it (_NET_WM_NAME, and
// WM_NAME for the older ones). SDL converts the title through the process's
// locale, which is C here, and a title beyond ASCII would come out garbled
// or not at all. Nothing when w is not on X11.
void x11_set_title(SDL_Window* w, const std::string& utf8);

}  // namespace pagerid
