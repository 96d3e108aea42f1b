// The process layer and the job runner, in-process: child processes with both pipes,
// termination, the search path, and whole jobs driven through recording widgets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "functions/make_std_sta.h"
#include "functions/textops.h"
#include "main.h"
#include "monitor_fake_widgets.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "platform/solver_tools.h"
#include "support.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeTextBox;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Reads until next() gives no more line, which needs every holder of the write end to have closed
// it, so a caller's writer must end first or this blocks. Lines keep their newline; a last line
// without one is returned as it stands.
std::vector<std::string> read_all_lines(int fd) {
    std::vector<std::string> lines;
    LineReader reader(fd);
    while (auto line = reader.next()) lines.push_back(*line);
    return lines;
}

// ---- the process layer ----

TEST(ProcessLayer, LineEndsOfEveryKindBecomeOneNewline) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // release() hands the write descriptor to the thread, which then has to close it itself: that
    // close is what ends the reading below.
    PipeEnd read_end(fds[0]), write_end(fds[1]);
    std::thread writer([fd = write_end.release()] {
        // A CR at the end of one write and its LF in the next still make one line end.
        for (const char* chunk : {"a\r", "\nb\rc\n", "d\r\r\ne", "f"}) {
            ASSERT_GT(::write(fd, chunk, std::strlen(chunk)), 0);
            // The pause lets the reader take each chunk on its own, so that the line end split
            // over two writes is likely to be met in two separate reads.
            std::this_thread::sleep_for(5ms);
        }
        ::close(fd);
    });
    const auto lines = read_all_lines(read_end.fd());
    writer.join();
    // In "d\r\r\ne" the first CR is a line end by itself and the CR LF after it a second one,
    // hence "d\n" and then an empty line. "e" and "f" come from two writes without a line end and
    // join into "ef".
    EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n", "\n", "ef"}));
}

// Covers a program that is missing and one that exists without execute permission. Both must
// surface as an exception from start(), not as a child that ends with some status.
TEST(ProcessLayer, ProgramThatCannotStartGivesThePlatformsReason) {
    TempDir dir;
    const fs::path not_executable = dir / "fistr1";
    write_file(not_executable, "plain text\n");
    struct Case {
        std::string program;
        const char* reason;
    };
    for (const Case& c : {Case{(dir / "missing").string(), "No such file or directory"},
                          Case{not_executable.string(), "Permission denied"}}) {
        try {
            ChildProcess::start({c.program});
            ADD_FAILURE() << c.program << " started";
        } catch (const ProcessStartError& e) {
            // The texts are the system's own for ENOENT and EACCES, without the program's name or
            // any prefix.
            EXPECT_STREQ(e.what(), c.reason);
        }
    }
}

// After -c and its script, the shell takes "sh" as $0, so "$@" holds just the last three items.
// printf repeats its format for each of them, which gives "a b|$HOME|*|", and the bare echo adds
// the newline.
TEST(ProcessLayer, ExitStatusArgumentsAndBothStreams) {
    // Arguments pass unchanged, one each: no shell splits or expands them.
    auto child =
        ChildProcess::start({"/bin/sh", "-c", "printf '%s|' \"$@\"; echo; echo oops >&2; exit 3",
                             "sh", "a b", "$HOME", "*"});
    StreamCollector errors(std::move(child->err()), true);
    const auto out = read_all_lines(child->out().fd());
    EXPECT_EQ(out, (std::vector<std::string>{"a b|$HOME|*|\n"}));
    EXPECT_EQ(errors.finish(), (std::vector<std::string>{"oops\n"}));
    EXPECT_EQ(child->wait(), 3);
    // The system hands out the status of an ended process once, so a repeated wait() has to answer
    // with the status it already has.
    EXPECT_EQ(child->wait(), 3);
}

