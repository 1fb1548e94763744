// A build without libftdi1: the FTDI writer cannot be opened.
#include "ports/ftdi_port.hpp"

namespace pagerid {

std::unique_ptr<ftdi_usb> make_libftdi_usb() { return nullptr; }

}  // namespace pagerid
