// Large texts made of many independent lines (node lines, element lines, group member
// lines, result value lines) are formatted on several threads, window by window, and
// handed on in order, so the text is the same as one thread makes and only a bounded
// number of windows is held at a time.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// work(w, buffer) fills a buffer with the result of window w, for windows 0 to
// windows - 1; emit(w, buffer) takes each window's buffer, in window order (it may take
// the buffer's contents over). A failure in work is raised again here, after the windows
// before it were emitted. Buffers are used again from window to window, so a long run
// of windows allocates only as many buffers as are held at a time.
//
// The workers take windows one after the other as they become free, and the calling
// thread emits each window as soon as it and all before it are done: a worker that is
// held up (the machine is shared) delays only its own window, and emitting overlaps
// the work on the windows after it. At most two windows more than there are workers
// are held.
template <class Buffer, class Work, class Emit>
void process_in_order(std::size_t windows, std::size_t max_threads, const Work& work,
                      const Emit& emit) {
    if (windows == 0) return;
    const std::size_t threads =
        windows < 2 ? 0
                    : std::min(windows, std::clamp<std::size_t>(std::thread::hardware_concurrency(),
                                                                1, max_threads));
    if (threads == 0) {
        Buffer buffer{};
        work(std::size_t{0}, buffer);
        emit(std::size_t{0}, buffer);
        return;
    }

    // Window w is worked into slot w % slots once window w - slots was emitted.
    struct Slot {
        Buffer buffer{};
        std::size_t window = SIZE_MAX;  // the window whose result it holds, when ready
        std::exception_ptr failure;
        // Wakes the worker waiting for this slot: one per slot, so that freeing a slot
        // does not wake every waiting worker.
        std::condition_variable free;
    };
    const std::size_t slots = threads + 2;
    std::vector<Slot> slot(slots);
    std::mutex lock;
    std::condition_variable window_done;
    std::size_t next_window = 0;  // the next window a worker takes
    std::size_t emitted = 0;      // windows emitted so far
    bool stop = false;

    auto run = [&] {
        Buffer buffer{};
        while (true) {
            std::size_t w;
            {
                std::unique_lock<std::mutex> held(lock);
                if (stop || next_window == windows) return;
                w = next_window++;
                slot[w % slots].free.wait(held, [&] { return stop || w < emitted + slots; });
                if (stop) return;
                // The slot's buffer is taken over, so its memory is used again.
                buffer = std::move(slot[w % slots].buffer);
            }
            // Worked in a buffer of this thread's own: the slots lie side by side and
            // would share cache lines while the buffer grows.
            std::exception_ptr failure;
            try {
                work(w, buffer);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> held(lock);
                Slot& s = slot[w % slots];
                s.buffer = std::move(buffer);
                s.failure = failure;
                s.window = w;
            }
            window_done.notify_one();
        }
    };

    std::vector<std::jthread> workers;
    // Whatever ends the emitting (the last window, a failure in work or in emit), the
    // workers are stopped and joined before the slots go.
    struct StopWorkers {
        std::mutex& lock;
        bool& stop;
        std::vector<Slot>& slot;
        std::vector<std::jthread>& workers;
        ~StopWorkers() {
            {
                std::lock_guard<std::mutex> held(lock);
                stop = true;
            }
            for (Slot& s : slot) s.free.notify_all();
            workers.clear();
        }
    } stop_workers{lock, stop, slot, workers};
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(run);

    for (std::size_t w = 0; w < windows; ++w) {
        Slot& s = slot[w % slots];
        {
            std::unique_lock<std::mutex> held(lock);
            window_done.wait(held, [&] { return s.window == w; });
        }
        if (s.failure) std::rethrow_exception(s.failure);
        // The slot is not touched by a worker until it is marked free below.
        emit(w, s.buffer);
        {
            std::lock_guard<std::mutex> held(lock);
            s.window = SIZE_MAX;
            ++emitted;
        }
        s.free.notify_all();
    }
}

// format(begin, end, text) appends the text of items [begin, end) to text; emit(text)
// takes each window's text, in item order (it may take the string's contents over). A
// failure in format is raised again here, after the windows before it were emitted.
// The windows are formatted on several threads as by process_in_order.
template <class Format, class Emit>
void format_in_order(std::size_t count, std::size_t window, std::size_t max_threads,
                     const Format& format, const Emit& emit) {
    if (count == 0) return;
    process_in_order<std::string>((count + window - 1) / window, max_threads,
                                  [&](std::size_t w, std::string& text) {
                                      text.clear();
                                      const std::size_t begin = w * window;
                                      format(begin, std::min(count, begin + window), text);
                                  },
                                  [&](std::size_t, std::string& text) { emit(text); });
}
