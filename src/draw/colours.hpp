// The standard 16-colour numbers the screen uses. The main screen shows
// colour 0 as blue, so what is drawn in black shows blue for the whole run.
#pragma once

namespace pagerid::colour {

constexpr int black = 0;
constexpr int blue = 1;
constexpr int light_grey = 7;
constexpr int dark_grey = 8;
constexpr int light_green = 10;
constexpr int yellow = 14;
constexpr int white = 15;

}  // namespace pagerid::colour
