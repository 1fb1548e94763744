#include "support/run_binary.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pagerid::test {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
    return spawn_pagerid(dir, args, env, {});
}

run_result run_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::function<void()>& in_child) {
    return wait_pagerid(spawn_pagerid(dir, args, env, in_child), dir);
}

int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::function<void()>& in_child) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    int out = open(".run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& e : env) {
        if (!e.empty() && e[0] == '-') unsetenv(e.c_str() + 1);
        else putenv(const_cast<char*>(e.c_str()));
    }
    if (in_child) in_child();
    std::vector<char*> argv;
    std::string bin = PAGERID_BINARY;
    argv.push_back(bin.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(122);
}

run_result wait_pagerid(int pid, const std::filesystem::path& dir) {
    run_result r;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(dir / ".run.out");
    r.err = slurp(dir / ".run.err");
    return r;
}

run_result run_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    return wait_pagerid(spawn_pagerid(dir, args, env), dir);
}

}  // namespace pagerid::test
