// Any bytes as a key script (what --keys-file reads): the parser either
// refuses with a message or gives bytes, and a script of plain tokens it
// accepted means the same when parsed again joined by other blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keys/script_keys.hpp"

using namespace pagerid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes;
    std::string error;
    const bool ok = parse_key_script(script, bytes, error);
    if (!ok && error.empty()) std::abort();
    if (!ok) return 0;
    if (!error.empty()) std::abort();
    // Blanks only separate tokens: tabs and newlines for spaces give the same.
    std::string spaced = script;
    for (char& c : spaced)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = ' ';
    std::vector<std::uint8_t> again;
    std::string error2;
    if (!parse_key_script(spaced, again, error2) || again != bytes) std::abort();
    return 0;
}
