#include "keys/script_keys.hpp"

#include <cctype>

#include "platform/event_log.hpp"
#include "keys/keymap.hpp"

namespace pagerid {

bool parse_key_script(std::string_view script, std::vector<std::uint8_t>& out, std::string& error) {
    std::size_t i = 0;
    while (i < script.size()) {
        while (i < script.size() && std::isspace(static_cast<unsigned char>(script[i]))) ++i;
        std::size_t j = i;
        while (j < script.size() && !std::isspace(static_cast<unsigned char>(script[j]))) ++j;
        if (j == i) break;
        std::string_view tok = script.substr(i, j - i);
        i = j;
        if (tok.size() == 3 && tok[0] == '#' && std::isxdigit(static_cast<unsigned char>(tok[1])) &&
            std::isxdigit(static_cast<unsigned char>(tok[2]))) {
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(tok.substr(1)), nullptr, 16)));
            continue;
        }
        if (tok[0] == '#' && tok.size() > 1) {
            error = "bad raw byte '" + std::string(tok) + "' in the key script (use #HH, two hex digits)";
            return false;
        }
        if (tok.size() > 1) {
            if (auto named = named_key_bytes(tok)) {
                out.insert(out.end(), named->begin(), named->end());
                continue;
            }
        }
        for (char c : tok) out.push_back(static_cast<std::uint8_t>(c));
    }
    return true;
}

std::uint8_t scripted_keys::next() {
    int code = end_code_.load();
    if (code >= 0) throw run_ended{code, end_why_};
    if (pos_ >= bytes_.size()) {
        if (wait_at_end_) {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [this] { return end_code_.load() >= 0; });
            throw run_ended{end_code_.load(), end_why_};
        }
        log_.end_of_keys();
        throw run_ended{end_of_keys_status, "end of keys"};
    }
    return bytes_[pos_++];
}

void scripted_keys::request_end(int exit_code, const char* why) {
    {
        std::lock_guard lk(mu_);
        end_why_ = why;
        end_code_.store(exit_code);
    }
    cv_.notify_all();
}

}  // namespace pagerid