// cat copies standard input until its end: with an empty one it finishes at once and prints
// nothing, while an inherited terminal would keep it waiting.
TEST(ProcessLayer, StandardInputIsEmptyAndSignalsStartUnblocked) {
    sigset_t saved;
    // With a null new set this only reads the mask. It is put back below, so that the blocked
    // signal does not carry over into later tests of the same process.
    pthread_sigmask(SIG_SETMASK, nullptr, &saved);
    block_interrupt();  // as the no-window mode's threads have it
    auto child = ChildProcess::start(
        {"/bin/sh", "-c",
         "cat; grep '^SigBlk' /proc/self/status; grep '^SigIgn' /proc/self/status"});
    StreamCollector errors(std::move(child->err()), false);
    const auto out = read_all_lines(child->out().fd());
    errors.finish();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(child->wait(), 0);
    // One line from each grep; a third line would mean that cat had found something to read.
    ASSERT_EQ(out.size(), 2u);
    // A signal mask is inherited through fork and exec, so the child shows all zeros only if the
    // start clears what block_interrupt() set in this thread.
    EXPECT_EQ(out[0], "SigBlk:\t0000000000000000\n");
    // SIGINT (bit 2) is not ignored either.
    EXPECT_EQ(out[1].find("SigIgn"), 0u);
}

// Each stream carries 168,890 bytes (20,000 lines of four characters plus one to five digits),
// while a Linux pipe holds 65,536 by default. Reading one stream to its end before the other would
// leave the child blocked on the full pipe and the reader waiting for the child.
TEST(ProcessLayer, BothPipesDrainedAtOnceNeverStall) {
    // Far more than a pipe holds on each stream, interleaved.
    auto child = ChildProcess::start(
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"});
    StreamCollector errors(std::move(child->err()), true);
    const auto out = read_all_lines(child->out().fd());
    // Called only after standard output has ended; the collector has to have been taking in the
    // error stream meanwhile.
    const auto err = errors.finish();
    EXPECT_EQ(child->wait(), 0);
    ASSERT_EQ(out.size(), 20000u);
    ASSERT_EQ(err.size(), 20000u);
    EXPECT_EQ(out.back(), "out19999\n");
    EXPECT_EQ(err.back(), "err19999\n");
}

// terminate() answers whether it ended a running process, and wait() then gives 1 instead of a
// number made from the signal. The job runner's rules depend on that 1: it is the exit status that
// reads as an abort.
TEST(ProcessLayer, TerminateGivesStatusOneAndNeverSignalsAnEndedProcess) {
    auto running = ChildProcess::start({"/bin/sleep", "30"});
    EXPECT_FALSE(running->finished());
    EXPECT_TRUE(running->terminate());
    EXPECT_EQ(running->wait(), 1);
    EXPECT_FALSE(running->terminate());  // waited for: its id may be someone else's now

    // Ended but not yet waited for: left alone, and its own status stands.
    auto ended = ChildProcess::start({"/bin/sh", "-c", "exit 0"});
    while (!ended->finished()) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(ended->terminate());
    EXPECT_EQ(ended->wait(), 0);

    // Killed by someone else: 128 + the signal.
    auto other = ChildProcess::start({"/bin/sleep", "30"});
    ::kill(other->pid(), SIGKILL);
    // SIGKILL is 9, so the expected status is 137, distinct from the 1 that the program's own
    // terminate() leaves.
    EXPECT_EQ(other->wait(), 128 + SIGKILL);
}

// ---- the job runner's pure parts ----

TEST(JobRunnerPaths, SearchPathPutsParaViewAndTheSolverFolderFirstAndKeepsTheRest) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Entries naming ParaView, in any letter case, come first in their own order, then the solver
    // folder, then the others in theirs. In the third case two such entries stand around /usr/bin
    // and both move ahead of /solver. An empty path gives the solver folder alone, without a
    // colon: an empty entry in PATH would mean the working folder.
    const Case cases[] = {
        {"/usr/bin:/opt/ParaView 5.12/bin", "/opt/ParaView 5.12/bin:/solver:/usr/bin"},
        {"/usr/local/bin:/usr/bin:/bin", "/solver:/usr/local/bin:/usr/bin:/bin"},
        {"/tools/PARAVIEW/bin:/usr/bin:/home/u/paraview-5.11/bin",
         "/tools/PARAVIEW/bin:/home/u/paraview-5.11/bin:/solver:/usr/bin"},
        {"", "/solver"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_path::for_job(c.path, "/solver"), c.expected) << c.path;
    }
}

