// Everything the system runs on, chosen by the launcher.
#pragma once
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/display.hpp"
#include "platform/event_log.hpp"
#include "platform/files.hpp"
#include "platform/framebuffer.hpp"
#include "platform/keys.hpp"
#include "platform/port_io.hpp"

namespace pagerid {

// The graphics screen: the framebuffer plus the display it is shown on, with
// the BGI start and end calls.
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

class journal_file;

struct platform {
    graphics& gfx;
    console& con;
    port_io& io;
    clock& clk;
    event_log& log;
    file_store& files;
    wire_pace pace = {};              // how fast the writer's lines are clocked
    journal_file* journal = nullptr;  // every read and write noted; null: none
};

}  // namespace pagerid
