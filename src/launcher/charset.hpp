// The user's character set, as the launcher finds it for the system.
#pragma once
#include "launcher/options.hpp"
#include "shell/services.hpp"

namespace pagerid {

// How slogan.txt is to be read: what --slogan-encoding asked, and whether
// the character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) is a GB one. The program's own locale is left as it was. Call it
// before any thread starts: it sets the locale for a moment.
slogan_choice slogan_choice_of(launch_options::slogan_reading asked);

}  // namespace pagerid
