// Any bytes as slogan.txt: four lines of 20 printable-or-high bytes, always.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "draw/slogan.hpp"
#include "settings/record.hpp"

using namespace pagerid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    settings_record rec;
    rec.set_welcome(read_advert(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 20; ++i) {
            const std::uint16_t c = rec.welcome(n)[i];
            if (c < 0x20 || c > 0xFF) std::abort();
        }
    return 0;
}
