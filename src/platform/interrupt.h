// Ctrl+C (SIGINT) without an asynchronous handler: the main thread blocks the signal
// before it starts any other thread (so every thread inherits the mask and none takes
// the signal), then waits for it synchronously in its wait loop. Another thread can
// end that wait early through a second blocked signal, the wake signal (SIGUSR1),
// sent to the waiting thread alone.
#pragma once

#include <pthread.h>

#include <chrono>

// Blocks SIGINT and the wake signal in the calling thread. Threads started afterwards
// inherit the mask; children started through the process layer begin with it
// unblocked. The signals stay blocked: a Ctrl+C that arrives later is only taken by
// wait_for_interrupt.
void block_interrupt();

// Waits up to timeout for a pending SIGINT and takes it; true when one arrived. A wake
// (InterruptWaitWaker) ends the wait at once with false, as the timeout does.
bool wait_for_interrupt(std::chrono::milliseconds timeout);

// Ends the wait_for_interrupt of one thread from any other thread.
class InterruptWaitWaker {
public:
    // For the calling thread, which has called block_interrupt: its wake signal stays
    // pending until its next wait takes it, so a wake is never lost.
    static InterruptWaitWaker for_this_thread();
    // Sends the wake signal to that thread. The thread must still exist.
    void wake() const;

private:
    explicit InterruptWaitWaker(pthread_t thread) : thread_(thread) {}
    pthread_t thread_;
};
