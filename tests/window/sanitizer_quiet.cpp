// Libraries SDL loads for the window (GL, X input methods) are unloaded
// again before the leak check runs, and what they still held then looks
// leaked. Keeping every library loaded leaves only D-Bus's own connection
// cache, which it frees only when asked to shut down; our own code stays checked.
#include <dlfcn.h>

extern "C" int dlclose(void*) { return 0; }

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
