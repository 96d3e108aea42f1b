// The job-monitor window with the real Tk widgets and the stand-in solver tools: the
// hand-off of the worker's widget calls, the outcomes of a job on screen, going back to
// the editor, closing, and the two outside programs. Needs a display (xvfb-run).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "functions/textops.h"
#include "main.h"
#include "platform/launcher.h"
#include "platform/process.h"
#include "support.h"
#include "tk/dialogs.h"
#include "tk/host.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const fs::path kSourceDir = SOLVANTO_SOURCE_DIR;

// The widgets of the monitor window by their path names.
constexpr const char* kStatusBox = ".frame_mnt.status.text";
constexpr const char* kTableBox = ".frame_mnt.notebook.tab1.std_sta.text";
constexpr const char* kOutputBox = ".frame_mnt.notebook.tab2.monitor.text";
constexpr const char* kRunButton = ".frame_btn.exebtn";
constexpr const char* kAbortButton = ".frame_btn.cancel";
constexpr const char* kBackButton = ".frame_btn.backbtn";
constexpr const char* kQuitButton = ".frame_btn.quitbtn";
constexpr const char* kOpenModelButton = ".frame_btn.openbtn";
constexpr const char* kResultsButton = ".frame_btn.resbtn";

// Message boxes recorded instead of shown; the job's worker asks for them.
class RecordingDialogs : public Dialogs {
public:
    struct Box {
        std::string kind, title, text;
    };
    void show_error(const std::string& t, const std::string& x) override { add("error", t, x); }
    void show_info(const std::string& t, const std::string& x) override { add("info", t, x); }
    void show_warning(const std::string& t, const std::string& x) override { add("warning", t, x); }
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string&) override { return ""; }
    std::vector<Box> boxes() {
        std::lock_guard held(lock_);
        return boxes_;
    }

private:
    void add(const char* kind, const std::string& t, const std::string& x) {
        std::lock_guard held(lock_);
        boxes_.push_back({kind, t, x});
    }
    std::mutex lock_;
    std::vector<Box> boxes_;
};

