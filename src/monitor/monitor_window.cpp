// The job-monitor window: the job-status box, the notebook with the status table and
// the solver's output, and the row of six buttons. It presses its own run button one
// millisecond after it opens, so that every opening starts a job.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "functions/errors.h"
#include "main.h"
#include "monitor/tk_widgets.h"
#include "platform/fonts.h"
#include "platform/launcher.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMonitorTitle = "ジョブモニタ";
constexpr const char* kMonitorGeometry = "600x450+100+100";
constexpr const char* kStatusLabel = "ジョブの状況";
constexpr const char* kStatusTabCaption = "ジョブ状況";
constexpr const char* kOutputTabCaption = "FrontISTRの出力";
constexpr const char* kRunCaption = "解析実行";
constexpr const char* kAbortCaption = "解析実行を中断";
constexpr const char* kResultsCaption = "結果を開く";
constexpr const char* kQuitCaption = "閉じる";
constexpr const char* kBackCaption = "エディタに戻る";
constexpr const char* kOpenModelCaption = "モデルを開く";
constexpr const char* kParaViewScript = "open_pvtu.py";

constexpr const char* kRunCommand = "::solvanto::monitor_run";
constexpr const char* kAbortCommand = "::solvanto::monitor_abort";
constexpr const char* kResultsCommand = "::solvanto::monitor_results";
constexpr const char* kQuitCommand = "::solvanto::monitor_quit";
constexpr const char* kBackCommand = "::solvanto::monitor_back";
constexpr const char* kOpenModelCommand = "::solvanto::monitor_open_model";

// A text box with a vertical scroll bar in a frame of its own; the text box is returned
// and the frame is the one to place.
struct ScrolledText {
    tk::Widget frame, text;
};

ScrolledText make_scrolled_text(const std::shared_ptr<tk::Host>& host, const tk::Widget& parent,
                                const std::string& name, const AppearanceColors& colours,
                                std::vector<std::string> options) {
    ScrolledText box;
    box.frame = tk::make_widget(host, "ttk::frame", parent.child_path(name));
    const std::string text_path = box.frame.child_path("text");
    const std::string bar_path = box.frame.child_path("scroll");
    options.insert(options.end(),
                   {"-wrap", "word", "-background", colours.background, "-foreground", colours.text,
                    "-insertbackground", colours.text, "-yscrollcommand", bar_path + " set"});
    box.text = tk::make_widget(host, "text", text_path, options);
    tk::make_widget(host, "ttk::scrollbar", bar_path,
                    {"-orient", "vertical", "-command", text_path + " yview"});
    host->eval({"pack", bar_path, "-side", "right", "-fill", "y"});
    host->eval({"pack", text_path, "-side", "left", "-fill", "both", "-expand", "1"});
    return box;
}

// The Tk text box behind one of the runner's widgets.
const tk::Widget& tk_widget(const std::shared_ptr<MonitorWidget>& widget) {
    return static_cast<const TkMonitorWidget&>(*widget).widget();
}

// Jobs of earlier passes that are still finishing.
struct LeftBehind {
    std::mutex lock;
    std::vector<std::shared_ptr<WorkerEnd>> ends;
};

LeftBehind& left_behind() {
    static LeftBehind jobs;
    return jobs;
}

}  // namespace

void WorkerEnd::mark() {
    {
        std::lock_guard held(lock_);
        ended_ = true;
    }
    ended_cv_.notify_all();
}

void WorkerEnd::wait() {
    std::unique_lock held(lock_);
    ended_cv_.wait(held, [this] { return ended_; });
}

void leave_job_behind(std::shared_ptr<WorkerEnd> end) {
    if (!end) return;
    // When the program ends before the next pass waited for them (its editor was
    // closed), it waits at its end, so that no result conversion is cut off half-way
    // (their solvers are terminated already). Registered after the job's first use of
    // the runner's own state, so that this runs before that state is torn down.
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit([] { wait_for_jobs_left_behind(); }); });
    std::lock_guard held(left_behind().lock);
    left_behind().ends.push_back(std::move(end));
}

void wait_for_jobs_left_behind() {
    std::vector<std::shared_ptr<WorkerEnd>> ends;
    {
        std::lock_guard held(left_behind().lock);
        ends.swap(left_behind().ends);
    }
    for (const std::shared_ptr<WorkerEnd>& end : ends) end->wait();
}

void MONITOR::open_monitor() {
    // A new window, the run settings at their defaults; the solver folder, the command
    // line and the split setting of the job stay.
    open_window(true);
    pvscript_path = (fs::path(real_folder_path(root_dir)) / kParaViewScript).string();
    tk_host->eval({"wm", "title", ".", kMonitorTitle});
    tk_host->eval({"wm", "geometry", ".", kMonitorGeometry});
    quit_flag = false;
    app_of(*this).back_to_editor = false;
    monitor_stopped_ = false;
    make_monitor();
    make_buttons();
    fix_appearance();
    // After the appearance, so that this font holds for the monitor's tabs.
    tk_host->eval({"ttk::style", "configure", "TNotebook.Tab", "-font", "Meiryo 10"});
    tk_host->eval({"after", "1", tk_widget(exebtn).path(), "invoke"});
    if (on_monitor_open) on_monitor_open();
}

void MONITOR::monitor_main() {
    open_monitor();
    try {
        tk_host->run_until([this] { return monitor_stopped_; });
    } catch (...) {
        tk_host->stop_handoffs();
        throw;
    }
    // From here on the worker's widget calls are dropped: it never waits on a window
    // that no event loop serves.
    tk_host->stop_handoffs();
}

