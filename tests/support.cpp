/*
 * Gives the tests throwaway folders, whole-file reads and writes, and a way to run a program with
 * its output captured. run_program builds on the rest: it makes a TempDir, sends the child's
 * stdout and stderr to two files in it, waits, and reads both files back before the folder is
 * removed on return.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The process id keeps parallel test processes apart, the counter keeps folders of one process
    // apart.
    path_ = fs::temp_directory_path() / ("solvanto_test_" + std::to_string(getpid()) + "_" +
                                         std::to_string(counter++) + "_" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw, which in a destructor would end the
    // whole test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir, const std::map<std::string, std::string>& env) {
    TempDir capture;
    const std::string out_path = (capture / "out").string();
    const std::string err_path = (capture / "err").string();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leaves through _exit, so the destructor of its copy of capture never deletes
        // the folder the parent still reads.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin)) {
            _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execve returns only when it fails, so status 127 means the program could not be started.
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // A child killed by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

}  // namespace testing_support
