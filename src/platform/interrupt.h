// Ctrl+C (SIGINT) without an asynchronous handler: the main thread blocks the signal
// before it starts any other thread (so every thread inherits the mask and none takes
// the signal), then waits for it synchronously in its wait loop.
#pragma once

#include <chrono>

// Blocks SIGINT in the calling thread. Threads started afterwards inherit the mask;
// children started through the process layer begin with it unblocked. The signal stays
// blocked: a Ctrl+C that arrives later is only taken by wait_for_interrupt.
void block_interrupt();

// Waits up to timeout for a pending SIGINT and takes it; true when one arrived.
bool wait_for_interrupt(std::chrono::milliseconds timeout);