// The passes of a window-mode run of the example deck, with the stand-in tools as the
// solver folder, the boxes recorded, and the environment restored afterwards.
class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::window_tests_possible()) return;
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        for (const char* name : {"STANDIN_FAIL", "STANDIN_STDERR_ONLY", "STANDIN_HANG",
                                 "STANDIN_LINES", "STANDIN_PART_FAIL", "STANDIN_CONTACT"}) {
            unsetenv(name);
        }
        fs::copy_file(kSourceDir / "examples" / "beam.inp", dir_ / "beam.inp");
        auto recording = std::make_unique<RecordingDialogs>();
        dialogs_ = recording.get();
        previous_dialogs_ = set_dialogs(std::move(recording));
    }
    void TearDown() override {
        for (const auto& app : apps_) {
            if (app->tk_host) {
                app->tk_host->stop_handoffs();
                app->close_window();
            }
        }
        wait_for_jobs_left_behind();
        if (previous_dialogs_) set_dialogs(std::move(previous_dialogs_));
        setenv("PATH", saved_path_.c_str(), 1);
        for (const std::string& name : env_set_) unsetenv(name.c_str());
    }

    void set_env(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        env_set_.push_back(name);
    }

    // A pass up to the end of its editor step, the run button pressed by a timer; the
    // editor window is then closed, as the entry does.
    std::shared_ptr<Solvanto> pass(bool back_to_editor,
                                   const std::function<void(Solvanto&)>& in_editor = {}) {
        auto app = std::make_shared<Solvanto>(inp(), dir_.str(), solver_dir_, NoGuiOption{},
                                              back_to_editor);
        apps_.push_back(app);
        app->tk_host->create_command("::test::in_editor", [&, raw = app.get()](const auto&) {
            if (in_editor) in_editor(*raw);
            return std::string();
        });
        app->tk_host->eval({"after", "50", "::test::in_editor; .frame_cvtbtn.cvtbtn invoke"});
        app->main();
        EXPECT_FALSE(app->dflag);
        app->close_window();
        // The settings tab builds the command line from the run settings as they change.
        app->get_exe_command();
        app->partition = app->part_select.get();
        return app;
    }
    // The monitor of a pass, open, its job started by itself; the test pumps its loop.
    std::shared_ptr<Solvanto> monitor(bool split = false) {
        std::shared_ptr<Solvanto> app = pass(false, [&](Solvanto& a) { a.part_select.set(split); });
        app->open_monitor();
        return app;
    }

    static std::string text(Solvanto& app, const char* box) {
        return app.tk_host->eval({box, "get", "1.0", "end-1c"});
    }
    static std::string state(Solvanto& app, const char* button) {
        return app.tk_host->eval({button, "cget", "-state"});
    }
    // Pumps the window's events until the status box holds `expected` and the job has
    // put the run button back.
    static bool pump_until_status(Solvanto& app, const std::string& expected,
                                  std::chrono::milliseconds timeout = 60s) {
        return app.tk_host->pump_until(
            [&] {
                return contains(text(app, kStatusBox), expected) &&
                       state(app, kRunButton) == "normal" && state(app, kAbortButton) == "disabled";
            },
            timeout);
    }
    // Schedules, inside the window's event loop, a press of `button` once the output
    // tab shows a line containing `seen`.
    static void press_when_output_shows(Solvanto& app, const std::string& seen,
                                        const char* button) {
        app.tk_host->create_command("::test::poll", [&app, seen, button](const auto&) {
            if (contains(text(app, kOutputBox), seen)) {
                app.tk_host->eval({button, "invoke"});
            } else {
                app.tk_host->eval({"after", "10", "::test::poll"});
            }
            return std::string();
        });
        app.tk_host->eval({"after", "10", "::test::poll"});
    }

    std::string inp() const { return (dir_ / "beam.inp").string(); }
    fs::path out_dir() const { return dir_ / "beam"; }
    std::vector<RecordingDialogs::Box> boxes() const { return dialogs_->boxes(); }

    TempDir dir_;
    KeepWorkingDir keep_;
    RecordingDialogs* dialogs_ = nullptr;
    std::unique_ptr<Dialogs> previous_dialogs_;
    std::vector<std::shared_ptr<Solvanto>> apps_;
    std::string solver_dir_ = SOLVANTO_STANDIN_DIR;
    std::string saved_path_;
    std::vector<std::string> env_set_;
};

// An frd file written to its end: its last block closes with " -3".
bool ends_with_end_block(const std::string& frd) {
    constexpr std::string_view kEnd = "\n -3\n";
    return frd.size() >= kEnd.size() &&
           frd.compare(frd.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

bool process_running(pid_t pid) {
    // A process that has ended but was not reaped yet counts as gone.
    const fs::path stat = fs::path("/proc") / std::to_string(pid) / "stat";
    if (!fs::exists(stat)) return false;
    const std::string text = read_file(stat);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 2, 1, "Z") != 0;
}

bool wait_gone(pid_t pid, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// ---- the hand-off ----

TEST(MainThreadHandOff, WorkerCallsRunOnTheWindowThreadInOrderUntilStopped) {
    REQUIRE_DISPLAY();
    tk::Host host(true);
    const std::thread::id window_thread = std::this_thread::get_id();
    std::vector<int> ran;
    std::vector<bool> results;
    bool thrown = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            results.push_back(host.handoffs()->run([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), window_thread);
                ran.push_back(i);
            }));
        }
        try {
            host.handoffs()->run([] { throw std::runtime_error("from the window thread"); });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        finished = true;
    });
    EXPECT_TRUE(host.pump_until([&] { return finished.load(); }, 30s));
    worker.join();
    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_EQ(results, std::vector<bool>(200, true));
    EXPECT_TRUE(thrown);

    // A worker waiting while nothing serves the loop is woken when it stops; later
    // hand-offs are dropped at once, and the dropped work never runs.
    bool late_ran = false;
    std::atomic<int> answers{0};
    bool first = true, second = true;
    std::thread waiting([&] {
        first = host.handoffs()->run([&] { late_ran = true; });
        ++answers;
        second = host.handoffs()->run([&] { late_ran = true; });
        ++answers;
    });
    std::this_thread::sleep_for(50ms);  // the hand-off is queued; nobody serves it
    host.stop_handoffs();
    waiting.join();
    EXPECT_EQ(answers.load(), 2);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    host.pump_until([] { return false; }, 50ms);
    EXPECT_FALSE(late_ran);
}

