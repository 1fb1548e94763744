#include "support/run_binary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pagerid::test {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

namespace {

int spawn_in(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& stdin_path,
             const std::function<void()>& in_child) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(120);
    struct stat st {};
    const bool fifo = ::stat(stdin_path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    int in = open(stdin_path.c_str(), fifo ? O_RDWR : O_RDONLY);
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

}  // namespace

int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& stdin_path) {
    return spawn_in(dir, args, env, stdin_path, {});
}

int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::function<void()>& in_child) {
    return spawn_in(dir, args, env, "/dev/null", in_child);
}

run_result run_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::function<void()>& in_child) {
    return wait_pagerid(spawn_pagerid(dir, args, env, in_child), dir);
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

run_result run_pagerid_input(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const std::string& input) {
    const auto path = std::filesystem::absolute(dir / ".run.in");
    {
        std::ofstream out(path, std::ios::binary);
        out << input;
    }
    return wait_pagerid(spawn_pagerid(dir, args, {}, path.string()), dir);
}

}  // namespace pagerid::test
