// Start-up and shutdown: find the writer, open the screen and the data
// files, power the writer, run the main screen, and undo it all in order.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace pagerid {

namespace {

// A start-up failure waits for a key before it ends with status 1; the end
// of the run (keys used up, window closed) ends that wait too, and a signal
// ends the run with its own status.
int wait_any_key(app& a) {
    try {
        a.con().getch();
    } catch (const run_ended& e) {
        if (e.by_signal()) return e.exit_code;
    }
    return 1;
}

}  // namespace

void load_slogan(app& a) {
    // From the file's start, however far it was read; a signal may cut a
    // long read short.
    const int fd = ::fileno(a.files.fp_txt.get());
    ::lseek(fd, 0, SEEK_SET);
    byte_reader in(fd);
    in.stop_when(a.pf.files.read_stop());
    slogan_report report;
    a.rec.set_welcome(read_advert(in, a.pf.slogan, &report));
    std::fputs(slogan_warnings(report).c_str(), stderr);
}

void show_reasons(app& a, const std::vector<std::string>& reasons, int x, int y, int width, int bottom, int color) {
    const std::size_t per_line = std::size_t(width / 8);
    for (const std::string& r : reasons) {
        std::size_t i = 0;
        while (i < r.size()) {
            if (y + 8 > bottom) return;
            std::size_t end = std::min(r.size(), i + per_line);
            if (end < r.size()) {
                const std::size_t blank = r.rfind(' ', end);
                if (blank != std::string::npos && blank > i) end = blank;
            }
            a.form.pen.text(x, y, color, r.substr(i, end - i).c_str());
            y += 10;
            i = end;
            while (i < r.size() && r[i] == ' ') ++i;
        }
    }
}

int system_main(platform& pf, pager_session& s) {
    app a(pf, s);
    return run_form(a);
}

int run_form(app& a) {
    platform& pf = a.pf;
    pager_session& s = a.s;

    s.find_writer();

    pf.gfx.initgraph();
    const int errorcode = pf.gfx.graphresult();
    if (errorcode != 0) {
        a.con().print(std::string("Graphics error: ") + pf.gfx.grapherrormsg(errorcode) + "\n");
        a.con().print("Press any key to continue");
        return wait_any_key(a);
    }

    a.files.fp = pf.files.open("hzk16", "rb");
    if (!a.files.fp) {
        a.con().print("\a hanziku.dat file dont open !!");
        // Said on the screen too, where a desktop start shows it.
        std::vector<std::string> why{"hanziku.dat file dont open !!",
                                     "The font file hzk16 is neither in the working folder"};
        for (const auto& d : pf.files.fallback_dirs()) why.push_back("nor in " + d);
        why.push_back("Build it with mkhzk16 from Debian's unifont, or install the package.");
        why.insert(why.end(), pf.start_notes.begin(), pf.start_notes.end());
        show_reasons(a, why, 8, 8, 624, 472, 14);
        const int code = wait_any_key(a);
        pf.gfx.closegraph();
        return code;
    }

    a.files.fp_txt = pf.files.open("slogan.txt", "rb");
    if (a.files.fp_txt) load_slogan(a);

    s.power_up();
    int code = 0;
    try {
        code = prcadd(a);
    } catch (...) {
        // Whatever stops the run on its way (no memory left, a port gone):
        // the writer is powered down before it goes on up.
        s.shut_down();
        throw;
    }
    // A writer left powered is said, and the run does not count as ended in
    // order.
    if (!s.shut_down() && code < 128) code = 1;
    a.con().textattr(7);
    a.con().clrscr();
    return code;
}

}  // namespace pagerid