TEST(MainThreadHandOff, BoxAskedByAWorkerIsShownOverTheWindowAndWaitedFor) {
    REQUIRE_DISPLAY();
    EDITOR editor("", "solver", true);
    tk::Host& host = *editor.tk_host;
    testing_support::define_box_presser(host);
    host.eval({"after", "20", "press_when_shown .__tk__messagebox.yes"});
    std::atomic<bool> finished{false};
    bool answer = false;
    std::thread worker([&] {
        answer = dialogs().ask_yes_no("解析結果", "日本語の {本文}");
        finished = true;
    });
    EXPECT_TRUE(host.pump_until([&] { return finished.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(answer);
    // Once the loop has stopped, a worker's box no longer waits for the window.
    host.stop_handoffs();
    std::thread late([&] { dialogs().show_info("解析結果", "console"); });
    late.join();
    editor.close_window();
}

// ---- jobs in the window ----

TEST_F(MonitorWindow, CleanRunShowsTheTableTheOutcomeAndTheBoxThenIdleButtons) {
    REQUIRE_DISPLAY();
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    // The window as it opens: its texts and the button row as the user reads it.
    EXPECT_EQ(a.tk_host->eval({"wm", "title", "."}), "ジョブモニタ");
    EXPECT_EQ(text(a, kStatusBox), "モデルは正常に変換されました\n");
    EXPECT_EQ(a.tk_host->eval({"pack", "slaves", ".frame_btn"}),
              ".frame_btn.exebtn .frame_btn.cancel .frame_btn.resbtn .frame_btn.quitbtn "
              ".frame_btn.backbtn .frame_btn.openbtn");
    EXPECT_EQ(state(a, kAbortButton), "disabled");
    for (const char* colour : {"red", "blue", "limegreen"}) {
        EXPECT_EQ(a.tk_host->eval({kTableBox, "tag", "cget", colour, "-foreground"}), colour);
    }

    ASSERT_TRUE(pump_until_status(a, kOutcomeSuccess)) << text(a, kStatusBox);
    EXPECT_EQ(text(a, kStatusBox),
              "モデルは正常に変換されました\nFrontISTRを実行します...\n結果を変換します...\n"
              "変換が完了しました\n解析ジョブは正常に実行されました\n");
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "info");
    EXPECT_EQ(shown[0].title, "解析結果");
    EXPECT_EQ(shown[0].text, kOutcomeSuccess);
    EXPECT_EQ(state(a, kRunButton), "normal");
    EXPECT_EQ(state(a, kAbortButton), "disabled");

    // The table: the heading, a step row per substep, the footer after the end marker.
    const std::string table = text(a, kTableBox);
    EXPECT_NE(table.find("╟"), std::string::npos) << table;
    EXPECT_TRUE(contains(table, "FrontISTR Completed !!")) << table;
    const std::string output = text(a, kOutputBox);
    EXPECT_TRUE(contains(output, " sub_step= 1,")) << output;
    EXPECT_TRUE(contains(output, "Start visualize PSF 1 at timestep 1\n"));
    const std::string log = read_file(dir_ / "beam.cvg");
    EXPECT_EQ(log.rfind("run command: ", 0), 0u);
    EXPECT_TRUE(contains(log, "\n FrontISTR Completed !!\n"));
    const std::string frd = read_file(dir_ / "beam.frd");
    EXPECT_GT(frd.size(), 100u);
    EXPECT_TRUE(ends_with_end_block(frd));
}

// The table's rows, of every kind (contact iterations too), fit the table box of the
// window at its opening size: each is one line on screen, else the box-drawn columns
// fall apart.
TEST_F(MonitorWindow, EveryRowOfTheStatusTableIsOneLineOnScreen) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_CONTACT", "1");
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    ASSERT_TRUE(pump_until_status(a, kOutcomeSuccess)) << text(a, kStatusBox);
    a.tk_host->eval({"update"});
    EXPECT_EQ(a.tk_host->eval({"winfo", "geometry", "."}), "600x450+100+100");
    const std::string table = text(a, kTableBox);
    EXPECT_EQ(a.tk_host->eval({kTableBox, "count", "-displaylines", "1.0", "end"}),
              a.tk_host->eval({kTableBox, "count", "-lines", "1.0", "end"}))
        << table;
}

TEST_F(MonitorWindow, AbortPressedTwiceTerminatesOnceAndReportsWithoutABox) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_HANG", "1");
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    // The live residual row is coloured by its value while the solver runs.
    ASSERT_TRUE(a.tk_host->pump_until(
        [&] {
            return !a.tk_host->eval({kTableBox, "tag", "ranges", "limegreen"}).empty();
        },
        30s));
    const std::string ranges = a.tk_host->eval({kTableBox, "tag", "ranges", "limegreen"});
    std::vector<std::string_view> range = split_space(ranges);
    ASSERT_EQ(range.size(), 2u);
    const std::string coloured =
        a.tk_host->eval({kTableBox, "get", std::string(range[0]), std::string(range[1])});
    EXPECT_EQ(coloured.rfind("R: ", 0), 0u) << coloured;
    EXPECT_TRUE(contains(coloured, "e-05")) << coloured;
    EXPECT_EQ(state(a, kRunButton), "disabled");
    EXPECT_EQ(state(a, kAbortButton), "normal");

    std::shared_ptr<ChildProcess> solver = solver_process();
    ASSERT_TRUE(solver);
    a.tk_host->eval({kAbortButton, "invoke"});
    a.tk_host->eval({kAbortButton, "invoke"});
    ASSERT_TRUE(pump_until_status(a, kOutcomeAborted)) << text(a, kStatusBox);
    const std::string status = text(a, kStatusBox);
    EXPECT_TRUE(contains(status, "terminate command sent...\nterminate command sent...\n"));
    EXPECT_EQ(status.substr(status.size() - std::string(kOutcomeAborted).size() - 1),
              std::string(kOutcomeAborted) + "\n");
    EXPECT_TRUE(boxes().empty());
    // The solver ended by the first press and was waited for: never signalled again.
    EXPECT_FALSE(solver->terminate());
    EXPECT_EQ(state(a, kRunButton), "normal");
    EXPECT_EQ(state(a, kAbortButton), "disabled");
}