// The launcher and the solver get the folder wherever they stand in the command, here first and
// fourth, while options and numbers stay as they are.
TEST(JobRunnerPaths, ToolItemsGetTheSolverFolderOnce) {
    using namespace solver_tools;
    std::vector<std::string> command{kMpiLauncher, "-np", "4", kSolver, "-t", "2"};
    join_solver_folder(command, "/opt/solver");
    const std::vector<std::string> expected{std::string("/opt/solver/") + kMpiLauncher, "-np", "4",
                                            std::string("/opt/solver/") + kSolver,      "-t",  "2"};
    EXPECT_EQ(command, expected);
    join_solver_folder(command, "/opt/solver");  // a second run changes nothing
    EXPECT_EQ(command, expected);
    EXPECT_EQ(cvg_path("/d/beam.inp"), "/d/beam.cvg");
    // Only the last ending is exchanged, so a name that contains .inp twice keeps the first one.
    EXPECT_EQ(cvg_path("/d/a.inp.inp"), "/d/a.inp.cvg");
}

// ---- whole jobs ----

class RecordingDialogs : public Dialogs {
public:
    struct Box {
        std::string kind, title, text;
    };
    // Keeps a reference, not a copy: the object itself is handed over to set_dialogs(), and the
    // test reads the boxes from its own vector. That vector must outlive the object.
    explicit RecordingDialogs(std::vector<Box>& boxes) : boxes_(boxes) {}
    void show_error(const std::string& t, const std::string& x) override {
        boxes_.push_back({"error", t, x});
    }
    void show_info(const std::string& t, const std::string& x) override {
        boxes_.push_back({"info", t, x});
    }
    void show_warning(const std::string& t, const std::string& x) override {
        boxes_.push_back({"warning", t, x});
    }
    // The questions are answered at once with the refusing choice, so a test cannot hang on a box
    // that waits for a user.
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string&) override { return ""; }

private:
    std::vector<Box>& boxes_;
};

