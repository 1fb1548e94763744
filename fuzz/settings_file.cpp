// Any bytes as foreign.set: loading must never read past them, and what it
// takes must agree with the text-mode translation both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "settings/codec.hpp"
#include "settings/settings_file.hpp"

using namespace pagerid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto stream = from_text_mode(file);
    if (stream.size() > size) std::abort();
    // Whatever a stream holds, writing and reading it back gives it again.
    if (from_text_mode(to_text_mode(stream)) != stream) std::abort();

    const auto records = parse_settings_file(file);
    if (records.has_value() != (stream.size() >= 17 * 4)) std::abort();
    if (!records) return 0;

    // Loaded words decode and encode again without leaving 16 bits.
    eeprom_image img{};
    for (std::size_t k = 0; k < records->size(); ++k) img[k] = (*records)[k] & 0xFFFF;
    settings_record rec;
    decode_image(img, rec, decoding::settings_file);
    eeprom_image again{};
    encode_image(rec, again, encoding::file);
    for (std::uint32_t w : again)
        if (w > 0xFFFF) std::abort();
    return 0;
}
