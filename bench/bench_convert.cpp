// Conversion benchmark: reads a deck and writes its solver model as the program does
// (the no-window application object, convert(), out_msh()), and measures in the same
// run the I/O floor: reading the deck's bytes and writing as many bytes as the model
// files hold.
//
// bench_convert <deck.inp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "functions/errors.h"
#include "functions/textio.h"
#include "main.h"
#include "platform/memory.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::uintmax_t bytes_below(const fs::path& root) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

// Reads the file into one new buffer of its size.
std::uintmax_t read_whole_file(const fs::path& path) {
    std::string data(fs::file_size(path), '\0');
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    const std::size_t n = std::fread(data.data(), 1, data.size(), f.get());
    return n;
}

// Reads the file through the page cache in pieces of 4 MB into one buffer used again
// and again: the plain I/O floor, without the page faults of fresh memory.
std::uintmax_t read_file_in_pieces(const fs::path& path) {
    std::vector<char> piece(std::size_t{4} << 20);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) throw std::runtime_error("cannot open " + path.string());
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    std::uintmax_t total = 0;
    while (const std::size_t n = std::fread(piece.data(), 1, piece.size(), f.get())) total += n;
    return total;
}

// Writes the given number of bytes in chunks of a megabyte, as the writer's streams do.
double time_to_write(const fs::path& path, std::uintmax_t bytes) {
    const std::string chunk(1 << 20, 'x');
    const auto start = Clock::now();
    {
        TextWriter out(path.string());
        for (std::uintmax_t left = bytes; left > 0;) {
            const std::size_t n =
                left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
            out.write(std::string_view(chunk).substr(0, n));
            left -= n;
        }
        out.close();
    }
    const double took = seconds_since(start);
    fs::remove(path);
    return took;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_convert <deck.inp>\n");
        return 2;
    }
    const fs::path deck = fs::absolute(argv[1]);
    const fs::path start_dir = fs::current_path();
    const std::uintmax_t deck_bytes = fs::file_size(deck);

    fs::path out_dir;
    double convert_s = 0, write_s = 0;
    const auto total_start = Clock::now();
    {
        auto app =
            std::make_shared<Solvanto>(deck.string(), deck.parent_path().string(),
                                       fs::absolute(argv[0]).string(), NoGuiOption{true}, false);
        out_dir = app->out_dir;
        auto t = Clock::now();
        app->convert();
        if (app->log_file) app->log_file->close();
        convert_s = seconds_since(t);
        std::printf("peak after convert %.1f MB\n", peak_rss_mb());
        t = Clock::now();
        app->out_msh();
        write_s = seconds_since(t);
    }
    const double total_s = seconds_since(total_start);
    const double peak_mb = peak_rss_mb();
    fs::current_path(start_dir);

    const std::uintmax_t model_bytes = bytes_below(out_dir);
    // The floors: the deck's bytes read once, and as many bytes written as the model
    // has. The plain one reads in large pieces into one buffer; the fresh-buffer one
    // reads into one new buffer of the deck's size and so also pays the page faults of
    // new memory. Each is taken as the best of three.
    double plain_read_s = 1e9, fresh_read_s = 1e9, write_floor_s = 1e9;
    std::uintmax_t read_bytes = 0;
    for (int round = 0; round < 3; ++round) {
        auto t = Clock::now();
        read_bytes = read_file_in_pieces(deck);
        plain_read_s = std::min(plain_read_s, seconds_since(t));
        t = Clock::now();
        read_whole_file(deck);
        fresh_read_s = std::min(fresh_read_s, seconds_since(t));
        write_floor_s =
            std::min(write_floor_s, time_to_write(out_dir / "io_floor.tmp", model_bytes));
    }
    const double floor_s = plain_read_s + write_floor_s;
    const double fresh_floor_s = fresh_read_s + write_floor_s;

    const double mb = 1024.0 * 1024.0;
    std::printf("deck            %s\n", deck.string().c_str());
    std::printf("deck size       %.1f MB\n", deck_bytes / mb);
    std::printf("model size      %.1f MB (%s)\n", model_bytes / mb, out_dir.string().c_str());
    std::printf("convert()       %.3f s\n", convert_s);
    std::printf("out_msh()       %.3f s\n", write_s);
    std::printf("total           %.3f s (with construction and release)\n", total_s);
    std::printf("I/O floor       %.3f s (read %.1f MB in 4 MB pieces: %.3f s, write: %.3f s)\n",
                floor_s, read_bytes / mb, plain_read_s, write_floor_s);
    std::printf("fresh floor     %.3f s (read into one new buffer: %.3f s)\n", fresh_floor_s,
                fresh_read_s);
    std::printf("time / floor    %.2f (goal: 5; %.2f against the fresh-buffer floor)\n",
                total_s / floor_s, total_s / fresh_floor_s);
    std::printf("peak RSS        %.1f MB = %.2f x deck (goal: under 1.5)\n", peak_mb,
                peak_mb / (deck_bytes / mb));
    return 0;
}

int main(int argc, char** argv) {
    // As the program does at start-up.
    return_large_blocks_at_once();
    try {
        return run(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "bench_convert failed:\n%s",
                     failure_full_text(std::current_exception()).c_str());
        return 1;
    }
}