// A job of a window-mode pass, with recording widgets and boxes, in a fresh folder.
// The pass object is made without Tk; the runner is then told that windows are on.
class JobRunner : public ::testing::Test {
protected:
    // PATH is saved first because a job changes it for the whole process. The widgets have to be
    // in place before any run_process(), and the working folder is set last because out_dir comes
    // from the new object.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        inp_ = (dir_ / "beam.inp").string();
        write_file(inp_, "*NODE\n1, 0, 0, 0\n");
        app_ = std::make_shared<Solvanto>(inp_, dir_.str(), SOLVANTO_STANDIN_DIR, NoGuiOption{true},
                                          false);
        app_->nogui = std::monostate{};
        app_->root = root_;
        app_->status = status_;
        app_->monitor = monitor_;
        app_->std_sta = std_sta_;
        app_->exebtn = exebtn_;
        app_->cancel = cancel_;
        // Starting from the state of a running job lets the tests see that the runner itself swaps
        // the two buttons back.
        exebtn_->state = "disabled";  // as the run button leaves them
        cancel_->state = "normal";
        fs::current_path(app_->out_dir);
        previous_dialogs_ = set_dialogs(std::make_unique<RecordingDialogs>(boxes_));
    }
    // The earlier dialogs return first, while boxes_ still exists for the recorder that refers to
    // it. Variables are removed and not set back to an older value, so set_env() suits only names
    // that are otherwise unset.
    void TearDown() override {
        set_dialogs(std::move(previous_dialogs_));
        setenv("PATH", saved_path_.c_str(), 1);
        for (const std::string& name : env_set_) unsetenv(name.c_str());
    }

    // A solver made of a shell script (the runner runs whatever `command` holds).
    void solver_script(const std::string& body) {
        // Passed to /bin/sh as an argument, so the script needs no execute permission. A later
        // call overwrites the file, which lets one test run several solvers in turn.
        const fs::path script = dir_ / "solver.sh";
        write_file(script, body);
        app_->command = {"/bin/sh", script.string()};
    }
    // A tool folder of scripts, for the partitioner.
    void tool_script(const std::string& name, const std::string& body) {
        const fs::path tools = dir_ / "tools";
        fs::create_directories(tools);
        const fs::path file = tools / name;
        write_file(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
        app_->exepath = tools.string();
    }
    void set_env(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        env_set_.push_back(name);
    }
    std::string cvg() const { return read_file(dir_ / "beam.cvg"); }
    bool has_cvg() const { return fs::exists(dir_ / "beam.cvg"); }

    // Declared before keep_: members are destroyed in reverse order, so keep_ ends while this
    // folder's object is still alive.
    TempDir dir_;
    KeepWorkingDir keep_;
    std::string inp_;
    std::shared_ptr<Solvanto> app_;
    // The buttons are text boxes too, since the tests look at nothing but their state.
    std::shared_ptr<FakeTextBox> root_ = std::make_shared<FakeTextBox>(),
                                 status_ = std::make_shared<FakeTextBox>(),
                                 monitor_ = std::make_shared<FakeTextBox>(),
                                 std_sta_ = std::make_shared<FakeTextBox>(),
                                 exebtn_ = std::make_shared<FakeTextBox>(),
                                 cancel_ = std::make_shared<FakeTextBox>();
    std::vector<RecordingDialogs::Box> boxes_;
    std::unique_ptr<Dialogs> previous_dialogs_;
    std::string saved_path_;
    std::vector<std::string> env_set_;
};

struct OutcomeCase {
    const char* name;
    const char* script;
    const char* outcome;
    const char* box;  // "" for none
};

class JobOutcomes : public JobRunner, public ::testing::WithParamInterface<OutcomeCase> {};

// Each case runs a whole job on the test's own thread, so all texts and boxes are complete when
// run_process() returns.
TEST_P(JobOutcomes, LastLineThenExitStatusDecide) {
    const OutcomeCase& c = GetParam();
    solver_script(c.script);
    app_->run_process();
    const std::string status = status_->snapshot();
    EXPECT_TRUE(contains(status, kRunSolverText));
    EXPECT_TRUE(contains(status, std::string(kConvertingText) + "\n"));
    // The outcome's length plus one for the newline cuts off exactly the end of the status text:
    // nothing may follow the outcome.
    EXPECT_EQ(status.substr(status.size() - std::strlen(c.outcome) - 1),
              std::string(c.outcome) + "\n");
    // An empty string starts with its terminating zero, so this is false for the cases without a
    // box.
    if (*c.box) {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, c.box);
        EXPECT_EQ(boxes_[0].title, kOutcomeTitle);
        EXPECT_EQ(boxes_[0].text, c.outcome);
    } else {
        EXPECT_TRUE(boxes_.empty());
    }
    EXPECT_EQ(exebtn_->state, "normal");
    EXPECT_EQ(cancel_->state, "disabled");
}

// The completion text as the last line wins even over exit status 1. Once any other line follows
// it, the status decides: 1 means aborted, without a box, while both 0 and 3 mean an error.
INSTANTIATE_TEST_SUITE_P(
    Rules, JobOutcomes,
    ::testing::Values(
        OutcomeCase{"CompletedLastEvenWithStatusOne",
                    "echo a\necho ' FrontISTR Completed !!'\nexit 1\n", kOutcomeSuccess, "info"},
        OutcomeCase{"CompletedEarlierStatusOne",
                    "echo ' FrontISTR Completed !!'\necho tail\nexit 1\n", kOutcomeAborted, ""},
        OutcomeCase{"CompletedEarlierStatusZero", "echo ' FrontISTR Completed !!'\necho tail\n",
                    kOutcomeError, "error"},
        OutcomeCase{"NoOutputOtherStatus", "exit 3\n", kOutcomeError, "error"}),
    [](const auto& info) { return std::string(info.param.name); });

