#include "platform/files.hpp"

#include <sys/stat.h>

#include <cstring>

namespace pagerid {

namespace {

// A data file is read to its end or at offsets: a pipe would block the
// start-up and a device could be endless, so only files and folders count.
bool readable_kind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;  // let fopen report it
    return !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode));
}

file_ptr open_one(const std::string& path, const char* mode, bool reading) {
    if (reading && !readable_kind(path)) return nullptr;
    return file_ptr(std::fopen(path.c_str(), mode));
}

}  // namespace

file_store::file_store(std::vector<std::string> fallback_dirs) : dirs_(std::move(fallback_dirs)) {}

file_ptr file_store::open(const std::string& name, const char* mode) const {
    const bool reading = std::strchr(mode, 'r') != nullptr && std::strchr(mode, '+') == nullptr;
    file_ptr f = open_one(name, mode, reading);
    if (f || !reading) return f;
    for (const auto& d : dirs_) {
        f = open_one(d + "/" + name, mode, reading);
        if (f) return f;
    }
    return f;
}

}  // namespace pagerid