TEST_F(MonitorWindow, SolverErrorShowsTheErrorBox) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_FAIL", "1");
    std::shared_ptr<Solvanto> app = monitor();
    ASSERT_TRUE(pump_until_status(*app, kOutcomeError)) << text(*app, kStatusBox);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].text, kOutcomeError);
    EXPECT_TRUE(contains(text(*app, kOutputBox), "###Fatal Error###"));
}

TEST_F(MonitorWindow, FailingPartitionerStopsTheSplitRunWithItsErrorInTheLog) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_PART_FAIL", "1");
    std::shared_ptr<Solvanto> app = monitor(true);
    Solvanto& a = *app;
    ASSERT_TRUE(a.partition);
    ASSERT_TRUE(pump_until_status(a, kPartitionFailedText)) << text(a, kStatusBox);
    EXPECT_FALSE(contains(text(a, kStatusBox), kRunSolverText));
    EXPECT_EQ(state(a, kAbortButton), "disabled");
    EXPECT_TRUE(contains(text(a, kOutputBox), "STANDIN_PART_FAIL"));
    EXPECT_TRUE(contains(read_file(out_dir() / "error.log"), "STANDIN_PART_FAIL"));
    EXPECT_FALSE(fs::exists(dir_ / "beam.cvg"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MonitorWindow, ModelAndResultsButtonsStartTheProgramsFoundOnTheSearchPath) {
    REQUIRE_DISPLAY();
    // Stand-ins that record their arguments, in the solver folder: every job's search
    // path holds it, ahead of the system's folders.
    const fs::path tools = dir_ / "solver";
    fs::copy(SOLVANTO_STANDIN_DIR, tools, fs::copy_options::recursive);
    solver_dir_ = tools.string();
    for (const char* name : {launcher::kFileManager, launcher::kParaView}) {
        // Shell built-ins only: the search path need not hold the system's folders.
        write_file(tools / name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                     (dir_ / name).string() + "\"\n");
        fs::permissions(tools / name, fs::perms::owner_all);
    }
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    ASSERT_TRUE(pump_until_status(a, kOutcomeSuccess));
    a.tk_host->eval({kOpenModelButton, "invoke"});
    a.tk_host->eval({kResultsButton, "invoke"});
    EXPECT_TRUE(contains(text(a, kStatusBox), "Paraviewを起動します...\n"));
    launcher::join_launch_threads();
    // The one argument, once the stand-in has written its line.
    const auto recorded = [&](const char* name) {
        const fs::path file = dir_ / name;
        std::string line;
        for (int i = 0; i < 2000; ++i) {
            if (fs::exists(file) && !(line = read_file(file)).empty() && line.back() == '\n') break;
            std::this_thread::sleep_for(5ms);
        }
        return line;
    };
    EXPECT_EQ(recorded(launcher::kFileManager), out_dir().string() + "\n");
    const std::string script = (fs::path(SOLVANTO_BINARY).parent_path() / "open_pvtu.py").string();
    EXPECT_EQ(a.pvscript_path, fs::weakly_canonical(script).string());
    EXPECT_EQ(recorded(launcher::kParaView), "--script=" + a.pvscript_path + "\n");
}

// Back to the editor during a run, in the dark appearance: the solver is terminated,
// no box, the next pass reads the deck again without rewriting the model, its editor
// is light with the default settings, and its monitor starts a new job by itself.
TEST_F(MonitorWindow, BackToTheEditorDuringARunStartsAPassThatRunsANewJob) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_HANG", "1");
    std::shared_ptr<Solvanto> first = pass(false, [](Solvanto& a) {
        a.select_theme = "black";
        a.pnum_var.set("2");
    });
    // An include file saved in the editor (written by the model writer, then edited).
    fs::path edited;
    for (const auto& entry : fs::directory_iterator(out_dir() / "include")) {
        edited = entry.path();
        break;
    }
    ASSERT_FALSE(edited.empty());
    const std::string edit = read_file(edited) + "** saved in the editor\n";
    write_file(edited, edit);

    first->on_monitor_open = [&] {
        Solvanto& a = *first;
        // The dark appearance carried from the editor: black boxes, white text.
        for (const char* box : {kStatusBox, kTableBox, kOutputBox}) {
            EXPECT_EQ(a.tk_host->eval({box, "cget", "-background"}), "black");
            EXPECT_EQ(a.tk_host->eval({box, "cget", "-foreground"}), "white");
            EXPECT_EQ(a.tk_host->eval({box, "cget", "-insertbackground"}), "white");
        }
        EXPECT_EQ(a.tk_host->eval({"ttk::style", "theme", "use"}), "black");
        press_when_output_shows(a, "sub_step= 2,", kBackButton);
    };
    first->run_exe();
    EXPECT_TRUE(first->back_to_editor);
    std::shared_ptr<ChildProcess> solver = solver_process();
    ASSERT_TRUE(solver);
    EXPECT_TRUE(wait_gone(solver->pid()));
    first->close_window();
    std::weak_ptr<Solvanto> first_alive = first;
    apps_.clear();
    first.reset();

    unsetenv("STANDIN_HANG");
    std::string theme_in_editor, threads_in_editor;
    std::shared_ptr<Solvanto> second = pass(true, [&](Solvanto& a) {
        theme_in_editor = a.tk_host->eval({"ttk::style", "theme", "use"});
        threads_in_editor = a.pnum_var.get();
    });
    // The earlier job has ended (the pass waited for it) and was never reported.
    EXPECT_TRUE(first_alive.expired());
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(theme_in_editor, "alt");
    EXPECT_EQ(threads_in_editor, "4");
    EXPECT_EQ(read_file(edited), edit);

    second->on_monitor_open = [&] {
        Solvanto& a = *second;
        EXPECT_EQ(a.tk_host->eval({kStatusBox, "cget", "-background"}), "white");
        a.tk_host->create_command("::test::poll_done", [&a](const auto&) {
            if (contains(text(a, kStatusBox), kOutcomeSuccess)) {
                a.tk_host->eval({kBackButton, "invoke"});
            } else {
                a.tk_host->eval({"after", "10", "::test::poll_done"});
            }
            return std::string();
        });
        a.tk_host->eval({"after", "10", "::test::poll_done"});
    };
    second->run_exe();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kOutcomeSuccess);
    EXPECT_TRUE(contains(read_file(dir_ / "beam.cvg"), "\n FrontISTR Completed !!\n"));
    EXPECT_EQ(read_file(edited), edit);
}

