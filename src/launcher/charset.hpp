// The user's character set, as the launcher finds it for the system.
#pragma once
#include <string>

#include "launcher/options.hpp"
#include "shell/services.hpp"

namespace pagerid {

// How slogan.txt is to be read: what --slogan-encoding asked, and whether
// the character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) is a GB one. The program's own locale is left as it was. Call it
// before any thread starts: it sets the locale for a moment.
slogan_choice slogan_choice_of(launch_options::slogan_reading asked);

// The character set of the locale the environment names ("UTF-8",
// "GB2312", "ANSI_X3.4-1968"), for text printed on a terminal; empty when
// the environment names none the system has. The same care as above.
std::string locale_charset();

}  // namespace pagerid
