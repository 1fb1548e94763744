// The one object a run of the form lives in: the platform it runs on, the
// pager session it works on, and the state of every subsystem of the form.
// Only the shell sees it; each subsystem below gets the part it owns. Tests
// build a fresh one each.
#pragma once
#include <cstdint>

#include "files/files.hpp"
#include "form/form_state.hpp"
#include "session/session.hpp"
#include "shell/services.hpp"
#include "settings/record.hpp"

namespace pagerid {

struct open_files {
    file_ptr fp;      // hzk16, the 16 x 16 font
    file_ptr fp_txt;  // slogan.txt
};

struct app {
    app(platform& p, pager_session& session)
        : pf(p), s(session), rec(s.rec), eeprom(s.eeprom), eepary(s.eepary), lpt(s.lpt),
          form(p.gfx.fb(), p.con, &files.fp, &p.log, rec) {}
    app(const app&) = delete;
    app& operator=(const app&) = delete;

    platform& pf;
    pager_session& s;
    // The session's record, images and port, under the form's names.
    settings_record& rec;
    eeprom_image& eeprom;
    eeprom_image& eepary;
    port_regs& lpt;
    open_files files;
    form_state form;  // edits rec, draws with files.fp

    framebuffer& fb() { return pf.gfx.fb(); }
    console& con() { return pf.con; }
};

}  // namespace pagerid
