#include "launcher/launcher.hpp"

namespace pagerid {

int launch(int, char**) { return 0; }

}  // namespace pagerid
