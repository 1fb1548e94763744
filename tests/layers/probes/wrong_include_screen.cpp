// Compiled with the screen's include roots only: the screen sits below the
// window that shows it, so this must not compile.
#include "window/sdl_window.hpp"
