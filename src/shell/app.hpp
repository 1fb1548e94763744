// The one object a run of the system lives in: the platform it runs on and
// the state of every subsystem, built by main and passed down. Tests build a
// fresh one each.
#pragma once
#include <cstdint>

#include "platform/files.hpp"
#include "platform/framebuffer.hpp"
#include "platform/platform.hpp"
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

// The focused field and the numeric-entry position.
struct field_index {
    std::uint16_t cur = 0;
    std::uint16_t cur_old = 0;
    std::uint16_t cur_temp = 0;
    unsigned cur_x = 0, cur_y = 0;
};

// The three saved screen regions, taken once when the form is drawn.
struct screen_regions {
    int bkcolor = 0;
    image size1;  // blank value-box interior, 106 x 16
    image size;   // empty message area (8, 323)-(431, 448)
    image size2;  // empty progress area (5, 450)-(437, 476)
    bool taken = false;
};

struct open_files {
    file_ptr fp;      // hzk16, the 16 x 16 font
    file_ptr fp_txt;  // slogan.txt
    long lg = 0;
};

struct app {
    explicit app(platform& p) : pf(p) {}

    platform& pf;
    settings_record rec;
    eeprom_image eeprom{};
    eeprom_image eepary{};
    field_index fld;
    port_regs lpt;
    screen_regions reg;
    open_files files;

    framebuffer& fb() { return pf.gfx.fb(); }
    console& con() { return pf.con; }
};

}  // namespace pagerid
