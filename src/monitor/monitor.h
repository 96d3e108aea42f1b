// The job runner of the monitor: partitioner and solver runs as child processes, live
// output, status table, convergence log, result conversion after every run, and the
// no-window mode with its Ctrl+C handling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "monitor/job_gate.h"
#include "monitor/widgets.h"

class ChildProcess;
class TextWriter;

// The end of one job's worker thread, for a later pass to wait for.
class WorkerEnd {
public:
    void mark();
    void wait();

private:
    std::mutex lock_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
};

class MONITOR : public virtual EDITOR {
public:
    MONITOR() : EDITOR("", "", false) {}

    // True once the user closed the monitor window or went back to the editor: the
    // job's worker then reports nothing and touches the window no more. Written on the
    // main thread, read by the worker.
    std::atomic<bool> quit_flag{false};

    // The window's widgets, or the no-window substitutes (nogui_mode). Set on the main
    // thread before a job starts.
    std::shared_ptr<MonitorWidget> root, status, monitor, std_sta, exebtn, cancel;

    // Solver standard-output lines appended to the output tab in this job.
    int count = 0;
    // The exit status a no-window run ends with, set by the worker at the end of the job.
    int job_exit_status = 0;
    // Shared by the jobs of this object and the thread that ends the program.
    std::shared_ptr<JobGate> job_gate = std::make_shared<JobGate>();
    // The end of the most recent job's worker of this object (null before the first).
    std::shared_ptr<WorkerEnd> worker_end;

    // The monitor window (made by monitor_main; EDITOR::root is its Tk root window and
    // EDITOR::notebook its notebook).
    std::string pvscript_path;
    tk::Widget frame_mnt, status_label, tab1, tab2, frame_btn, resbtn, quitbtn, backbtn, openbtn;

    // The run button: starts a job on a detached worker (main thread).
    void start_frontistr();
    // The job, on the worker thread.
    void run_process();
    // Runs the partitioner for a split run; true when the solver may run.
    bool run_partition();
    // Converts the solver's results into the frd file and reports the outcome; true
    // when the frd file was written.
    bool convert_result();
    // No-window preparation: substitutes for the widgets, the solver command line.
    void nogui_mode();
    // The work done when Ctrl+C arrives in the no-window mode (main thread): the
    // solver is terminated, a result conversion in progress is let finish, and the
    // program is to end with status 0.
    void signal_handler(int sig, void* frame);
    // Terminates the current solver process unless it has ended.
    void kill_process();
    // Opens the job-monitor window and runs its event loop until "エディタに戻る"
    // stops it; "閉じる" and the close box end the program (ProgramExit, status 0).
    void monitor_main();
    // The window part of monitor_main: everything before its event loop (the run
    // button's automatic press is scheduled, not yet done).
    void open_monitor();
    void make_monitor();
    void make_buttons();
    // Back to the editor: the solver is terminated and the window's event loop stops.
    void back2editor();
    // Close: the solver is terminated and the program ends with status 0 (a result
    // conversion in progress is let finish first).
    void quit_session();
    // Opens the output folder in the file manager.
    void open_directory();
    // Starts ParaView with the script that opens the run's visualisation output.
    void start_paraview();
    // Called once the window is built, before its event loop runs: a place to drive
    // the window from outside (tests). Empty by default.
    std::function<void()> on_monitor_open;
    // True once back2editor has stopped the window's event loop.
    bool monitor_stopped() const { return monitor_stopped_; }

protected:
    // Starts run_process on a detached worker that holds the pass's object.
    void start_worker();

private:
    // The widget the worker may use: the substitute once quit_flag is set.
    MonitorWidget& widget(const std::shared_ptr<MonitorWidget>& w);
    // One solver standard-output line: output tab, status table, redraw, log.
    void handle_output_line(const std::string& line, TextWriter& cvg);

    noGUI_dummy inert_;
    bool monitor_stopped_ = false;
};

// A pass that went back to the editor leaves its job's worker finishing (reading the
// rest of the output, converting results); the next pass waits for it before it
// deletes the result folders.
void leave_job_behind(std::shared_ptr<WorkerEnd> end);
void wait_for_jobs_left_behind();

// The handle of the most recent solver process of this run of the program (null before
// the first start). Published and read atomically.
std::shared_ptr<ChildProcess> solver_process();

// Each command item that names a solver tool becomes the solver folder joined with it;
// other items (full paths among them) stay.
void join_solver_folder(std::vector<std::string>& command, const std::string& exepath);

// The convergence log beside the deck: its final ".inp" replaced by ".cvg".
std::string cvg_path(const std::string& inp_path);

// Job texts shown to the user.
inline constexpr const char* kRunSolverText = "FrontISTRを実行します...\n";
inline constexpr const char* kRunSolverConsoleText =
    "FrontISTRを実行します...\n 実行状況はrun.logまたは.staファイルで確認できます．";
inline constexpr const char* kPartitionDoneText = "領域分割が完了しました\n";
inline constexpr const char* kPartitionFailedText =
    "領域分割中にエラーが発生しました\n解析は実行されませんでした\n";
inline constexpr const char* kConvertingText = "結果を変換します...";
inline constexpr const char* kConvertedText = "変換が完了しました";
inline constexpr const char* kConvertFailedText =
    "結果変換でエラーが発生しました.\nerror.logを確認してください.";
inline constexpr const char* kRunEndedConsoleText =
    "解析が終了しました．実行結果を確認してください．";
inline constexpr const char* kCompletedMark = "FrontISTR Completed !!";
inline constexpr const char* kOutcomeSuccess = "解析ジョブは正常に実行されました";
inline constexpr const char* kOutcomeAborted = "解析が中断，あるいは実行されませんでした";
inline constexpr const char* kOutcomeError = "解析中にエラーが発生しました";
inline constexpr const char* kOutcomeTitle = "解析結果";
inline constexpr const char* kInterruptText =
    "Ctrl+C (SIGINT) を受信しました。プロセスを終了します...";
inline constexpr const char* kTerminateSentText = "terminate command sent...\n";
inline constexpr const char* kModelConvertedText = "モデルは正常に変換されました\n";
inline constexpr const char* kParaViewStartText = "Paraviewを起動します...\n";
