// Screenshots as 8-bit palette PNGs: a pixel's value is its colour number,
// the palette the colour each number shows.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pagerid {

class framebuffer;

// The screen as it shows at one moment: one colour number a pixel, and the
// colour each number shows (colour 0 the background colour).
struct screen_picture {
    std::vector<std::uint8_t> px;
    std::array<std::uint32_t, 16> rgb{};
};
screen_picture picture_of(const framebuffer& fb);

// Writes the screen, 640 x 480, with colour 0 in the background colour.
bool write_screenshot_png(const std::string& path, const framebuffer& fb, std::string& err);
// Writes a picture to f, open for writing and left open; err says what
// failed, for "cannot write FILE: ".
bool write_picture_png(std::FILE* f, const screen_picture& pic, std::string& err);

// Reads a palette PNG into one byte per pixel (row-major) and its palette as
// 0xRRGGBB; entries the file does not hold are 0.
bool read_indexed_png(const std::string& path, std::vector<std::uint8_t>& px, int& w, int& h,
                      std::array<std::uint32_t, 16>& palette, std::string& err);

}  // namespace pagerid