TEST_F(MonitorWindow, CloseDuringARunTerminatesTheSolverAndEndsWithZero) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_HANG", "1");
    std::shared_ptr<Solvanto> app = pass(false);
    app->on_monitor_open = [&] { press_when_output_shows(*app, "sub_step= 2,", kQuitButton); };
    int status = -1;
    try {
        app->run_exe();
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 0);
    std::shared_ptr<ChildProcess> solver = solver_process();
    ASSERT_TRUE(solver);
    EXPECT_TRUE(wait_gone(solver->pid()));
    EXPECT_TRUE(app->quit_flag.load());
    // The worker stops before the conversion once the window is closed: no frd file, or
    // a whole one.
    const fs::path frd = dir_ / "beam.frd";
    if (fs::exists(frd)) {
        EXPECT_TRUE(ends_with_end_block(read_file(frd)));
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MonitorWindow, CloseBoxBehavesAsTheCloseButton) {
    REQUIRE_DISPLAY();
    std::shared_ptr<Solvanto> app = monitor();
    ASSERT_TRUE(pump_until_status(*app, kOutcomeSuccess));
    EXPECT_EQ(app->tk_host->eval({"wm", "protocol", ".", "WM_DELETE_WINDOW"}),
              app->tk_host->eval({kQuitButton, "cget", "-command"}));
    EXPECT_THROW(app->tk_host->eval({kQuitButton, "invoke"}), ProgramExit);
    EXPECT_TRUE(contains(text(*app, kStatusBox), "terminate command sent...\n"));
}

