// The window's icon, drawn here so that no file has to be found at run time.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>

namespace pagerid {

constexpr int icon_size = 32;

// The pager of data/pagerid.svg in the screen's own 16 colours: ARGB pixels
// row by row, transparent around it.
std::array<std::uint32_t, icon_size * icon_size> icon_pixels();

void set_window_icon(SDL_Window* w);

}  // namespace pagerid
