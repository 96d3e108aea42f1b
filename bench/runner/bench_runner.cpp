// How many solver output lines per second the job runner carries through: each line
// to the output tab (the no-window substitute), the status table and the convergence
// log, flushed one by one. The stand-in solver prints N extra lines as fast as it can.
//
//   bench_runner [lines=200000] [solver folder=<build>/standin]
//
// Prints the runner's time for the job with and without the extra lines, the net rate,
// and for comparison the stand-in alone with its output drained by a bare reader.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "functions/textio.h"
#include "main.h"
#include "platform/process.h"
#include "platform/solver_tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double timed_job(Solvanto& app, long lines) {
    setenv("STANDIN_LINES", std::to_string(lines).c_str(), 1);
    app.nogui_mode();
    const auto start = Clock::now();
    app.run_process();
    return seconds_since(start);
}

double timed_bare_solver(const std::string& solver, long lines) {
    setenv("STANDIN_LINES", std::to_string(lines).c_str(), 1);
    const auto start = Clock::now();
    auto child = ChildProcess::start({solver, "-t", "1"});
    StreamCollector errors(std::move(child->err()), false);
    drain_stream(child->out().fd());
    errors.finish();
    child->wait();
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    const std::string standin = argc > 2 ? argv[2] : SOLVANTO_STANDIN_DIR;
    const fs::path work =
        fs::temp_directory_path() / ("solvanto_runner_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string inp = (work / "beam.inp").string();
    write_text_file(inp, read_text_file(std::string(SOLVANTO_SOURCE_DIR) + "/examples/beam.inp"));

    auto app = std::make_shared<Solvanto>(inp, work.string(), standin, NoGuiOption{true}, false);
    app->main();  // the model and the run control files; the output folder is now the working
                  // folder
    if (app->dflag) {
        std::fprintf(stderr, "the deck could not be converted\n");
        return 1;
    }
    const double base = timed_job(*app, 0);
    const double full = timed_job(*app, lines);
    const std::string log = read_file_bytes((work / "beam.cvg").string());
    long logged = 0;
    for (char c : log) logged += c == '\n';
    const double bare =
        timed_bare_solver(solver_tools::tool_path(app->exepath, solver_tools::kSolver), lines);

    std::printf("\n== job runner, %ld extra solver lines\n", lines);
    std::printf("job without extra lines: %.3f s\n", base);
    std::printf("job with extra lines:    %.3f s (%ld lines in the convergence log)\n", full,
                logged);
    std::printf("runner, net:             %.0f lines/s\n", lines / (full - base));
    std::printf("stand-in alone, drained: %.3f s (%.0f lines/s)\n", bare, lines / bare);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
