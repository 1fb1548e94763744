// F2 and F3: the pager operations behind the form.
#include "settings/pager_ops.hpp"

#include "draw/frames.hpp"
#include "draw/text.hpp"
#include "form/values.hpp"
#include "link/link.hpp"
#include "settings/codec.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

void text(app& a, int x, int y, int color, const char* s) { suchuhz16(a, x, y, 2, 1, color, s); }

void restore_areas(app& a) {
    a.fb().putimage(8, 323, a.reg.size, 0);
    a.fb().putimage(5, 450, a.reg.size2, 0);
}

// Batch programming: the next pager gets the next address. Address 2 stays
// inside its aligned block of eight.
void step_addresses(settings_record& rec) {
    if (rec.incmode == 1) {
        rec.address[0] += 1;
        if (rec.address[1] > 7) {
            rec.address[1] += 1;
            if ((rec.address[1] & 7) == 0) rec.address[1] -= 8;
        }
    } else if (rec.incmode == 2) {
        rec.address[0] += 1;
    }
}

}  // namespace

int readadd(app& a) {
    a.fld.cur_temp = a.fld.cur;
    a.fb().putimage(8, 323, a.reg.size, 0);
    text(a, 50, 370, 10, "  READING...                     ");
    percent1(a.fb(), 10, 455, 40);
    eeprd(a);

    switch (check_read_image(a.eeprom)) {
        case image_check::version_error:
            text(a, 200, 370, 14, " Software version error ");
            a.con().getch();
            break;
        case image_check::marker_error:
            text(a, 300, 370, 14, "ERROR ! ");
            a.con().getch();
            break;
        case image_check::ok:
            decode_image(a.eeprom, a.rec, decoding::pager_read);
            display_all(a);
            text(a, 250, 370, 10, "READ OK !");
            a.con().delay(1500);
            break;
    }

    restore_areas(a);
    a.fld.cur = a.fld.cur_temp;
    display_value(a, 0);
    return 2;
}

int writeadd(app& a) {
    a.fld.cur_temp = a.fld.cur;
    // A value that cannot be encoded would reach the pager corrupted.
    if (refuse_unstorable(a)) return 2;

    a.fb().putimage(8, 323, a.reg.size, 0);
    text(a, 50, 370, 10, "  WRITING...                         ");
    encode_image(a.rec, a.eeprom, encoding::pager);
    percent1(a.fb(), 10, 455, 40);
    eepwr(a);

    restore_areas(a);
    text(a, 50, 370, 10, "  CHECK WRITING...              ");
    percent1(a.fb(), 10, 455, 40);
    checkwrite(a);

    // Every word is verified: a pager whose slogan or tail words did not take
    // must not be reported as written.
    bool same = true;
    for (std::size_t i = 0; i < a.eeprom.size(); ++i) {
        if (a.eepary[i] != a.eeprom[i]) {
            same = false;
            break;
        }
    }

    if (!same) {
        text(a, 250, 370, 14, "WRITE FAIL  ");
        a.con().getch();
    } else {
        step_addresses(a.rec);
        text(a, 250, 370, 10, "WRITE OK !");
        a.con().delay(1500);
    }

    restore_areas(a);
    display_all(a);
    a.fld.cur = a.fld.cur_temp;
    return 2;
}

}  // namespace pagerid
