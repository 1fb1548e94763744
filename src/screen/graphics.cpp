#include "screen/graphics.hpp"

namespace pagerid {

void graphics::initgraph() {
    error_.clear();
    if (open_) {
        result_ = 0;
        return;
    }
    if (disp_.open(fb_, error_)) {
        open_ = true;
        result_ = 0;
        fb_.cleardevice();
        fb_.setbkcolor(0);
        fb_.setcolor(15);
        fb_.setfillstyle(1, 15);
    } else {
        result_ = -3;  // "device driver file not found" in BGI's numbering
    }
}

const char* graphics::grapherrormsg(int code) const {
    if (code == 0) return "No error";
    if (!error_.empty()) return error_.c_str();
    return "Graphics hardware not detected";
}

void graphics::closegraph() {
    if (!open_) return;
    open_ = false;
    if (on_close_) on_close_(fb_);
    disp_.close();
}

}  // namespace pagerid
