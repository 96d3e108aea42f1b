// The real program in the no-window mode, from the deck to the frd file, with the
// stand-in solver tools as its solver folder and no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "functions/textops.h"
#include "monitor/monitor.h"
#include "monitor_fake_widgets.h"
#include "platform/process.h"
#include "platform/solver_tools.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

const fs::path kSourceDir = SOLVANTO_SOURCE_DIR;
constexpr const char* kSolverFolderName = "FrontISTR-DEV250506";

// The printed lines of a run that reaches its end.
const std::string kRunLines =
    "正常に終了：.inpファイル読み込み\n"
    "正常に終了：FrontISTRモデル書き出し\n"
    "FrontISTRを実行します...\n"
    " 実行状況はrun.logまたは.staファイルで確認できます．\n"
    "結果を変換します...\n"
    "変換が完了しました\n"
    "解析が終了しました．実行結果を確認してください．\n";

// A copy of the program with its resource files and the stand-in tools as its default
// solver folder, and the example deck beside it.
class NoWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = SOLVANTO_BINARY;
        prog_ = dir_ / "prog";
        fs::create_directories(prog_);
        fs::copy_file(built, prog_ / "solvanto");
        for (const char* res : {"icon.ico", "file.png", "open_pvtu.py"}) {
            if (fs::exists(built.parent_path() / res))
                fs::copy_file(built.parent_path() / res, prog_ / res);
        }
        fs::copy(SOLVANTO_STANDIN_DIR, prog_ / kSolverFolderName, fs::copy_options::recursive);
        fs::copy_file(kSourceDir / "examples" / "beam.inp", dir_ / "beam.inp");
    }

    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) {
        extra["DISPLAY"] = "";  // no display: the no-window mode needs none
        for (const char* name : {"STANDIN_FAIL", "STANDIN_STDERR_ONLY", "STANDIN_HANG",
                                 "STANDIN_LINES", "STANDIN_PART_FAIL", "STANDIN_CONTACT"}) {
            extra.emplace(name, "");
        }
        return extra;
    }
    RunResult run(std::map<std::string, std::string> extra = {}) {
        return run_program((prog_ / "solvanto").string(), {"-nogui", "beam.inp"}, dir_.str(),
                           environment(std::move(extra)));
    }
    std::string solver_path() const {
        return (prog_ / kSolverFolderName / solver_tools::kSolver).string();
    }
    std::string cvg() const { return read_file(dir_ / "beam.cvg"); }
    // The one status file of the run.
    std::string status_file() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir_ / "beam" / "STA"))
            files.push_back(entry.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : read_file(files.front());
    }

    TempDir dir_;
    fs::path prog_;
};

TEST_F(NoWindowRun, CleanRunWritesLogStatusFileAndResults) {
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kRunLines);
    const std::string log = cvg();
    EXPECT_EQ(log.rfind("run command: " + solver_path() + " -t ", 0), 0u) << log;
    // Standard output first, its last line the completion; then standard error.
    EXPECT_TRUE(contains(log, "\n FrontISTR Completed !!\nStart visualize PSF 1 at timestep 1\n"));
    EXPECT_EQ(status_file(),
              read_file(kSourceDir / "tests" / "data" / "status" / "standin_clean.sta"));
    EXPECT_GT(fs::file_size(dir_ / "beam.frd"), 0u);
}

