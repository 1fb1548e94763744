#include "link/pins.hpp"

#include <string>

namespace pagerid {

void set_line(writer_port& p, std::uint8_t mask, bool high) {
    if (pin_stream* s = p.stream) {
        if (!s->data_read) {
            s->data = p.io.inb(p.lptdata);
            s->data_read = true;
        }
        s->data = high ? static_cast<std::uint8_t>(s->data | mask)
                       : static_cast<std::uint8_t>(s->data & ~mask);
        s->batch.out(s->data);
        return;
    }
    std::uint8_t v = p.io.inb(p.lptdata);
    v = high ? static_cast<std::uint8_t>(v | mask) : static_cast<std::uint8_t>(v & ~mask);
    p.io.outb(p.lptdata, v);
}

std::uint8_t read_status(writer_port& p) {
    play_recorded(p);
    return p.io.inb(p.lptstat);
}

void hold_lines(writer_port& p, std::uint32_t us) {
    if (p.stream) p.stream->batch.hold(us);
    else p.clk.wait_us(us);
}

void take_do(writer_port& p, std::uint32_t& word, std::uint32_t bit) {
    if (pin_stream* s = p.stream) {
        s->batch.sample();
        s->targets.emplace_back(&word, bit);
        return;
    }
    if (read_status(p) & line::st_do) word |= bit;
}

void mark_done(writer_port& p, std::uint32_t n, const std::function<void(std::uint32_t)>& fn) {
    if (!fn) return;
    if (pin_stream* s = p.stream) {
        s->batch.on_mark = fn;
        s->batch.mark(n);
        return;
    }
    fn(n);
}

bool play_recorded(writer_port& p, std::uint8_t until_mask, std::uint32_t until_limit_us) {
    pin_stream* s = p.stream;
    if (!s) return true;
    if (s->batch.steps.empty() && until_mask == 0) return true;
    s->batch.until_mask = until_mask;
    s->batch.until_limit_us = until_limit_us;
    p.io.play(p.lptdata, s->batch);
    if (s->batch.statuses.size() != s->targets.size())
        throw port_error("the writer's port gave back " +
                         std::to_string(s->batch.statuses.size()) + " status reads of " +
                         std::to_string(s->targets.size()));
    for (std::size_t i = 0; i < s->targets.size(); ++i)
        if (s->batch.statuses[i] & line::st_do) *s->targets[i].first |= s->targets[i].second;
    const bool met = s->batch.until_met;
    s->targets.clear();
    s->batch.clear();
    // The port's latch now says what the batch left.
    s->data_read = false;
    return met;
}

recording::recording(writer_port& p) : p_(p) {
    if (p.stream || !p.io.plays_batches(p.lptdata)) return;
    p.stream = &s_;
    mine_ = true;
}

recording::~recording() {
    if (mine_) p_.stream = nullptr;
}

}  // namespace pagerid