// 20,000 lines through the real widgets; the output tab keeps the last 1001 of them.
TEST_F(MonitorWindow, ManyLinesReachTheLogAndTheTabKeepsTheLastOnes) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_LINES", "20000");
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    ASSERT_TRUE(pump_until_status(a, kOutcomeSuccess, 240s));
    const std::string log = read_file(dir_ / "beam.cvg");
    EXPECT_TRUE(contains(log, "\n stand-in output line 1\n"));
    EXPECT_TRUE(contains(log, "\n stand-in output line 20000\n"));
    const std::string output = text(a, kOutputBox);
    EXPECT_FALSE(contains(output, " stand-in output line 1\n"));
    EXPECT_TRUE(contains(output, " stand-in output line 20000\n"));
    // 1001 lines of standard output and the one line of standard error.
    EXPECT_EQ(a.tk_host->eval({kOutputBox, "count", "-lines", "1.0", "end-1c"}), "1002");
}

// Back to the editor in the middle of a long run, and the next monitor starting its job
// at once while the earlier worker still finishes: neither waits on the other.
TEST_F(MonitorWindow, NextJobStartsWhileTheEarlierWorkerStillFinishes) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_LINES", "20000");
    std::shared_ptr<Solvanto> first = monitor();
    ASSERT_TRUE(first->tk_host->pump_until(
        [&] { return contains(text(*first, kOutputBox), "stand-in output line 2000\n"); }, 120s));
    first->tk_host->eval({kBackButton, "invoke"});
    EXPECT_TRUE(first->monitor_stopped());
    first->tk_host->stop_handoffs();
    first->close_window();

    unsetenv("STANDIN_LINES");
    auto second =
        std::make_shared<Solvanto>(inp(), dir_.str(), SOLVANTO_STANDIN_DIR, NoGuiOption{}, true);
    apps_.push_back(second);
    second->close_window();
    second->get_exe_command();
    second->open_monitor();
    ASSERT_TRUE(pump_until_status(*second, kOutcomeSuccess, 120s)) << text(*second, kStatusBox);
    EXPECT_EQ(boxes().size(), 1u);
}

}  // namespace