// The script alternates between the streams, yet the expected order is o1, o2, e1, e2: the error
// lines are held back until standard output has ended. The earlier job's text shows that the tab
// is added to and not emptied.
TEST_F(JobRunner, StandardErrorFollowsStandardOutputInLogAndTab) {
    solver_script("echo e1 >&2\necho o1\necho e2 >&2\necho o2\n");
    monitor_->text = "left by an earlier job\n";
    app_->run_process();
    EXPECT_EQ(cvg(),
              "run command: /bin/sh " + (dir_ / "solver.sh").string() + "\no1\no2\ne1\ne2\n");
    EXPECT_EQ(monitor_->snapshot(), "left by an earlier job\no1\no2\ne1\ne2\n");
    EXPECT_EQ(app_->count, 2);  // standard-error lines are not counted
    // The table's heading went to the status-table tab and the status file.
    EXPECT_EQ(std_sta_->snapshot(), std::string(kStaHeader));
    EXPECT_EQ(read_file(sta_current_path()), std::string(kStaHeader));
}

TEST_F(JobRunner, SolverWritingOnlyToStandardError) {
    solver_script("echo only-err1 >&2\necho only-err2 >&2\n");
    app_->run_process();
    EXPECT_EQ(monitor_->snapshot(), "only-err1\nonly-err2\n");
    EXPECT_EQ(cvg(),
              "run command: /bin/sh " + (dir_ / "solver.sh").string() + "\nonly-err1\nonly-err2\n");
    // The last output line is empty: exit status 0 decides an error.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, kOutcomeError);
}

struct WindowCase {
    const char* left_over;  // what the tab held before the job
    int lines;
    int kept;  // lines in the tab afterwards
    const char* first;
    const char* last;
};

// One line goes from the top of the tab for each line a job prints beyond 1001. In the third case
// the tab would hold 2 + 1002 = 1004 lines; the single excess line costs one, old1, and 1003
// remain.
TEST_F(JobRunner, OutputTabKeeps1001LinesOfAJob) {
    const WindowCase cases[] = {
        {"", 1001, 1001, "line1\n", "line1001\n"},
        {"", 1002, 1001, "line2\n", "line1002\n"},
        // Lines left by an earlier job stay above and are the first to go.
        {"old1\nold2\n", 1002, 1003, "old2\nline1\n", "line1002\n"},
    };
    // All cases share one pass object, so the runner's line count must start afresh with each job:
    // carried over from the first, it would cost the second more than one line.
    for (const WindowCase& c : cases) {
        monitor_->text = c.left_over;
        solver_script("i=1; while [ $i -le " + std::to_string(c.lines) +
                      " ]; do echo line$i; i=$((i+1)); done\n");
        app_->run_process();
        const std::string text = monitor_->snapshot();
        EXPECT_EQ(monitor_->line_count() - 1, c.kept) << c.lines;  // the last line is empty
        EXPECT_EQ(text.substr(0, std::strlen(c.first)), c.first);
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.last)), c.last);
        // The log keeps every line.
        EXPECT_TRUE(contains(cvg(), "\nline1\n"));
        EXPECT_TRUE(contains(cvg(), std::string("\n") + c.last));
    }
}

