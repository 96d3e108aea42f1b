// Large texts made of many independent lines (node lines, result value lines) are
// formatted on several threads, window by window, and handed on in order, so the text
// is the same as one thread makes and only a round of windows is held at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <thread>
#include <vector>

// format(begin, end, text) appends the text of items [begin, end) to text; emit(text)
// takes each window's text, in item order. A failure in format is raised again here,
// after the windows before it were emitted.
template <class Format, class Emit>
void format_in_order(std::size_t count, std::size_t window, std::size_t max_threads,
                     const Format& format, const Emit& emit) {
    const std::size_t threads =
        count < 2 * window
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_threads);
    std::vector<std::string> texts(threads);
    std::vector<std::exception_ptr> failures(threads);
    for (std::size_t round = 0; round < count; round += window * threads) {
        auto format_window = [&](std::size_t t) {
            try {
                texts[t].clear();
                const std::size_t begin = std::min(count, round + t * window);
                format(begin, std::min(count, begin + window), texts[t]);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> workers;
            for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(format_window, t);
            format_window(0);
        }  // the workers are joined here
        for (std::size_t t = 0; t < threads; ++t) {
            if (failures[t]) std::rethrow_exception(failures[t]);
            if (!texts[t].empty()) emit(texts[t]);
        }
    }
}
