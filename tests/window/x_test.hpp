// The fixture of the tests that need an X server (kept apart from
// x_server.hpp, which X11's own headers must be able to sit beside).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "x_server.hpp"

namespace pagerid::test {

// A test that runs against its own X server: skipped where Xvfb or xdotool
// is missing; DISPLAY points at the server for the test's length.
class x_test : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {"Xvfb", "xdotool"})
            if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
        server_ = std::make_unique<x_server>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        unsetenv("DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
    }
    std::unique_ptr<x_server> server_;
};

}  // namespace pagerid::test
