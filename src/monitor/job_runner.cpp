// The job: search path, partitioner, solver with both streams drained, status table,
// convergence log, result conversion and the outcome.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "functions/errors.h"
#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "functions/textops.h"
#include "main.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "platform/solver_tools.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;

namespace {

// The solver process of the most recent job of this run of the program, written by the
// worker and read by the main thread at any moment. Guarded by a mutex rather than held
// in an atomic shared_ptr, whose lock-bit implementation the thread checker cannot see.
class ProcessSlot {
public:
    std::shared_ptr<ChildProcess> load() const {
        std::lock_guard guard(lock_);
        return process_;
    }
    void store(std::shared_ptr<ChildProcess> process) {
        std::lock_guard guard(lock_);
        process_ = std::move(process);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<ChildProcess> process_;
};

ProcessSlot& process_slot() {
    static ProcessSlot slot;
    return slot;
}

// The output tab keeps at most this many solver lines of a job.
constexpr int kMaxOutputLines = 1001;

// A text for standard output in the no-window mode (a line end added, flushed so that
// a user over a remote shell follows the run).
void console_print(std::string_view text) {
    std::cout << text << '\n' << std::flush;
}

std::string error_folder(const Solvanto& app) {
    return (fs::path(app.dir_path) / deck_name(app.inp_path)).string();
}

// No-window mode: where the failure just written to the error log can be read.
void console_error_log_path(const std::string& folder) {
    std::cerr << error_log_line(folder) << std::flush;
}

// The job's end when the solver never ran: buttons back to their idle states.
void reset_buttons(MonitorWidget& exebtn, MonitorWidget& cancel) {
    exebtn.configure("normal");
    cancel.configure("disabled");
}

enum class JobOutcome { success, aborted, error };

// The outcome of a solver run: its last output line decides first, then its exit
// status (1: terminated, or it did not run).
JobOutcome job_outcome(const std::string& last_line, int exit_code) {
    if (contains(last_line, kCompletedMark)) return JobOutcome::success;
    if (exit_code == 1) return JobOutcome::aborted;
    return JobOutcome::error;
}

std::string outcome_text(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::success:
            return kOutcomeSuccess;
        case JobOutcome::aborted:
            return kOutcomeAborted;
        default:
            return kOutcomeError;
    }
}

// The no-window report, on standard output: the outcome line the window would show,
// then the closing line. The run's exit status: 0 only for a completed solver run whose
// results were converted.
int console_report(JobOutcome outcome, bool converted) {
    console_print(outcome_text(outcome));
    console_print(kRunEndedConsoleText);
    return outcome == JobOutcome::success && converted ? 0 : 1;
}

}  // namespace

std::shared_ptr<ChildProcess> solver_process() {
    return process_slot().load();
}

void join_solver_folder(std::vector<std::string>& command, const std::string& exepath) {
    for (std::string& item : command) {
        if (solver_tools::is_tool_name(item)) item = solver_tools::tool_path(exepath, item);
    }
}

std::string cvg_path(const std::string& inp_path) {
    constexpr std::string_view kDeck = ".inp";
    if (inp_path.size() >= kDeck.size() &&
        inp_path.compare(inp_path.size() - kDeck.size(), kDeck.size(), kDeck) == 0) {
        return inp_path.substr(0, inp_path.size() - kDeck.size()) + ".cvg";
    }
    return inp_path + ".cvg";
}

MonitorWidget& MONITOR::widget(const std::shared_ptr<MonitorWidget>& w) {
    if (!w || quit_flag.load()) return inert_;
    return *w;
}

void MONITOR::start_worker() {
    std::shared_ptr<Solvanto> self = app_of(*this).shared_from_this();
    std::shared_ptr<JobGate> gate = job_gate;
    worker_end = std::make_shared<WorkerEnd>();
    std::thread([self = std::move(self), gate = std::move(gate), end = worker_end]() mutable {
        self->run_process();
        const int status = self->job_exit_status;
        // The object is released before the job reports its end, so that the thread
        // waiting for that end always holds the last reference.
        self.reset();
        gate->finish(status);
        end->mark();
    }).detach();
}

void MONITOR::start_frontistr() {
    widget(exebtn).configure("disabled");
    widget(cancel).configure("normal");
    join_solver_folder(command, exepath);
    start_worker();
}

void MONITOR::nogui_mode() {
    root = std::make_shared<noGUI_dummy>();
    status = std::make_shared<noGUI_dummy>();
    exebtn = std::make_shared<noGUI_dummy>();
    cancel = std::make_shared<noGUI_dummy>();
    monitor = std::make_shared<noGUI_dummy>();
    std_sta = std::make_shared<noGUI_dummy>();
    get_exe_command();
    join_solver_folder(command, exepath);
}

void MONITOR::kill_process() {
    if (std::shared_ptr<ChildProcess> process = solver_process()) process->terminate();
    if (status) status->insert("end", kTerminateSentText);
}

void MONITOR::signal_handler(int, void*) {
    Solvanto& app = app_of(*this);
    console_print(kInterruptText);
    // Waits for a step of work in progress (a result conversion finishes its file);
    // afterwards the worker does nothing more, and starts no solver.
    job_gate->close();
    kill_process();
    app.exit_status = 0;
    app.done = true;
}

