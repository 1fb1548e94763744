#include "sim/sim_hardware.hpp"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "files/save_file.hpp"
#include "sim/pager_file.hpp"
#include "sim/plain_port.hpp"
#include "sim/writer.hpp"

namespace pagerid {

namespace {

std::string slot_name(int slot) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "slot %d (0x%X)", slot, port_bus::slot_base[slot - 1]);
    return buf;
}

}  // namespace

// Keeps the pager's file up to date after every completed cycle. A cycle
// whose words the file could not keep fails the operation under way, as a
// chip that does not keep its words would (through the writer's next
// access); said once on err, and again only after a save has worked in
// between.
struct sim_hardware::pager_store {
    pager_file file;
    std::FILE* err;
    bool failing = false;
    std::string pending;  // the failure the writer reports next

    void save(const eeprom_93c46::image& words) {
        std::string error;
        if (file.store(words, error)) {
            failing = false;
            return;
        }
        pending = error + " (the pager would not keep that word)";
        if (!failing && err) std::fprintf(err, "pagerid: %s\n", error.c_str());
        failing = true;
    }
    std::string take() { return std::exchange(pending, std::string()); }
};

sim_hardware::sim_hardware(const clock& clk, std::FILE* err) : clk_(clk), err_(err) {}

sim_hardware::~sim_hardware() {
    for (auto& s : slots_)
        if (s.chip) s.chip->set_power(false);
}

sim_hardware::slot_devices* sim_hardware::at(int slot) {
    return slot >= 1 && slot <= 3 ? &slots_[static_cast<std::size_t>(slot - 1)] : nullptr;
}

bool sim_hardware::add(const sim_config& cfg, std::string& error, bool* in_use) {
    std::vector<int> wanted{cfg.slot};
    wanted.insert(wanted.end(), cfg.plain_slots.begin(), cfg.plain_slots.end());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        slot_devices* s = at(wanted[i]);
        if (!s) {
            error = "sim: there is no slot " + std::to_string(wanted[i]) + "; use 1, 2 or 3";
            return false;
        }
        bool taken = s->port != nullptr;
        for (std::size_t j = 0; j < i; ++j) taken = taken || wanted[j] == wanted[i];
        if (taken) {
            error = "sim: two devices on " + slot_name(wanted[i]) + "; give each its own port=N or plain=N";
            return false;
        }
    }

    slot_devices made;
    if (!cfg.file.empty()) {
        made.claim = std::make_unique<pager_file_claim>();
        if (!made.claim->take(cfg.file, error)) {
            if (in_use) *in_use = true;
            return false;
        }
    }
    if (cfg.pager) {
        eeprom_93c46::image words = eeprom_93c46::blank();
        if (!cfg.file.empty() && !load_pager_image(cfg.file, words, error)) return false;
        // Now rather than when the first word makes the file, mid-write.
        if (!cfg.file.empty()) tidy_folder_of(cfg.file);
        made.chip = std::make_unique<eeprom_93c46>(clk_, cfg.chip, words);
        if (!cfg.file.empty()) {
            made.store = std::make_unique<pager_store>(pager_store{pager_file(cfg.file), err_, false, {}});
            made.chip->on_programmed([st = made.store.get()](const eeprom_93c46::image& w) { st->save(w); });
        }
    }
    auto writer = std::make_unique<sim_writer>(made.chip.get());
    if (!cfg.seats.empty())
        writer->seated_when([&clk = clk_, seats = cfg.seats] {
            const std::uint64_t t = clk.now_us();
            for (const seat_window& w : seats)
                if (t >= w.from && t < w.to) return true;
            return false;
        });
    if (!cfg.seated_file.empty()) {
        writer->seated_when([path = cfg.seated_file] { return ::access(path.c_str(), F_OK) == 0; });
        seated_by_file_ = true;
    }
    if (made.store) writer->on_access([st = made.store.get()] { return st->take(); });
    made.port = std::move(writer);
    *at(cfg.slot) = std::move(made);
    for (int p : cfg.plain_slots) at(p)->port = std::make_unique<plain_port>();
    return true;
}

void sim_hardware::attach_to(port_bus& bus) {
    for (int slot = 1; slot <= 3; ++slot)
        if (parallel_port* p = device(slot)) bus.attach(slot, p);
}

parallel_port* sim_hardware::device(int slot) {
    slot_devices* s = at(slot);
    return s ? s->port.get() : nullptr;
}

eeprom_93c46* sim_hardware::chip(int slot) {
    slot_devices* s = at(slot);
    return s ? s->chip.get() : nullptr;
}

}  // namespace pagerid
