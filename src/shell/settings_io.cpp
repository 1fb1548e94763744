#include "shell/settings_io.hpp"

#include "draw/colours.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "files/files.hpp"
#include "files/save_file.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "shell/app.hpp"
#include "shell/pager_ops.hpp"

namespace pagerid {

bool write_settings_file(const std::string& name, const eeprom_image& img) {
    file_error err;
    return save_file(name, settings_file_bytes(img), err);
}

int save_value(app& a) {
    if (refuse_unstorable(a)) return key_handled;
    encode_image(a.rec, a.eeprom, encoding::file);
    if (!write_settings_file(settings_file_name, a.eeprom)) {
        // The help line is drawn where the message goes; clear it first.
        show_message(a.form, 250, colour::yellow, "SAVE FAIL  ");
        a.con().getch();
        clear_message_area(a.form);
    }
    return key_handled;
}

int read_value(app& a) {
    // Only the working folder: the settings belong to where the user works.
    // Anything but a regular file (a FIFO, a device) is no settings file.
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(settings_file_name, settings_file_max_bytes, bytes, err)) return key_handled;

    const auto records = parse_settings_file(bytes);
    if (!records) return key_handled;
    for (std::size_t k = 0; k < records->size(); ++k) a.eeprom[k] = (*records)[k] & 0xFFFF;
    convert_eeprom(a);
    return key_handled;
}

void convert_eeprom(app& a) {
    decode_image(a.eeprom, a.rec, decoding::settings_file);
    display_all(a.form);
    a.form.fld.cur = 14;
}

}  // namespace pagerid
