// Compiled with the form's include roots only: the form may not see the run
// object, so this must not compile.
#include "shell/app.hpp"
