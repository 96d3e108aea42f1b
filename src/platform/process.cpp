/*
 * Starts child processes with posix_spawn, reads their output through pipes and collects their
 * exit status. ChildProcess::start leaves the read ends in the child object, from where a caller
 * can move them into a StreamCollector or read them with a LineReader. The methods that signal,
 * check or reap the child share one mutex and the reaped flag, so that a process id is signalled
 * only while it still belongs to the child.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace {

std::string reason_of(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Pipe ends are close-on-exec: a child gets only the copies put on its 1 and 2.
void make_pipe(PipeEnd& read_end, PipeEnd& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError(reason_of(errno));
    read_end = PipeEnd(fds[0]);
    write_end = PipeEnd(fds[1]);
}

// The spawn settings, released whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first; overwriting it would leak it.
        close();
        fd_ = other.release();
    }
    return *this;
}

int PipeEnd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void PipeEnd::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LineReader::fill() {
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        eof_ = true;
        return false;
    }
}

std::optional<std::string> LineReader::next() {
    while (true) {
        // The check waits until a byte is there, because a chunk may end between "\r" and "\n".
        // The chunks "a\r" and "\nb\n" give "a\n" and "b\n" with no empty line between them, and
        // "a\n" is delivered before the second chunk is read.
        if (skip_lf_ && pos_ < buffer_.size()) {
            if (buffer_[pos_] == '\n') ++pos_;
            skip_lf_ = false;
        }
        const std::size_t end = buffer_.find_first_of("\r\n", pos_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(pos_, end - pos_);
            line += '\n';
            skip_lf_ = buffer_[end] == '\r';
            pos_ = end + 1;
            return line;
        }
        if (eof_) {
            if (pos_ >= buffer_.size()) return std::nullopt;
            std::string line = buffer_.substr(pos_);
            pos_ = buffer_.size();
            return line;
        }
        // Drops what was already delivered, so the buffer holds just the unfinished line and the
        // next chunk however long the stream is. The result of fill can be ignored: at the end of
        // the stream it sets eof_, which the next round handles.
        buffer_.erase(0, pos_);
        pos_ = 0;
        fill();
    }
}

void drain_stream(int fd) {
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  bool search_path) {
    if (argv.empty()) throw ProcessStartError(reason_of(ENOENT));
    auto child = std::make_shared<ChildProcess>(Token{});
    // Both write ends close when start returns. If this process kept one open, the reader of that
    // pipe would never see the end of the stream.
    PipeEnd out_write, err_write;
    make_pipe(child->out_, out_write);
    make_pipe(child->err_, err_write);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // A descriptor made by dup2 does not inherit close-on-exec, so the copies on 1 and 2 survive
    // the exec while the original ends do not.
    posix_spawn_file_actions_adddup2(&setup.actions, out_write.fd(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_write.fd(), 2);
    // Nothing else of ours reaches the child (log files, other children's pipes).
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // The starting thread may block Ctrl+C (the no-window mode does) or ignore broken
    // pipes: the child begins with every signal unblocked and at its default.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        search_path ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
                    : posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    // posix_spawn returns the error number instead of setting errno. pid_ is still -1 when this
    // throws, so the child object's destructor leaves at once.
    if (rc != 0) throw ProcessStartError(reason_of(rc));
    child->pid_ = pid;
    return child;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    std::lock_guard guard(lock_);
    // ended_locked has just seen the end, so reaping without WNOHANG does not block here.
    if (!reaped_ && ended_locked()) reap_locked(0);
}

void ChildProcess::close_pipes() {
    out_.close();
    err_.close();
}

bool ChildProcess::ended_locked() {
    siginfo_t info{};
    info.si_pid = 0;
    // WNOWAIT leaves the zombie in place, which keeps its id from being reused. With WNOHANG the
    // call also succeeds while the child runs, and si_pid then stays 0.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Not our child any more (reaped elsewhere): treat it as ended.
        return errno != EINTR;
    }
    return info.si_pid != 0;
}

void ChildProcess::reap_locked(int options) {
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &raw, options);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;  // still running (only with WNOHANG)
    reaped_ = true;
    if (r < 0) {
        status_ = -1;
    } else if (terminated_) {
        // Tested before the raw status: once terminate() has sent its signal the result is 1, even
        // if the child caught SIGTERM and exited with 0.
        status_ = 1;
    } else if (WIFEXITED(raw)) {
        status_ = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        // A child killed by SIGKILL, signal 9, gives 137.
        status_ = 128 + WTERMSIG(raw);
    } else {
        status_ = -1;
    }
}

int ChildProcess::wait() {
    {
        // Held for this check alone. Keeping the lock during the blocking waitid below would shut
        // out terminate() and finished() until the child had ended.
        std::lock_guard guard(lock_);
        if (reaped_) return status_;
    }
    // Wait for the end without reaping, so that terminate() never meets a reused id.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard guard(lock_);
    if (!reaped_) reap_locked(0);
    return status_;
}

bool ChildProcess::terminate() {
    std::lock_guard guard(lock_);
    if (pid_ <= 0 || reaped_ || ended_locked()) return false;
    if (::kill(pid_, SIGTERM) != 0) return false;
    // Set under the lock, so that a wait() reaping the child afterwards finds the flag.
    terminated_ = true;
    return true;
}

bool ChildProcess::finished() {
    std::lock_guard guard(lock_);
    return reaped_ || ended_locked();
}

StreamCollector::StreamCollector(PipeEnd stream, bool keep_lines)
    : state_(std::make_shared<State>()) {
    state_->stream = std::move(stream);
    state_->keep_lines = keep_lines;
    // The thread holds its own reference to the state and does not capture this, so it can go on
    // reading after the collector is gone.
    thread_ = std::thread([state = state_] {
        if (!state->keep_lines) {
            drain_stream(state->stream.fd());
            return;
        }
        LineReader reader(state->stream.fd());
        while (auto line = reader.next()) state->lines.push_back(std::move(*line));
    });
}

StreamCollector::~StreamCollector() {
    // Joining here would block until the child closed the stream.
    if (thread_.joinable()) thread_.detach();
}

std::vector<std::string> StreamCollector::finish() {
    if (thread_.joinable()) thread_.join();
    // The lines have no lock of their own; the join above is what makes them complete and readable
    // from this thread.
    return std::move(state_->lines);
}
