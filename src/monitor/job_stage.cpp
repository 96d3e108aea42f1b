// The job stage of a pass: the monitor window, or in the no-window mode one job on a
// worker thread while the main thread waits for its end or for Ctrl+C.
#include <chrono>
#include <csignal>

#include "main.h"
#include "platform/interrupt.h"

void Solvanto::run_exe() {
    partition = part_select.get();
    if (!nogui_on(nogui)) {
        monitor_main();
        return;
    }
    nogui_mode();
    done = false;
    // Blocked before the worker starts, so that every thread inherits the mask and
    // only the wait below takes Ctrl+C.
    block_interrupt();
    // The worker wakes this thread at the job's end, so the run ends at once rather
    // than at the next one-second step.
    job_gate->on_finish([waker = InterruptWaitWaker::for_this_thread()] { waker.wake(); });
    start_worker();
    while (true) {
        if (wait_for_interrupt(std::chrono::seconds(1))) {
            signal_handler(SIGINT, nullptr);
            return;
        }
        // The worker does not end the process itself: the job's end comes back here
        // (woken, or at the latest after a step), and the entry returns its status from
        // main, which flushes the output.
        if (std::optional<int> status = job_gate->finished_status()) {
            exit_status = *status;
            done = true;
            return;
        }
    }
}
