// The meeting point of a job's worker and the thread that ends the program.
//
// The worker does each step of its work that touches shared state (a solver line, the
// status file, the result conversion, its console texts) inside a pass through the
// gate. The thread that ends the program closes the gate first: closing waits for the
// step in progress (so a result conversion that has begun writes its file to the
// end), and a worker that reaches the gate afterwards stops there for good. So the
// worker never works while the program is being torn down, and never starts a solver
// that nothing would stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class JobGate {
public:
    // Worker: runs section inside the gate. Once the gate is closed this never returns.
    template <class Section>
    decltype(auto) pass(Section&& section) {
        std::unique_lock held(lock_);
        // A closing that is waiting for the lock wins over the worker's next section.
        if (closed_ || closing_.load()) stop_here(held);
        return section();
    }

    // Ending thread: waits for a section in progress, then lets no worker pass again.
    void close() {
        closing_.store(true);
        std::lock_guard held(lock_);
        closed_ = true;
    }

    // Before the worker starts: called (on the worker) once the job is over, so that a
    // thread waiting for the end need not poll.
    void on_finish(std::function<void()> notice) {
        std::lock_guard held(lock_);
        notice_ = std::move(notice);
    }

    // Worker, as its very last act: the job is over with this exit status (the
    // no-window mode's). Ignored once the gate is closed.
    void finish(int status) {
        std::lock_guard held(lock_);
        if (closed_) return;
        status_ = status;
        if (notice_) notice_();
    }
    // The exit status once the worker has finished.
    std::optional<int> finished_status() {
        std::lock_guard held(lock_);
        return status_;
    }

private:
    [[noreturn]] void stop_here(std::unique_lock<std::mutex>& held) {
        while (true) parked_.wait(held);
    }

    std::atomic<bool> closing_{false};
    std::mutex lock_;
    std::condition_variable parked_;
    bool closed_ = false;
    std::optional<int> status_;
    std::function<void()> notice_;
};
