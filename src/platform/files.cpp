#include "platform/files.hpp"

#include <cstring>

namespace pagerid {

file_store::file_store(std::vector<std::string> fallback_dirs) : dirs_(std::move(fallback_dirs)) {}

file_ptr file_store::open(const std::string& name, const char* mode) const {
    file_ptr f(std::fopen(name.c_str(), mode));
    if (f || std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+') != nullptr) return f;
    for (const auto& d : dirs_) {
        f.reset(std::fopen((d + "/" + name).c_str(), mode));
        if (f) return f;
    }
    return f;
}

}  // namespace pagerid
