/*
 * Builds the locale by running localedef as a child process, then judges the result by the files
 * it leaves in the folder. The environment entries point a program at that same folder, so they
 * are of use only after a build there has succeeded.
 */
#include "support/gb_locale.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pagerid::test {

bool make_gb_locale(const std::filesystem::path& dir, std::string& why) {
    const std::string out = (dir / gb_locale_name).string();
    std::vector<std::string> args = {"localedef", "-c", "-i", "C", "-f", "GB2312", out};
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, "localedef", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawnp hands back the error number itself; zero means the child was started.
    if (err != 0) {
        why = "localedef cannot be run (Debian: libc-bin)";
        return false;
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    // localedef -c may end with 1 for mere warnings: the locale is there or not.
    if (!std::filesystem::exists(std::filesystem::path(out) / "LC_CTYPE")) {
        why = "localedef made no C.GB2312 locale (Debian: locales, for the C source and the GB2312 map)";
        return false;
    }
    return true;
}

std::vector<std::string> gb_locale_env(const std::filesystem::path& dir) {
    return {"LOCPATH=" + dir.string(), std::string("LC_ALL=") + gb_locale_name};
}

}  // namespace pagerid::test