TEST_F(JobRunner, SolverThatCannotStartEndsTheJobWithItsReason) {
    app_->command = {(dir_ / "no-such-solver").string(), "-t", "1"};
    app_->run_process();
    // The whole text is compared, so neither the converting text nor an outcome may follow the
    // reason.
    EXPECT_EQ(status_->snapshot(), std::string(kRunSolverText) + "No such file or directory\n");
    EXPECT_EQ(exebtn_->state, "normal");
    EXPECT_EQ(cancel_->state, "disabled");
    // A job whose solver never started must leave neither a log nor a status folder that could be
    // taken for results.
    EXPECT_FALSE(has_cvg());
    EXPECT_FALSE(fs::exists(fs::path(app_->out_dir) / "STA"));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(JobRunner, FailingPartitionerStopsTheSplitRun) {
    app_->partition = true;
    // A solver that could really start, so that the missing log below proves the runner stopped
    // before it.
    app_->command = {solver_tools::tool_path(app_->exepath, solver_tools::kSolver), "-t", "1"};
    // Reaches the partitioner through the environment that child processes inherit.
    set_env("STANDIN_PART_FAIL", "1");
    app_->run_process();
    EXPECT_EQ(status_->snapshot(), kPartitionFailedText);
    const std::string error_log = read_file(fs::path(app_->out_dir) / "error.log");
    EXPECT_TRUE(contains(error_log, "STANDIN_PART_FAIL")) << error_log;
    // Its error output was shown in the output tab as well.
    EXPECT_TRUE(contains(monitor_->snapshot(), "STANDIN_PART_FAIL"));
    EXPECT_FALSE(has_cvg());
    EXPECT_FALSE(fs::exists(fs::path(app_->out_dir) / "STA"));
    EXPECT_EQ(exebtn_->state, "normal");
    EXPECT_EQ(cancel_->state, "disabled");
}

TEST_F(JobRunner, FailingPartitionerEndsANoWindowJobWithStatusOne) {
    app_->nogui = true;
    app_->nogui_mode();
    app_->partition = true;
    set_env("STANDIN_PART_FAIL", "1");
    app_->run_process();
    // Without a window the failure has to reach the caller through this status.
    EXPECT_EQ(app_->job_exit_status, 1);
    EXPECT_TRUE(contains(read_file(fs::path(app_->out_dir) / "error.log"), "STANDIN_PART_FAIL"));
    EXPECT_FALSE(has_cvg());
}

TEST_F(JobRunner, PartitionerThatSucceedsLetsTheSolverRun) {
    tool_script(solver_tools::kPartitioner,
                "echo 'Info: Reading mesh file...' >&2\necho summary\nexit 0\n");
    app_->partition = true;
    // Set separately from the tool folder, which holds only the partitioner here.
    solver_script("echo ' FrontISTR Completed !!'\n");
    app_->run_process();
    const std::string status = status_->snapshot();
    // Position 0 means the status text begins with the two messages directly one after the other,
    // partitioning before solving.
    EXPECT_EQ(status.find(std::string(kPartitionDoneText) + kRunSolverText), 0u) << status;
    // Its standard error reaches the tab; its standard output is dropped.
    EXPECT_EQ(monitor_->snapshot(), "Info: Reading mesh file...\n FrontISTR Completed !!\n");
    // The job set the search path for itself and its children.
    EXPECT_EQ(std::string(std::getenv("PATH")),
              search_path::for_job(search_path::at_startup(), app_->exepath));
}

// The stand-in solver looks up a program of the system's folders through its search
// path, as an MPI build of the real one does: the job's search path must keep them.
TEST_F(JobRunner, StandInSolverThatNeedsTheSystemFoldersRunsToTheEnd) {
    app_->write_part_dat();
    // A mesh of a single element, a tetrahedron over the four nodes, which keeps the run short.
    write_file(fs::path(app_->out_dir) / "job.msh",
               "!NODE\n 1, 0.0, 0.0, 0.0\n 2, 1.0, 0.0, 0.0\n 3, 0.0, 1.0, 0.0\n"
               " 4, 0.0, 0.0, 1.0\n!ELEMENT, TYPE=341\n 1, 1, 2, 3, 4\n");
    write_file(fs::path(app_->out_dir) / "job.cnt", "!SOLUTION, TYPE=STATIC\n!STEP\n!END\n");
    app_->command = {solver_tools::tool_path(app_->exepath, solver_tools::kSolver), "-t", "1"};
    const std::string expected_path =
        search_path::for_job(search_path::at_startup(), app_->exepath);
    for (int job = 1; job <= 2; ++job) {
        SCOPED_TRACE(job);
        // Each job adds its own box, and the check below expects exactly one.
        boxes_.clear();
        app_->run_process();
        EXPECT_TRUE(contains(cvg(), "\n FrontISTR Completed !!\n")) << cvg();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, kOutcomeSuccess);
        // Built again from the start-up search path: a second job does not grow it.
        EXPECT_EQ(std::string(std::getenv("PATH")), expected_path);
    }
}