void MONITOR::make_monitor() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    const tk::Widget& window = EDITOR::root;
    const AppearanceColors colours = appearance_colors(select_theme);

    frame_mnt = tk::make_widget(host, "ttk::frame", window.child_path("frame_mnt"));
    host->eval(
        {"pack", frame_mnt.path(), "-side", "top", "-fill", "both", "-pady", "0", "-expand", "1"});
    status_label = tk::make_widget(host, "ttk::label", frame_mnt.child_path("status_label"),
                                   {"-text", kStatusLabel});
    host->eval({"pack", status_label.path(), "-anchor", "w", "-padx", "10"});
    ScrolledText status_box =
        make_scrolled_text(host, frame_mnt, "status", colours, {"-height", "5"});
    host->eval({"pack", status_box.frame.path(), "-fill", "x", "-padx", "10"});
    status = std::make_shared<TkMonitorWidget>(status_box.text);
    status->insert("end", kModelConvertedText);
    status->see("end");

    notebook = tk::make_widget(host, "ttk::notebook", frame_mnt.child_path("notebook"));
    tab1 = tk::make_widget(host, "ttk::frame", notebook.child_path("tab1"));
    tab2 = tk::make_widget(host, "ttk::frame", notebook.child_path("tab2"));
    notebook.call({"add", tab1.path(), "-text", kStatusTabCaption});
    notebook.call({"add", tab2.path(), "-text", kOutputTabCaption});

    ScrolledText monitor_box =
        make_scrolled_text(host, tab2, "monitor", colours, {"-height", "10"});
    host->eval({"pack", monitor_box.frame.path(), "-fill", "both", "-padx", "10", "-expand", "1"});
    monitor = std::make_shared<TkMonitorWidget>(monitor_box.text);

    ScrolledText sta_box = make_scrolled_text(
        host, tab1, "std_sta", colours, {"-height", "10", "-font", platform_fonts::kMonospace});
    host->eval({"pack", sta_box.frame.path(), "-fill", "both", "-padx", "10", "-expand", "1"});
    std_sta = std::make_shared<TkMonitorWidget>(sta_box.text);
    for (const char* colour : {"red", "blue", "limegreen"}) {
        sta_box.text.call({"tag", "configure", colour, "-foreground", colour});
    }
    host->eval({"pack", notebook.path(), "-fill", "both", "-expand", "1"});

    root = std::make_shared<TkMonitorWidget>(window);
}

void MONITOR::make_buttons() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    frame_btn = tk::make_widget(host, "ttk::frame", EDITOR::root.child_path("frame_btn"));
    host->eval({"pack", frame_btn.path(), "-side", "bottom", "-fill", "x", "-pady", "0"});

    auto command = [&](const char* name, void (MONITOR::*operation)()) {
        host->create_command(name, [this, operation](const tk::CommandArgs&) {
            (this->*operation)();
            return std::string();
        });
        return name;
    };
    // Each button as wide as its caption (the themes' minimum width would push the
    // last of the six out of a 600-pixel row).
    auto button = [&](const char* name, const char* caption, const char* cmd) {
        return tk::make_widget(host, "ttk::button", frame_btn.child_path(name),
                               {"-text", caption, "-command", cmd, "-width", "0"});
    };
    // Made in this order, packed in another (below), so that the row reads: run, abort,
    // open results at the left edge; open model, back, close at the right edge.
    tk::Widget run = button("exebtn", kRunCaption, command(kRunCommand, &MONITOR::start_frontistr));
    tk::Widget abort =
        button("cancel", kAbortCaption, command(kAbortCommand, &MONITOR::kill_process));
    abort.call({"configure", "-state", "disabled"});
    backbtn = button("backbtn", kBackCaption, command(kBackCommand, &MONITOR::back2editor));
    openbtn =
        button("openbtn", kOpenModelCaption, command(kOpenModelCommand, &MONITOR::open_directory));
    quitbtn = button("quitbtn", kQuitCaption, command(kQuitCommand, &MONITOR::quit_session));
    resbtn = button("resbtn", kResultsCaption, command(kResultsCommand, &MONITOR::start_paraview));

    auto place = [&](const tk::Widget& b, const char* side, const char* padx) {
        host->eval({"pack", b.path(), "-side", side, "-fill", "x", "-padx", padx, "-pady", "10"});
    };
    place(run, "left", "5 2.5");
    place(abort, "left", "2.5");
    place(resbtn, "left", "2.5");
    place(quitbtn, "right", "2.5 5");
    place(backbtn, "right", "2.5");
    place(openbtn, "right", "2.5");
    host->eval({"wm", "protocol", ".", "WM_DELETE_WINDOW", kQuitCommand});

    exebtn = std::make_shared<TkMonitorWidget>(run);
    cancel = std::make_shared<TkMonitorWidget>(abort);
}

void MONITOR::back2editor() {
    quit_flag = true;
    app_of(*this).back_to_editor = true;
    kill_process();
    leave_job_behind(worker_end);
    monitor_stopped_ = true;
}

void MONITOR::quit_session() {
    quit_flag = true;
    kill_process();
    // The worker's pending widget call is dropped first, so that it can leave the
    // step it is in; a result conversion in progress then writes its file to the end,
    // and the worker does nothing more.
    tk_host->stop_handoffs();
    job_gate->close();
    throw ProgramExit{0};
}

void MONITOR::open_directory() {
    launcher::launch(launcher::kFileManager, {app_of(*this).out_dir});
}

void MONITOR::start_paraview() {
    launcher::launch(launcher::kParaView, {"--script=" + pvscript_path});
    status->insert("end", kParaViewStartText);
    status->see("end");
}
