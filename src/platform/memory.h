// How the process's allocator hands memory back to the system.
#pragma once

// Large blocks (the deck model's lists, the text buffers of the writers and of the
// readers' threads) are given back to the system as soon as they are freed. The C
// library otherwise raises its limit for this after the first large block is freed,
// and later blocks then stay in the heaps of the threads that used them: the process
// would hold a varying amount of memory it no longer uses. Called once at start-up.
void return_large_blocks_at_once();

// Memory that the allocator holds freed (in the heaps of the threads that used it) goes
// back to the system. Called when a large piece of work that freed much on several
// threads is done.
void give_back_free_memory();