TEST_F(JobRunner, AbortTerminatesTheSolverAndReportsWithoutABox) {
    // exec turns the shell into sleep, so the process that is terminated is also the one holding
    // the output pipe. As a child of the shell, sleep would survive it and keep the pipe open for
    // up to 30 seconds, and the runner waiting.
    solver_script("echo started\nexec /bin/sleep 30\n");
    // May still be the solver of an earlier job, so the loop below waits for a different value and
    // not merely for any.
    const auto before = solver_process();
    std::thread worker([&] { app_->run_process(); });
    // A limit on the wait, so that a job that never starts fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Both are awaited: the new solver must be registered for kill_process() to find it, and its
    // line must have been read, which shows the job is under way.
    while ((solver_process() == before || !contains(monitor_->snapshot(), "started")) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    const auto solver = solver_process();
    ASSERT_NE(solver, before);
    app_->kill_process();
    app_->kill_process();  // twice: one termination, two texts
    worker.join();
    EXPECT_TRUE(solver->finished());
    const std::string status = status_->snapshot();
    const std::string sent = kTerminateSentText;
    EXPECT_NE(status.find(sent + sent), std::string::npos) << status;
    // The last output line is "started" and the terminated solver gives status 1, which together
    // lead to the aborted outcome.
    EXPECT_EQ(status.substr(status.size() - std::strlen(kOutcomeAborted) - 1),
              std::string(kOutcomeAborted) + "\n");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(JobRunner, AfterTheWindowClosesTheJobStillLogsButReportsNothing) {
    // The pause leaves time to raise the flag after the first line has been shown and before the
    // others are printed.
    solver_script("echo started\n/bin/sleep 0.3\necho more\necho ' FrontISTR Completed !!'\n");
    std::thread worker([&] { app_->run_process(); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!contains(monitor_->snapshot(), "started") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    app_->quit_flag = true;  // as going back to the editor does, without the abort
    worker.join();
    // Only what was shown before the flag was raised; the log checked next holds the later lines
    // as well.
    EXPECT_EQ(monitor_->snapshot(), "started\n");
    EXPECT_TRUE(contains(cvg(), "more\n FrontISTR Completed !!\n"));
    EXPECT_FALSE(contains(status_->snapshot(), kOutcomeSuccess));
    EXPECT_TRUE(boxes_.empty());
}

TEST(JobGateTest, ClosingWaitsForTheSectionInProgressAndStopsTheWorker) {
    // Shared with the worker, which holds its own reference because it is detached and outlives
    // this test.
    auto gate = std::make_shared<JobGate>();
    std::atomic<int> step{0};
    std::thread worker([gate, &step] {
        gate->pass([&] {
            step = 1;
            // Keeps the section open long enough for close() to be called in the middle of it.
            std::this_thread::sleep_for(100ms);
            step = 2;
        });
        gate->pass([&] { step = 3; });  // never runs: the gate is closed by now
    });
    while (step.load() == 0) std::this_thread::sleep_for(1ms);
    gate->close();
    // A close() that did not wait would return with step still at 1.
    EXPECT_EQ(step.load(), 2);  // the section in progress ran to its end
    // Gives the worker time to reach the second pass(), which would set step to 3 if the closed
    // gate let it through.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(step.load(), 2);
    gate->finish(0);
    // A status handed in after closing is not kept, so nobody can take it for the result of a
    // finished job.
    EXPECT_FALSE(gate->finished_status().has_value());
    worker.detach();  // parked for good; the test process ends it
}

}  // namespace
