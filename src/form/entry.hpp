// Typing an address or the password into its box.
#pragma once
#include <cstdint>

namespace pagerid {

struct app;

unsigned long rddrcd(app& a, unsigned long value);
int getline(app& a, int maxlen, char* buffer);
int cur_position(app& a);
int check_addr_value(app& a);
// The C library's atol on a 32-bit long, returned as unsigned 32 bits
// (a leading minus gives 2^32 - n).
std::uint32_t dos_atol(const char* s);

}  // namespace pagerid
