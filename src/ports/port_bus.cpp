/*
 * Routes each access to the attached port whose three registers cover the address, by one lookup
 * that single accesses and line batches share; the mask at pic_mask_port is a stored byte no port
 * sees.
 */
#include "ports/port_io.hpp"

namespace pagerid {

void port_bus::attach(int slot, parallel_port* p) {
    // Slots count from 1; other numbers are ignored, and null empties a slot.
    if (slot >= 1 && slot <= 3) slots_[slot - 1] = p;
}

parallel_port* port_bus::attached(int slot) const {
    return (slot >= 1 && slot <= 3) ? slots_[slot - 1] : nullptr;
}

parallel_port* port_bus::find(std::uint16_t port, int& reg) const {
    for (int i = 0; i < 3; ++i) {
        // With a base of 0x378, 0x37A gives reg 2 and 0x37B falls outside; without a match reg
        // stays untouched.
        if (slots_[i] && port >= slot_base[i] && port < slot_base[i] + 3) {
            reg = port - slot_base[i];
            return slots_[i];
        }
    }
    return nullptr;
}

std::uint8_t port_bus::inb(std::uint16_t port) {
    if (port == pic_mask_port) return pic_mask_;
    int reg = 0;
    if (auto* p = find(port, reg)) return p->read(reg);
    return 0xFF;
}

void port_bus::outb(std::uint16_t port, std::uint8_t v) {
    if (port == pic_mask_port) {
        pic_mask_ = v;
        return;
    }
    int reg = 0;
    if (auto* p = find(port, reg)) p->write(reg, v);
}

bool port_bus::plays_batches(std::uint16_t data_port) const {
    int reg = 0;
    const parallel_port* p = find(data_port, reg);
    return p && reg == 0 && p->plays_batches();
}

void port_bus::play(std::uint16_t data_port, line_batch& b) {
    int reg = 0;
    parallel_port* p = find(data_port, reg);
    // Unlike outb, which drops an unclaimed write, this throws, because the caller expects
    // statuses back in b.
    if (!p || reg != 0) throw port_error("no port plays line batches here");
    p->play(b);
}

void port_bus::operation_starts() {
    for (parallel_port* p : slots_)
        if (p) p->operation_starts();
}

}  // namespace pagerid
