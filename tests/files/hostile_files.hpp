// Things that can stand where the program expects a data file, made in the
// current (test) folder, for the tests of reading and saving.
#pragma once
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace pagerid::test {

enum class hostile { fifo, device, socket, folder, dangling_link, link_to_device, link_to_fifo };

struct hostile_case {
    const char* name;
    hostile kind;
};

inline const hostile_case hostile_cases[] = {
    {"fifo", hostile::fifo},
    {"device", hostile::device},
    {"socket", hostile::socket},
    {"folder", hostile::folder},
    {"dangling_link", hostile::dangling_link},
    {"link_to_device", hostile::link_to_device},
    {"link_to_fifo", hostile::link_to_fifo},
};

// A character device with /dev/null's numbers, private to the test, so that
// a save that wrongly replaces it harms nothing outside. False when this
// machine does not let us make one.
inline bool make_null_device(const char* path) {
    return ::mknod(path, S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Makes `name` (and what a link leads to) of the given kind; the socket is
// kept bound by the returned descriptor. -2 when it cannot be made here.
inline int make_hostile(hostile k, const std::string& name) {
    namespace fs = std::filesystem;
    switch (k) {
        case hostile::fifo: return ::mkfifo(name.c_str(), 0666) == 0 ? -1 : -2;
        case hostile::device: return make_null_device(name.c_str()) ? -1 : -2;
        case hostile::socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, name.c_str(), sizeof a.sun_path - 1);
            if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) return -2;
            return s;
        }
        case hostile::folder: fs::create_directory(name); return -1;
        case hostile::dangling_link: fs::create_symlink("nothing-here", name); return -1;
        case hostile::link_to_device:
            if (!make_null_device("the-device")) return -2;
            fs::create_symlink("the-device", name);
            return -1;
        case hostile::link_to_fifo:
            if (::mkfifo("the-fifo", 0666) != 0) return -2;
            fs::create_symlink("the-fifo", name);
            return -1;
    }
    return -2;
}

// What the folder holds, each name with its kind and inode: a save that
// touched nothing leaves this as it was.
inline std::vector<std::string> folder_state(const std::filesystem::path& dir = ".") {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out.push_back(e.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
                      std::to_string(st.st_ino) + " " + std::to_string(st.st_size));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace pagerid::test