namespace {

// While the solver floods its output, the window still serves its timers and buttons:
// an abort pressed early ends the run long before its end.
TEST_F(MonitorWindow, AbortStillServedWhileTheOutputFloods) {
    REQUIRE_DISPLAY();
    set_env("STANDIN_LINES", "200000");
    std::shared_ptr<Solvanto> app = monitor();
    Solvanto& a = *app;
    ASSERT_TRUE(a.tk_host->pump_until(
        [&] { return contains(text(a, kOutputBox), "stand-in output line 100\n"); }, 60s));
    a.tk_host->eval({"after", "20", kAbortButton, "invoke"});
    ASSERT_TRUE(pump_until_status(a, kOutcomeAborted, 240s)) << text(a, kStatusBox);
    EXPECT_FALSE(contains(read_file(dir_ / "beam.cvg"), "stand-in output line 200000\n"));
}

}  // namespace

namespace {

// The stand-in prints 200,000 lines as fast as it can, through the real window: the run
// reaches its end and the convergence log holds every line in order. The rate is
// measured by bench/runner/bench_monitor, not here.
TEST_F(MonitorWindow, FloodOfOutputRunsToTheEndWithEveryLineLogged) {
    REQUIRE_DISPLAY();
    constexpr int kLines = 200000;
    set_env("STANDIN_LINES", std::to_string(kLines));
    std::shared_ptr<Solvanto> app = monitor();
    ASSERT_TRUE(pump_until_status(*app, kOutcomeSuccess, 280s)) << text(*app, kStatusBox);
    const std::string log = read_file(dir_ / "beam.cvg");
    int expected_next = 1;
    for (std::string_view line : split_view(log, '\n')) {
        constexpr std::string_view kPrefix = " stand-in output line ";
        if (line.substr(0, kPrefix.size()) != kPrefix) continue;
        EXPECT_EQ(line.substr(kPrefix.size()), std::to_string(expected_next));
        if (line.substr(kPrefix.size()) != std::to_string(expected_next)) break;
        ++expected_next;
    }
    EXPECT_EQ(expected_next, kLines + 1);
    EXPECT_TRUE(contains(log, "\n FrontISTR Completed !!\nStart visualize PSF 1 at timestep 1\n"));
}

}  // namespace

