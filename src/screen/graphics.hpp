// The graphics screen: the framebuffer plus the display it is shown on, with
// the BGI start and end calls.
#pragma once
#include <functional>
#include <string>

#include "screen/display.hpp"
#include "screen/framebuffer.hpp"

namespace pagerid {

class graphics {
public:
    graphics(framebuffer& fb, display& d) : fb_(fb), disp_(d) {}
    void initgraph();  // sets graphresult
    int graphresult() const { return result_; }
    const char* grapherrormsg(int code) const;
    void closegraph();
    bool is_open() const { return open_; }
    framebuffer& fb() { return fb_; }
    display& disp() { return disp_; }
    // Called with the final picture when the screen closes (screenshots).
    void on_close(std::function<void(const framebuffer&)> fn) { on_close_ = std::move(fn); }

private:
    framebuffer& fb_;
    display& disp_;
    int result_ = 0;
    bool open_ = false;
    std::string error_;
    std::function<void(const framebuffer&)> on_close_;
};

}  // namespace pagerid
