// The real program in the no-window mode, from the deck to the frd file, with the
// stand-in solver tools as its solver folder and no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "functions/errors.h"
#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "functions/textops.h"
#include "main.h"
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
    "解析ジョブは正常に実行されました\n"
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

TEST_F(NoWindowRun, SolverErrorStillConvertsAndEndsWithOne) {
    const RunResult r = run({{"STANDIN_FAIL", "1"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out,
                         "結果を変換します...\n変換が完了しました\n解析中にエラーが発生しました\n"
                         "解析が終了しました．実行結果を確認してください．\n"))
        << r.out;
    EXPECT_TRUE(contains(cvg(), "###Fatal Error###"));
    EXPECT_FALSE(contains(cvg(), "FrontISTR Completed !!"));
    // Banner lines only: the table holds its heading.
    EXPECT_EQ(status_file(), std::string(kStaHeader));
}

TEST_F(NoWindowRun, SolverWritingOnlyToStandardError) {
    const RunResult r = run({{"STANDIN_STDERR_ONLY", "1"}});
    // No standard-output line holds the completion: the exit status 0 makes it an error.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "変換が完了しました\n解析中にエラーが発生しました\n")) << r.out;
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

// The example deck (supports at one end, a load on the tip nodes) with a second step: the
// second step block names the groups that hold what is in force in it, and the job runs
// both steps.
TEST_F(NoWindowRun, SecondStepKeepsTheConditionsOfTheFirstThatItLeavesAlone) {
    struct Case {
        const char* folder;
        const char* second_step;
        const char* groups;  // the group lines that end the second step block
        const char* loads;   // CLOAD.msh
    };
    const Case cases[] = {
        {"nothing", "*STEP\n*STATIC\n*END STEP\n", "\n BOUNDARY,1\n LOAD,1\n LOAD,99\n",
         "!CLOAD,GRPID=1\n TIP,3,-250.0\n"},
        {"added", "*STEP\n*STATIC\n0.5, 1.0\n*CLOAD\n3, 2, 100.0\n*END STEP\n",
         "\n BOUNDARY,1\n LOAD,2\n LOAD,99\n",
         "!CLOAD,GRPID=1\n TIP,3,-250.0\n!CLOAD,GRPID=2\n TIP,3,-250.0\n"
         "!CLOAD,GRPID=2\n 3,2,100.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = dir_ / c.folder;
        fs::create_directories(folder);
        testing_support::write_file(folder / "beam.inp",
                                    read_file(dir_ / "beam.inp") + c.second_step);
        const RunResult r = run_program((prog_ / "solvanto").string(), {"-nogui", "beam.inp"},
                                        folder.string(), environment());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kRunLines);

        const fs::path include = folder / "beam" / "include";
        const std::string steps = read_file(include / "STEP.msh");
        const std::size_t second = steps.find("!STEP", steps.find("!STEP") + 1);
        ASSERT_NE(second, std::string::npos) << steps;
        const std::string second_block = steps.substr(second, steps.find("###") - second);
        EXPECT_TRUE(second_block.ends_with(c.groups)) << second_block;
        EXPECT_EQ(read_file(include / "BC.msh"), "!BOUNDARY,GRPID=1,TOTAL\n FIXED,1,3,0.0\n");
        EXPECT_EQ(read_file(include / "CLOAD.msh"), c.loads);
        EXPECT_TRUE(fs::exists(folder / "beam" / "fstrRES" / "STEP2"));
        EXPECT_GT(fs::file_size(folder / "beam.frd"), 0u);
    }
}

TEST_F(NoWindowRun, DeckAndIncludedDeckWithAByteOrderMarkConvertAsWithout) {
    // The example deck with its node block moved into an included deck.
    const std::string deck = read_file(dir_ / "beam.inp");
    const std::size_t nodes_at = deck.find("*NODE");
    const std::size_t elements_at = deck.find("*ELEMENT");
    ASSERT_LT(nodes_at, elements_at);
    const std::string main_deck =
        deck.substr(0, nodes_at) + "*INCLUDE, INPUT=nodes.inp\n" + deck.substr(elements_at);
    const std::string nodes = deck.substr(nodes_at, elements_at - nodes_at);
    const std::string bom = "\xEF\xBB\xBF";
    for (const char* name : {"plain", "bom"}) {
        const std::string mark = std::string(name) == "bom" ? bom : "";
        fs::create_directories(dir_ / name);
        testing_support::write_file(dir_ / name / "model.inp", mark + main_deck);
        testing_support::write_file(dir_ / name / "nodes.inp", mark + nodes);
        const RunResult r = run_program((prog_ / "solvanto").string(), {"-nogui", "model.inp"},
                                        (dir_ / name).string(), environment());
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
    const fs::path plain = dir_ / "plain" / "model", marked = dir_ / "bom" / "model";
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(plain)) {
        const fs::path relative = fs::relative(entry.path(), plain);
        if (!entry.is_regular_file() || relative.begin()->string() == "STA") continue;
        std::string a = read_file(entry.path()), b = read_file(marked / relative);
        if (relative == "convert.log") {
            // Its header names the deck's folder and the time.
            a = a.substr(a.find("---- CONVERT LOG ----"));
            b = b.substr(b.find("---- CONVERT LOG ----"));
        }
        EXPECT_EQ(a, b) << relative;
        ++compared;
    }
    EXPECT_GT(compared, 5);
    EXPECT_FALSE(fs::exists(marked / "error.log"));
}

// Every way a no-window run ends without a window: the exit status, what standard
// error holds, and the logs that stay as they were.
TEST_F(NoWindowRun, FailuresAreShownOnStandardErrorAndEndWithStatusOne) {
    const std::string closing = std::string(kRunEndedConsoleText) + "\n";
    struct Case {
        const char* name;
        const char* deck;       // as given on the command line
        const char* deck_text;  // written as the deck; nullptr: the example deck
        std::function<void(const fs::path& folder)> prepare;
        std::map<std::string, std::string> env;
        int status;
        std::string box;        // a failed step's error-box text ("" for a job)
        bool names_error_log;   // standard error ends with the error log's path
        std::string out_tail;   // how standard output ends
        const char* error_log;  // a text of the error log; nullptr: none written
    };
    const auto nothing = [](const fs::path&) {};
    const std::string unexpected = kUnexpectedErrorText;
    const Case cases[] = {
        {"missing deck",
         "nodeck",
         "",
         nothing,
         {},
         1,
         unexpected,
         true,
         "",
         "cannot open the file"},
        {"folder as deck",
         "model.inp",
         "",
         [](const fs::path& folder) { fs::create_directories(folder / "model.inp"); },
         {},
         1,
         unexpected,
         true,
         "",
         "Is a directory"},
        {"unsupported element type",
         "cube.inp",
         "*NODE\n1, 0, 0, 0\n*ELEMENT, TYPE=S4R\n1, 1, 1, 1, 1\n",
         nothing,
         {},
         1,
         "[KeyWordError]要素タイプエラー\n行3:*ELEMENT, TYPE=S4R\n",
         true,
         "",
         "[KeyWordError]要素タイプエラー"},
        {"bad data line",
         "cube.inp",
         "*NODE\n1, 0, 0\n",
         nothing,
         {},
         1,
         unexpected,
         true,
         "",
         "a node line needs 4 fields"},
        {"displacement in a local system in a deck of two steps",
         "cube.inp",
         "*NODE, NSET=NALL\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
         "*ELEMENT, TYPE=C3D4, ELSET=EALL\n1, 1, 2, 3, 4\n*NSET, NSET=RIM\n2, 3\n"
         "*TRANSFORM, NSET=RIM, TYPE=C\n0, 0, 0, 0, 0, 1\n"
         "*STEP\n*STATIC\n*BOUNDARY\nRIM, 1, 1, 0.01\n*END STEP\n*STEP\n*STATIC\n",
         nothing,
         {},
         1,
         unexpected,
         true,
         "",
         "the boundary line \"RIM, 1, 1, 0.01\" of step 1 prescribes the displacement 0.01 in "
         "the local coordinate system of the node set \"RIM\""},
        {"solver error",
         "beam.inp",
         nullptr,
         nothing,
         {{"STANDIN_FAIL", "1"}},
         1,
         "",
         false,
         "変換が完了しました\n解析中にエラーが発生しました\n" + closing,
         nullptr},
        // The solver fails to start its MPI helpers (its search path holds no system
        // folder): it ends with status 1 and no output, as after an abort.
        {"solver that did not run",
         "beam.inp",
         nullptr,
         nothing,
         {{"PATH", "/no-such-folder"}},
         1,
         "",
         false,
         "変換が完了しました\n解析が中断，あるいは実行されませんでした\n" + closing,
         nullptr},
        {"result conversion failure",
         "beam.inp",
         nullptr,
         [](const fs::path& folder) { fs::create_directories(folder / "beam.frd"); },
         {},
         1,
         "",
         true,
         std::string(kConvertFailedText) + "\n解析ジョブは正常に実行されました\n" + closing,
         "beam.frd"},
        {"clean run", "beam.inp", nullptr, nothing, {}, 0, "", false, kRunLines, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "cases" / c.name;
        fs::create_directories(folder);
        if (!c.deck_text) {
            fs::copy_file(dir_ / "beam.inp", folder / c.deck);
        } else if (*c.deck_text) {
            testing_support::write_file(folder / c.deck, c.deck_text);
        }
        c.prepare(folder);
        const fs::path out_folder = folder / fs::path(c.deck).stem();
        const RunResult r = run_program((prog_ / "solvanto").string(), {"-nogui", c.deck},
                                        folder.string(), environment(c.env));
        EXPECT_EQ(r.status, c.status);
        std::string err = c.box;
        if (!err.empty() && err.back() != '\n') err += '\n';
        if (c.names_error_log) err += error_log_line(out_folder.string());
        EXPECT_EQ(r.err, err);
        EXPECT_GE(r.out.size(), c.out_tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.out_tail.size())),
                  c.out_tail)
            << r.out;
        const fs::path error_log = out_folder / "error.log";
        if (!c.error_log) {
            EXPECT_FALSE(fs::exists(error_log));
            continue;
        }
        EXPECT_TRUE(contains(read_file(error_log), c.error_log)) << read_file(error_log);
        if (!c.box.empty()) {
            // A failure while reading the deck: its conversion log ends with the box text.
            const std::string log = read_file(out_folder / "convert.log");
            EXPECT_TRUE(log.ends_with(c.box + "\n-- CONVERT LOG END --\n")) << log;
            EXPECT_TRUE(contains(read_file(error_log), "*** LAST CONVERTED LINE ***"));
        }
    }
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
