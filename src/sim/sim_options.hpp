// The launcher's value for a simulated writer:
//
//   sim[:FILE][,port=N][,nopager][,twp=US][,wp][,stuck=0|1][,flip=W:B][,plain=N]
//      [,seat=T1-T2][,seated=FILE]
//
//   FILE      keeps the pager's 64 words between runs (up to the first comma);
//             without it the pager lives in memory only
//   port=N    the writer's slot: 1 (0x378, default), 2 (0x278), 3 (0x3BC)
//   nopager   the writer is there but empty (DO reads high); the chip
//             options below then have nothing to act on
//   twp=US    write cycle time in microseconds, 0..10000000 (default 1500)
//   wp        the chip is write-protected: programming does nothing
//   stuck=L   DO stuck at L (0 or 1)
//   flip=W:B  bit B (0..15) of word W (0..63) reads inverted; may repeat
//   plain=N   also a plain port without a writer on slot N; may repeat
//   seat=T1-T2  the pager is in the writer from T1 to T2 seconds of the run's
//             clock (T2 left out: from T1 on); may repeat. Outside every
//             window the writer is empty, as with nopager
//   seated=FILE the pager is in the writer while FILE exists (a person, or a
//             test on the real clock, seats it by making the file)
//
// Each value describes one writer; the launcher passes every --writer=sim...
// value on its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/eeprom93c46.hpp"

namespace pagerid {

// When the pager is in the writer, in microseconds of the run's clock:
// from `from` up to (not including) `to`.
struct seat_window {
    std::uint64_t from = 0;
    std::uint64_t to = UINT64_MAX;
    bool operator==(const seat_window&) const = default;
};

struct sim_config {
    std::string file;  // empty: memory only
    int slot = 1;
    bool pager = true;
    eeprom_options chip;
    std::vector<int> plain_slots;
    // Empty both: the pager stays in the writer the whole run.
    std::vector<seat_window> seats;
    std::string seated_file;
    bool operator==(const sim_config&) const = default;
};

// Parses value; on success out is replaced, else it is left alone and error
// names the bad part.
bool parse_sim_option(std::string_view value, sim_config& out, std::string& error);

}  // namespace pagerid
