// The one object a run of the system lives in: the platform it runs on and
// the state of every subsystem, built by the system's main and passed down.
// Only the shell sees it; each subsystem below gets the part it owns. Tests
// build a fresh one each.
#pragma once
#include <cstdint>

#include "form/form_state.hpp"
#include "link/pins.hpp"
#include "files/files.hpp"
#include "shell/services.hpp"
#include "settings/record.hpp"

namespace pagerid {

// Which port holds the writer (start-up detection).
struct port_regs {
    int lpt_num = 0;             // 1..3, or 4 for none
    std::uint16_t lptdata = 0;   // data register of that port
    std::uint16_t lptstat = 0;   // its status register, lptdata + 1
    std::uint8_t port = 0;       // echo-test byte of the port probed last
    std::uint8_t port1 = 0;      // status bit 4 with D0 low
    std::uint8_t port2 = 0;      // status bit 4 with D0 high
};

struct open_files {
    file_ptr fp;      // hzk16, the 16 x 16 font
    file_ptr fp_txt;  // slogan.txt
};

struct app {
    explicit app(platform& p) : pf(p), form(p.gfx.fb(), p.con, &files.fp, &p.log, rec) {}
    app(const app&) = delete;
    app& operator=(const app&) = delete;

    platform& pf;
    settings_record rec;
    eeprom_image eeprom{};
    eeprom_image eepary{};
    port_regs lpt;
    open_files files;
    form_state form;  // edits rec, draws with files.fp

    framebuffer& fb() { return pf.gfx.fb(); }
    console& con() { return pf.con; }
    // The writer's port as the link drives it.
    writer_port writer() { return {pf.io, pf.clk, lpt.lptdata, lpt.lptstat, pf.pace}; }
};

}  // namespace pagerid