bool MONITOR::run_partition() {
    Solvanto& app = app_of(*this);
    if (!app.partition) return true;
    std::string collected;

    std::shared_ptr<ChildProcess> part;
    try {
        part = ChildProcess::start({solver_tools::tool_path(exepath, solver_tools::kPartitioner)});
    } catch (const ProcessStartError& e) {
        widget(status).insert("end", std::string(e.what()) + "\n");
        if (nogui_on(app.nogui)) std::cerr << e.what() << '\n' << std::flush;
        return false;
    }
    {
        // Its standard output is only drained, so that it cannot fill.
        StreamCollector discarded(std::move(part->out()), false);
        LineReader err(part->err().fd());
        while (std::optional<std::string> line = err.next()) {
            collected += *line;
            widget(monitor).insert("end", *line);
            widget(monitor).see("end");
            widget(root).update_idletasks();
        }
        discarded.finish();
    }
    part->close_pipes();
    if (part->wait() == 0) {
        widget(status).insert("end", kPartitionDoneText);
        return true;
    }
    write_err_damp(error_folder(app), app.dt_now, collected, app.inp_error_log);
    widget(status).insert("end", kPartitionFailedText);
    return false;
}

bool MONITOR::convert_result() {
    Solvanto& app = app_of(*this);
    const bool nogui = nogui_on(app.nogui);
    widget(status).insert("end", std::string(kConvertingText) + "\n");
    widget(status).see("end");
    if (nogui) console_print(kConvertingText);
    std::string result;
    bool converted = false;
    try {
        app.make_frd();
        result = kConvertedText;
        converted = true;
    } catch (...) {
        write_err_damp(error_folder(app), app.dt_now, failure_full_text(std::current_exception()),
                       app.inp_error_log);
        result = kConvertFailedText;
    }
    if (nogui) {
        console_print(result);
        if (!converted) console_error_log_path(error_folder(app));
    } else {
        widget(status).insert("end", result + "\n");
        widget(status).see("end");
    }
    return converted;
}

void MONITOR::handle_output_line(const std::string& line, TextWriter& cvg) {
    MonitorWidget& out = widget(monitor);
    if (count >= kMaxOutputLines) {
        out.delete_("1.0", out.index("1.0+1lines"));
    } else {
        ++count;
    }
    out.insert("end", line);
    out.see("end");
    MonitorWidget& sta = widget(std_sta);
    sta.see("end");
    control_std_sta(line, sta);
    widget(root).update_idletasks();
    cvg.write(line);
    cvg.flush();
}

void MONITOR::run_process() {
    Solvanto& app = app_of(*this);
    const bool nogui = nogui_on(app.nogui);
    job_exit_status = 1;
    std::shared_ptr<ChildProcess> solver;
    try {
        const std::string path = search_path::for_job(search_path::at_startup(), exepath);
        setenv("PATH", path.c_str(), 1);

        if (!run_partition()) {
            widget(status).see("end");
            reset_buttons(widget(exebtn), widget(cancel));
            return;
        }

        std::unique_ptr<TextWriter> cvg;
        const bool started = job_gate->pass([&] {
            // The window was left while the partitioner ran: no solver that nothing
            // would stop or report.
            if (quit_flag.load()) return false;
            widget(status).insert("end", kRunSolverText);
            widget(status).see("end");
            if (nogui) console_print(kRunSolverConsoleText);
            try {
                solver = ChildProcess::start(command);
            } catch (const ProcessStartError& e) {
                widget(status).insert("end", std::string(e.what()) + "\n");
                reset_buttons(widget(exebtn), widget(cancel));
                if (nogui) std::cerr << e.what() << '\n' << std::flush;
                return false;
            }
            process_slot().store(solver);
            count = 0;
            sta_init(widget(std_sta));
            cvg = std::make_unique<TextWriter>(cvg_path(app.inp_path));
            cvg->write("run command: " + joined(command, " ") + "\n");
            cvg->flush();
            return true;
        });
        if (!started) return;

        // The worker reads standard output line by line; a second thread drains
        // standard error meanwhile, so that neither pipe can fill and stall the solver.
        StreamCollector errors(std::move(solver->err()), true);
        std::string last_line;
        {
            LineReader out(solver->out().fd());
            while (std::optional<std::string> line = out.next()) {
                job_gate->pass([&] { handle_output_line(*line, *cvg); });
                last_line = std::move(*line);
            }
        }
        for (const std::string& line : errors.finish()) {
            job_gate->pass([&] {
                cvg->write(line);
                cvg->flush();
                widget(monitor).insert("end", line);
                widget(monitor).see("end");
                widget(root).update_idletasks();
            });
        }
        solver->close_pipes();
        const int exit_code = solver->wait();
        cvg->close();

        const bool converted = job_gate->pass([&] { return convert_result(); });
        const JobOutcome result = job_outcome(last_line, exit_code);

        if (nogui) {
            job_exit_status = job_gate->pass([&] { return console_report(result, converted); });
            return;
        }
        if (quit_flag.load()) return;

        const std::string outcome = outcome_text(result);
        if (result == JobOutcome::success) {
            dialogs().show_info(kOutcomeTitle, outcome);
        } else if (result == JobOutcome::error) {
            dialogs().show_error(kOutcomeTitle, outcome);
        }
        widget(status).insert("end", outcome + "\n");
        reset_buttons(widget(exebtn), widget(cancel));
        widget(status).see("end");
        job_exit_status = 0;
    } catch (...) {
        // Nothing else handles it: the worker ends here. In the window a solver still
        // running loses its pipes rather than stalling on them (the user can abort it);
        // without a window the program ends next, so the solver is ended too.
        if (solver) {
            if (nogui) solver->terminate();
            solver->close_pipes();
        }
        job_gate->pass(
            [&] { std::cerr << failure_full_text(std::current_exception()) << std::flush; });
        job_exit_status = 1;
    }
}
