// Stand-in for the MPI launcher, for tests only: "mpiexec -np N program args..." runs
// the program N times at once, each as one domain (STANDIN_RANK = 0..N-1, STANDIN_SIZE
// = N in its environment). The children write straight into the launcher's own
// output streams. The exit status is the worst of theirs; SIGTERM (or SIGINT)
// terminates the children and ends the launcher with status 1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "mpiexec (stand-in): %s\nusage: mpiexec -np N program [args...]\n",
                 message.c_str());
    return 2;
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return 1;  // ended by a signal
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "-np") return usage("missing -np");
    char* end = nullptr;
    long count = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || count < 1 || count > 256) {
        return usage(std::string("bad process count: ") + argv[2]);
    }

    // The launcher waits for its signals synchronously: block them before the children
    // exist, unblock them again in each child.
    sigset_t signals, previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, &previous);

    std::set<pid_t> running;
    for (long rank = 0; rank < count; ++rank) {
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("mpiexec (stand-in): fork");
            for (pid_t child : running) kill(child, SIGTERM);
            return 1;
        }
        if (pid == 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            setenv("STANDIN_RANK", std::to_string(rank).c_str(), 1);
            setenv("STANDIN_SIZE", std::to_string(count).c_str(), 1);
            execv(argv[3], argv + 3);
            std::fprintf(stderr, "mpiexec (stand-in): cannot start %s\n", argv[3]);
            _exit(127);
        }
        running.insert(pid);
    }

    int worst = 0;
    auto reap = [&] {
        int wait_status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &wait_status, WNOHANG)) > 0) {
            if (running.erase(pid)) worst = std::max(worst, status_of(wait_status));
        }
    };
    while (!running.empty()) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) continue;
        if (sig == SIGCHLD) {
            reap();
            continue;
        }
        // Terminated: pass it on to every child that is still running, then wait.
        for (pid_t child : running) kill(child, SIGTERM);
        for (pid_t child : running) {
            int wait_status = 0;
            while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
            }
        }
        return 1;
    }
    return worst;
}
