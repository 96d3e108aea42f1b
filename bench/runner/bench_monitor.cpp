// How many solver output lines per second the job monitor window carries through: the
// same job as bench_runner, but with the real Tk widgets, every widget call handed to
// the window's thread and waited for. Needs a display (xvfb-run).
//
//   xvfb-run -a bench_monitor [lines=200000] [solver folder=<build>/standin]
//
// Prints the time of the job with and without the extra lines, the net rate, and the
// rate of bare hand-offs (an empty call from a worker, waited for).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "functions/textio.h"
#include "functions/textops.h"
#include "main.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The outcome box is not shown: the benchmark would wait for a user.
class SilentDialogs : public Dialogs {
public:
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
    void show_warning(const std::string&, const std::string&) override {}
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string&) override { return ""; }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One job in a new monitor window, from its automatic start to its outcome.
double timed_window_job(Solvanto& app, long lines) {
    setenv("STANDIN_LINES", std::to_string(lines).c_str(), 1);
    const auto start = Clock::now();
    app.open_monitor();
    const char* status = ".frame_mnt.status.text";
    app.tk_host->run_until([&] {
        return contains(app.tk_host->eval({status, "get", "1.0", "end-1c"}), kOutcomeSuccess);
    });
    const double seconds = seconds_since(start);
    app.tk_host->stop_handoffs();
    app.close_window();
    return seconds;
}

double handoffs_per_second(long count) {
    tk::Host host(true);
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    std::thread worker([&] {
        for (long i = 0; i < count; ++i) host.handoffs()->run([] {});
        done = true;
    });
    host.run_until([&] { return done.load(); });
    worker.join();
    return count / seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    const std::string standin = argc > 2 ? argv[2] : SOLVANTO_STANDIN_DIR;
    const fs::path work =
        fs::temp_directory_path() / ("solvanto_monitor_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string inp = (work / "beam.inp").string();
    write_text_file(inp, read_text_file(std::string(SOLVANTO_SOURCE_DIR) + "/examples/beam.inp"));
    set_dialogs(std::make_unique<SilentDialogs>());

    auto app = std::make_shared<Solvanto>(inp, work.string(), standin, NoGuiOption{true}, false);
    app->main();  // the model and the run control files, without the editor
    if (app->dflag) {
        std::fprintf(stderr, "the deck could not be converted\n");
        return 1;
    }
    app->close_window();
    app->nogui = std::monostate{};
    app->get_exe_command();
    const double base = timed_window_job(*app, 0);
    const double full = timed_window_job(*app, lines);
    const std::string log = read_file_bytes((work / "beam.cvg").string());
    long logged = 0;
    for (char c : log) logged += c == '\n';

    std::printf("\n== job monitor window, %ld extra solver lines\n", lines);
    std::printf("job without extra lines: %.3f s\n", base);
    std::printf("job with extra lines:    %.3f s (%ld lines in the convergence log)\n", full,
                logged);
    std::printf("window, net:             %.0f lines/s\n", lines / (full - base));
    std::printf("bare hand-offs:          %.0f per second\n", handoffs_per_second(100000));
    wait_for_jobs_left_behind();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