namespace {

// The screen of the monitor's text boxes after a job. Runs alone on the display (its
// pictures are read back from the screen, which no other window may cover).
class MonitorRedraw : public MonitorWindow {
protected:
    // The box's pixels as the screen shows them, once every pending event has run.
    static std::string screen_of(Solvanto& a, const char* box) {
        a.tk_host->pump_until([] { return false; }, 150ms);
        a.tk_host->eval({"update"});
        a.tk_host->eval({"package", "require", "img::window"});
        return a.tk_host->eval(
            {"apply",
             "{w} {set shot [image create photo -format window -data $w]; set pixels [$shot "
             "data]; image delete $shot; return $pixels}",
             box});
    }
    // The box's pixels after Tk has been made to draw it all again.
    static std::string redrawn(Solvanto& a, const char* box) {
        a.tk_host->eval({"apply", "{w} {$w configure -padx [$w cget -padx]}", box});
        return screen_of(a, box);
    }
};

enum class JobEnd { aborted, completed, failed };

// Many jobs in one window, ended in each way; an aborted one as a user ends it: the
// results button pressed while the solver runs, then the abort button twice in one go.
// After each, the status box and the tab shown (the status table or the solver's
// output) show on screen what they hold.
TEST_F(MonitorRedraw, EveryJobEndsWithTheBoxesDrawnAsTheyHoldTheirText) {
    REQUIRE_DISPLAY();
    const fs::path tools = dir_ / "solver";
    fs::copy(SOLVANTO_STANDIN_DIR, tools, fs::copy_options::recursive);
    solver_dir_ = tools.string();
    write_file(tools / launcher::kParaView, "#!/bin/sh\nexit 0\n");
    fs::permissions(tools / launcher::kParaView, fs::perms::owner_all);

    constexpr JobEnd kEnds[] = {JobEnd::aborted, JobEnd::completed, JobEnd::aborted,
                                JobEnd::failed};
    constexpr int kJobs = 24;
    int stale = 0;
    std::shared_ptr<Solvanto> app;
    for (int job = 0; job < kJobs; ++job) {
        const JobEnd end = kEnds[job % std::size(kEnds)];
        unsetenv("STANDIN_HANG");
        unsetenv("STANDIN_FAIL");
        if (end == JobEnd::aborted) set_env("STANDIN_HANG", "1");
        if (end == JobEnd::failed) set_env("STANDIN_FAIL", "1");
        if (!app) {
            app = monitor();  // presses its run button itself
        } else {
            app->tk_host->eval({kRunButton, "invoke"});
        }
        Solvanto& a = *app;
        // Every other round of four jobs with the output tab shown, as a user may watch it.
        const bool output_shown = (job / std::size(kEnds)) % 2 == 1;
        a.tk_host->eval({".frame_mnt.notebook", "select",
                         output_shown ? ".frame_mnt.notebook.tab2" : ".frame_mnt.notebook.tab1"});
        if (end == JobEnd::aborted) {
            a.tk_host->eval({"after", "1200", kResultsButton, "invoke"});
            a.tk_host->eval({"after", "1500",
                             std::string(kAbortButton) + " invoke; " + kAbortButton + " invoke"});
        }
        const char* outcome = end == JobEnd::aborted     ? kOutcomeAborted
                              : end == JobEnd::completed ? kOutcomeSuccess
                                                         : kOutcomeError;
        ASSERT_TRUE(pump_until_status(a, outcome)) << "job " << job << ": " << text(a, kStatusBox);
        // The text must end with this job's outcome, not the one before.
        const std::string status = text(a, kStatusBox);
        ASSERT_EQ(status.substr(status.size() - std::string(outcome).size() - 1),
                  std::string(outcome) + "\n");
        for (const char* box : {kStatusBox, output_shown ? kOutputBox : kTableBox}) {
            const std::string shown = screen_of(a, box);
            if (shown != redrawn(a, box)) {
                ++stale;
                ADD_FAILURE() << "job " << job << ": " << box << " on screen is not what it holds";
            }
        }
    }
    EXPECT_EQ(stale, 0) << "of " << kJobs << " jobs";
}

}  // namespace
