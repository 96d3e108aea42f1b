/*
 * Takes Ctrl+C as a value returned by sigtimedwait, with no handler involved. The waiting thread
 * must call block_interrupt first, since an unblocked signal would take its default action instead
 * of staying pending for wait_for_interrupt. A waker keeps the thread id captured by
 * for_this_thread and ends that thread's wait with the second signal of the set.
 */
#include "platform/interrupt.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr int kWakeSignal = SIGUSR1;

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, kWakeSignal);
    return set;
}

}  // namespace

void block_interrupt() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool wait_for_interrupt(std::chrono::milliseconds timeout) {
    const sigset_t set = interrupt_set();
    // A fixed deadline keeps interruptions by other signals from stretching the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        // A timeout of zero or less ends here, without a look at pending signals.
        if (left.count() <= 0) return false;
        timespec wait_for{};
        wait_for.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        wait_for.tv_nsec = static_cast<long>(left.count() % 1000000000);
        const int sig = sigtimedwait(&set, nullptr, &wait_for);
        if (sig == SIGINT) return true;
        if (sig == kWakeSignal) return false;
        if (sig < 0 && errno == EAGAIN) return false;
        // EINTR: another signal's handler ran; wait for the rest of the time.
    }
}

InterruptWaitWaker InterruptWaitWaker::for_this_thread() {
    return InterruptWaitWaker(pthread_self());
}

void InterruptWaitWaker::wake() const {
    pthread_kill(thread_, kWakeSignal);
}
