// Where the graphics screen is shown: a window, or nowhere (headless).
#pragma once
#include <string>

namespace pagerid {

class framebuffer;

class display {
public:
    virtual ~display() = default;
    // Opens the screen for fb. On failure returns false with a reason in error.
    virtual bool open(framebuffer& fb, std::string& error) = 0;
    virtual void close() = 0;
    // The PC speaker's beep; must not block.
    virtual void bell() {}
    // A new title for the window the screen is shown in (none: nothing to do).
    virtual void set_title(const std::string&) {}
};

// Shows nothing: the framebuffer is only kept.
class headless_display : public display {
public:
    bool open(framebuffer&, std::string&) override { return true; }
    void close() override {}
};

}  // namespace pagerid
