// Child processes: started from an argument vector (never through a shell), with both
// output streams on pipes, the working folder and the environment inherited.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A program could not be started; the message is the platform's reason
// ("No such file or directory").
class ProcessStartError : public std::runtime_error {
public:
    explicit ProcessStartError(const std::string& reason) : std::runtime_error(reason) {}
};

// One end of a pipe, closed when dropped.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(int fd) : fd_(fd) {}
    PipeEnd(PipeEnd&& other) noexcept : fd_(other.release()) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    int release();
    void close();

private:
    int fd_ = -1;
};

// Reads a stream as text lines: every "\r\n", "\r" or "\n" is delivered as "\n"; a last
// line without a line end is delivered as it stands.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line, or no value at the end of the stream. A read error ends the stream.
    std::optional<std::string> next();

private:
    bool fill();

    int fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    // The last line ended with "\r": a "\n" right after it belongs to that line end.
    bool skip_lf_ = false;
};

// Reads a stream to its end and drops it.
void drain_stream(int fd);

// A started child process. terminate() may be called from any thread at any moment;
// wait() from the thread that owns the process.
class ChildProcess {
    struct Token {};

public:
    // Starts argv[0] (a path; looked up on PATH only when search_path is true) with the
    // arguments argv[1..]. Standard input is the null device; standard output and
    // standard error are pipes. A failure to start is a ProcessStartError.
    static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               bool search_path = false);

    explicit ChildProcess(Token) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Reaps a process that has ended but was never waited for; one still running is
    // left alone (the destructor never blocks).
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The read ends of the child's standard output and standard error.
    PipeEnd& out() { return out_; }
    PipeEnd& err() { return err_; }
    void close_pipes();

    // Waits for the end of the process and returns its exit status: the code it
    // passed to exit, 1 when terminate() ended it, 128 + the signal number when another
    // signal did. Further calls return the same status.
    int wait();
    // Ends the process with SIGTERM unless it has already ended; true when the signal
    // was sent. A process that has ended is never signalled: its id may be reused.
    bool terminate();
    bool finished();

private:
    // With the lock held: has the process ended? It stays a zombie, and its id stays
    // ours, until it is reaped under the same lock.
    bool ended_locked();
    void reap_locked(int options);

    pid_t pid_ = -1;
    PipeEnd out_, err_;
    std::mutex lock_;
    bool reaped_ = false;
    bool terminated_ = false;
    int status_ = 0;
};

// Reads one stream of a child to its end on a thread of its own, keeping its lines or
// dropping them, so that the child never stalls on a full pipe while the caller reads
// the other stream. The thread owns the stream and everything it touches: when the
// collector is dropped before finish(), the thread is left to end with the stream.
class StreamCollector {
public:
    StreamCollector(PipeEnd stream, bool keep_lines);
    ~StreamCollector();
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

    // Waits for the end of the stream; the lines in the order of arrival.
    std::vector<std::string> finish();

private:
    struct State {
        PipeEnd stream;
        bool keep_lines = false;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};
