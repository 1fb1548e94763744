// Typing an address or the password into its box.
#pragma once
#include <cstdint>

namespace pagerid {

struct form_state;

unsigned long rddrcd(form_state& f, unsigned long value);
int getline(form_state& f, int maxlen, char* buffer);
int cur_position(form_state& f);
int check_addr_value(form_state& f);
// The C library's atol on a 32-bit long, returned as unsigned 32 bits
// (a leading minus gives 2^32 - n).
std::uint32_t dos_atol(const char* s);

}  // namespace pagerid
