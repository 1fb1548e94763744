// The launcher: reads the options that choose the platform backends, builds
// them, and runs the system on them.
#pragma once

namespace pagerid {

int launch(int argc, char** argv);

}  // namespace pagerid
