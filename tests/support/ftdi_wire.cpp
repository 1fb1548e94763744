#include "support/ftdi_wire.hpp"

#include <algorithm>

#include "support/rig.hpp"
#include "support/wire_probe.hpp"

namespace pagerid::test {

wire_decode decode(std::vector<wire_state> t, std::uint8_t before) {
    t.insert(t.begin(), wire_state{before, 0});
    wire_decode d;
    bool in = false;
    std::uint64_t last_sk_ns = 0, last_di_ns = 0;
    bool seen_sk = false;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const std::uint8_t was = t[i - 1].pins, now = t[i].pins;
        const std::uint64_t at = t[i].start_ns;
        if ((was ^ now) & ftdi_pin::di) last_di_ns = at;
        if ((was ^ now) & ftdi_pin::sk) {
            if (seen_sk) d.shortest_sk_phase_ns = std::min(d.shortest_sk_phase_ns, at - last_sk_ns);
            seen_sk = true;
            last_sk_ns = at;
            if ((now & ftdi_pin::sk) && in) {
                auto& f = d.frames.back();
                f.push_back(now & ftdi_pin::di ? 1 : 0);
                // DI counts on the command's nine edges and on a write's data
                // edges; in a read it goes low just before the data edges.
                const bool write = f.size() > 9 && f[1] == 0 && f[2] == 1;
                if (f.size() <= 9 || write)
                    d.shortest_di_setup_ns = std::min(d.shortest_di_setup_ns, at - last_di_ns);
            }
        }
        if (!(was & ftdi_pin::cs) && (now & ftdi_pin::cs)) {
            in = true;
            d.frames.emplace_back();
        }
        if ((was & ftdi_pin::cs) && !(now & ftdi_pin::cs)) in = false;
    }
    return d;
}

std::vector<std::vector<int>> lpt_frames(wire_pace pace, const word_array& words) {
    rig r;
    wire_probe probe{r.clk};
    r.plug_writer(probe);
    probe.frames.clear();
    writer_port w{r.bus, r.clk, 0x378, 0x379, pace};
    word_array back{};  // the probe's DO reads high: every ready wait ends at once
    eepwr(w, words);
    checkwrite(w, back);
    std::vector<std::vector<int>> out;
    for (const auto& f : probe.frames) out.push_back(f.bits);
    return out;
}

}  // namespace pagerid::test
