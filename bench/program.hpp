// What the benchmarks of the built program share: starting it as a script
// would, and the median of what was measured.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pagerid::bench {

// pagerid with args in dir, standard input and output on /dev/null,
// standard error into err_name there (or /dev/null when empty); its pid.
inline pid_t start_program(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const std::string& err_name = "") {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_RDWR);
        const int err = err_name.empty() ? null : open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string bin = PAGERID_BINARY;
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(122);
    }
    return pid;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace pagerid::bench