TEST_F(NoWindowRun, SolverErrorStillConvertsAndEndsWithZero) {
    const RunResult r = run({{"STANDIN_FAIL", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "結果を変換します...\n"));
    EXPECT_TRUE(contains(r.out, "解析が終了しました．実行結果を確認してください．\n"));
    EXPECT_TRUE(contains(cvg(), "###Fatal Error###"));
    EXPECT_FALSE(contains(cvg(), "FrontISTR Completed !!"));
    // Banner lines only: the table holds its heading.
    EXPECT_EQ(status_file(), std::string(kStaHeader));
}

TEST_F(NoWindowRun, SolverWritingOnlyToStandardError) {
    const RunResult r = run({{"STANDIN_STDERR_ONLY", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kRunLines);
    const std::string log = cvg();
    // The command line, then the error stream: everything the solver said.
    const std::size_t first_end = log.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(log.substr(first_end + 1, 5), " ####") << log;
    EXPECT_TRUE(contains(log, " FrontISTR Completed !!\n"));
    EXPECT_EQ(status_file(), std::string(kStaHeader));
}

TEST_F(NoWindowRun, MissingSolverEndsWithStatusOneAndItsReason) {
    fs::remove_all(prog_ / kSolverFolderName);
    const RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No such file or directory\n");
    EXPECT_EQ(r.out,
              "正常に終了：.inpファイル読み込み\n"
              "正常に終了：FrontISTRモデル書き出し\n"
              "FrontISTRを実行します...\n"
              " 実行状況はrun.logまたは.staファイルで確認できます．\n");
    EXPECT_FALSE(fs::exists(dir_ / "beam.cvg"));
    EXPECT_FALSE(fs::exists(dir_ / "beam" / "STA"));
}

TEST_F(NoWindowRun, ManyLinesAllReachTheLog) {
    const RunResult r = run({{"STANDIN_LINES", "1002"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = cvg();
    EXPECT_TRUE(contains(log, "\n stand-in output line 1\n stand-in output line 2\n"));
    EXPECT_TRUE(contains(log, "\n stand-in output line 1002\n"));
    EXPECT_TRUE(contains(log, "\n FrontISTR Completed !!\n"));
}

TEST_F(NoWindowRun, StressSolverFloodingItsOutputRunsToTheEnd) {
    // The stand-in prints as fast as it can; a stall would hang here (the suite's time
    // limit catches it). The rate is measured by bench/runner, not here.
    constexpr int kLines = 200000;
    const RunResult r = run({{"STANDIN_LINES", std::to_string(kLines)}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kRunLines);
    const std::string log = cvg();
    int numbered = 0;
    int expected_next = 1;
    for (std::string_view line : split_view(log, '\n')) {
        constexpr std::string_view kPrefix = " stand-in output line ";
        if (line.substr(0, kPrefix.size()) != kPrefix) continue;
        // Every line, in order.
        if (line.substr(kPrefix.size()) == std::to_string(expected_next)) ++expected_next;
        ++numbered;
    }
    EXPECT_EQ(numbered, kLines);
    EXPECT_EQ(expected_next, kLines + 1);
    EXPECT_TRUE(contains(log, "\n FrontISTR Completed !!\nStart visualize PSF 1 at timestep 1\n"));
}

// The ids of the running processes started from this program file.
std::vector<pid_t> processes_of(const std::string& program) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe == program) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

TEST_F(NoWindowRun, CtrlCTerminatesTheSolverAndEndsWithZero) {
    // Started through the process layer so that the test can signal it while it runs.
    KeepWorkingDir keep;
    fs::current_path(dir_.path());
    std::map<std::string, std::string> env = environment({{"STANDIN_HANG", "1"}});
    std::map<std::string, std::string> saved;
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name.c_str());
        saved[name] = old ? old : "";
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    auto program = ChildProcess::start({(prog_ / "solvanto").string(), "-nogui", "beam.inp"});
    for (const auto& [name, value] : saved) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    StreamCollector errors(std::move(program->err()), true);

    // Wait until the solver is running and its output reaches the log.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline &&
           (processes_of(solver_path()).empty() || !fs::exists(dir_ / "beam.cvg") ||
            !contains(cvg(), "sub_step= 2"))) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(processes_of(solver_path()).empty()) << "the solver never started";
    ASSERT_EQ(::kill(program->pid(), SIGINT), 0);

    std::string out;
    LineReader reader(program->out().fd());
    while (auto line = reader.next()) out += *line;
    EXPECT_EQ(program->wait(), 0);
    errors.finish();
    EXPECT_TRUE(contains(out, std::string(kInterruptText) + "\n")) << out;
    EXPECT_FALSE(contains(out, kRunEndedConsoleText));
    // The solver was terminated, not left behind.
    const auto gone_by = std::chrono::steady_clock::now() + 10s;
    while (!processes_of(solver_path()).empty() && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(processes_of(solver_path()).empty());
}

TEST_F(NoWindowRun, ConvergenceLogThatCannotBeWrittenEndsWithOneAndNoSolverLeft) {
    // A folder where the convergence log belongs: the job fails after the solver has
    // started; the run ends with status 1 and takes the (endless) solver with it.
    fs::create_directories(dir_ / "beam.cvg");
    RunResult r = run({{"STANDIN_HANG", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "beam.cvg")) << r.err;
    const auto gone_by = std::chrono::steady_clock::now() + 10s;
    while (!processes_of(solver_path()).empty() && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(processes_of(solver_path()).empty());
}

TEST_F(NoWindowRun, StatusFileEqualsTheTableOfTheSameLinesWithAWindow) {
    // A contact run, whose table has contact rows, marked steps and the copied end.
    const RunResult r = run({{"STANDIN_CONTACT", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string written = status_file();

    // The solver's standard output as the log holds it: after the command line, up to
    // its last line; the error stream follows and never reaches the table.
    const std::string log = cvg();
    const std::string last = " FrontISTR Completed !!\n";
    const std::size_t begin = log.find('\n') + 1;
    const std::size_t end = log.find(last);
    ASSERT_NE(end, std::string::npos) << log;
    const std::string solver_output = log.substr(begin, end + last.size() - begin);
    KeepWorkingDir keep;
    TempDir replay;
    fs::current_path(replay.path());
    testing_support::FakeTextBox box;
    sta_init(box);
    for (std::string_view line : split_lines_keep_ends(solver_output)) control_std_sta(line, box);

    EXPECT_TRUE(contains(written, "╚")) << written;
    EXPECT_EQ(written, read_file(replay.path() / sta_current_path()));
}

}  // namespace
