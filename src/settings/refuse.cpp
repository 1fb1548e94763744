// The guard in front of F3 and F6: a value that cannot be encoded must not
// reach a pager or the settings file.
#include "draw/text.hpp"
#include "settings/codec.hpp"
#include "settings/pager_ops.hpp"
#include "shell/app.hpp"

namespace pagerid {

bool refuse_unstorable(app& a) {
    const char* msg = nullptr;
    switch (check_storable(a.rec)) {
        case storable::address_too_big: msg = " ADDRESS RANGE IS FROM 8 TO 2097151 .      "; break;
        case storable::password_too_big: msg = " PASSWORD RANGE IS FROM 1 TO 9999 .  "; break;
        case storable::ok: return false;
    }
    a.fb().putimage(8, 323, a.reg.size, 0);
    suchuhz16(a, 50, 370, 2, 1, 10, msg);
    a.con().putch(7);
    a.con().getch();
    a.fb().putimage(8, 323, a.reg.size, 0);
    return true;
}

}  // namespace pagerid
