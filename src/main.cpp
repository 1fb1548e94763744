// pagerid: programs alphanumeric pagers through a writer on the parallel port.
#include "launcher/launcher.hpp"

int main(int argc, char** argv) { return pagerid::launch(argc, argv); }
