// The FTDI adapter's pins as a logic analyser reads them: the states it
// played, with their times, cut into chip-select frames, with the shortest
// SK phase and the shortest DI set-up before a rising edge; and the frames
// a write and its read-back put on the parallel port's wire, to compare.
#pragma once
#include <cstdint>
#include <vector>

#include "link/link.hpp"
#include "support/ftdi_double.hpp"

namespace pagerid::test {

struct wire_decode {
    std::vector<std::vector<int>> frames;  // DI at each SK rising edge, per CS-high frame
    std::uint64_t shortest_sk_phase_ns = ~0ull;
    std::uint64_t shortest_di_setup_ns = ~0ull;
};

// t: the states after before, in order.
wire_decode decode(std::vector<wire_state> t, std::uint8_t before);

// eepwr of words then checkwrite, on the parallel port at pace, as frames of
// bits (the chip there is always ready at the first look).
std::vector<std::vector<int>> lpt_frames(wire_pace pace, const word_array& words);

}  // namespace pagerid::test
