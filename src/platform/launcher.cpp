#include "platform/launcher.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "functions/textops.h"
#include "platform/search_path.h"

namespace launcher {

namespace {

// The short threads, joined when the program ends (the registry's destructor runs at
// exit) or when asked.
class LaunchThreads {
public:
    ~LaunchThreads() { join(); }
    void add(std::thread thread) {
        std::lock_guard held(lock_);
        threads_.push_back(std::move(thread));
    }
    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard held(lock_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads) t.join();
    }

private:
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

LaunchThreads& launch_threads() {
    static LaunchThreads threads;
    return threads;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Starts path with argv and does not keep it as a child: an intermediate process
// starts it and ends at once, so the program's own child ends here and is reaped.
void start_unowned(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Everything is prepared before fork: between fork and exec only async-signal-safe
    // calls are made.
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            // None of the program's own files (pipes of a running solver among them)
            // stays open in a program that may run far longer than this one.
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(program < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string find_on_search_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    for (std::string_view entry : split_view(path, search_path::kSeparator)) {
        // An empty entry stands for the working folder, as in the shell.
        const std::string folder = entry.empty() ? std::string(".") : std::string(entry);
        const std::string candidate = folder + "/" + name;
        if (is_executable_file(candidate)) return candidate;
    }
    return "";
}

void launch(const std::string& program, const std::vector<std::string>& args) {
    launch_threads().add(std::thread([program, args] {
        const std::string path = find_on_search_path(program);
        if (!path.empty()) start_unowned(path, args);
    }));
}

void join_launch_threads() {
    launch_threads().join();
}

}  // namespace launcher
