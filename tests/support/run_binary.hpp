// Runs the built pagerid program in a folder, the way a user or CI would.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pagerid::test {

struct run_result {
    int status = -1;      // exit status, or 128 + signal
    std::string out, err;  // standard output and error
};

// Runs pagerid with args in dir, standard input from /dev/null; env entries
// NAME=VALUE are set, -NAME removed.
run_result run_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});

// Starts pagerid in dir and returns its pid; the caller waits with wait_pagerid.
// Standard input comes from stdin_path (a FIFO is opened for reading and
// writing, so it never ends while the program runs).
int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, const std::string& stdin_path = "/dev/null");
// run_pagerid with input as standard input.
run_result run_pagerid_input(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const std::string& input);
run_result wait_pagerid(int pid, const std::filesystem::path& dir);
// The same, with in_child run in the child just before the program starts
// (to set a resource limit, say).
int spawn_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::function<void()>& in_child);
run_result run_pagerid(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::function<void()>& in_child);

std::string slurp(const std::filesystem::path& p);

// What a shell command line prints on standard output (popen), for the
// tools a test runs beside the program (script, python3).
std::string shell_output(const std::string& command);

}  // namespace pagerid::test
