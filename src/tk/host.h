// The thin Tcl/Tk wrapper: one host object owns one Tcl interpreter (with Tk in the
// window mode), evaluates lists of words, holds bound variables and registers C++
// commands. Tk's own header stays inside host.cpp: it drags X11 macros along.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "functions/errors.h"

struct Tcl_Interp;

namespace tk {

// A Tcl command returned an error; the message is the interpreter's result, followed
// by the Tcl stack when there is one.
class TclError : public Failure {
public:
    using Failure::Failure;
};

// Tk could not start (no display): the window mode is not available.
class NoDisplay : public Failure {
public:
    using Failure::Failure;
};

// Tells Tcl where the program lives, once per process. The host calls it with the
// program's own path when nothing called it before; the entry may call it first.
void find_executable_once(const std::string& argv0);

// True when a display is named in the environment (Tk may start).
bool display_named();

class Host;

namespace detail {
// The state behind a variable handle: while the host lives, the value is the Tcl
// variable's; when the host closes, the last value is kept here.
struct VarCell {
    std::string name;
    Host* host = nullptr;
    std::string kept;
};
}  // namespace detail

// A Tcl string variable of a host. Copies share the one variable.
class StringVar {
public:
    StringVar() = default;
    std::string get() const;
    void set(const std::string& value);
    // The variable's global name, for a widget's -variable or -textvariable option.
    const std::string& name() const;
    bool bound() const { return cell_ != nullptr; }

private:
    friend class Host;
    explicit StringVar(std::shared_ptr<detail::VarCell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<detail::VarCell> cell_;
};

// A Tcl boolean variable of a host: get() reads any of Tcl's boolean spellings
// (1/0, true/false, yes/no, on/off); set() writes 1 or 0, as a checkbutton does.
class BoolVar {
public:
    BoolVar() = default;
    bool get() const;
    void set(bool value);
    const std::string& name() const;
    bool bound() const { return cell_ != nullptr; }

private:
    friend class Host;
    explicit BoolVar(std::shared_ptr<detail::VarCell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<detail::VarCell> cell_;
};

// Work handed from other threads to the thread that owns an interpreter. A worker
// thread never calls Tcl: it hands a closure over and waits until the owning thread's
// event loop has run it. Once the queue is stopped (the window's event loop has ended)
// nothing is accepted any more, and hand-offs still pending are dropped and their
// waiters woken, so that no thread ever waits on a closed window.
class MainThreadQueue {
public:
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Runs work on the owning thread and waits for it: at once when called there,
    // otherwise through the owning thread's event queue. True when it ran, false when
    // it was dropped. An exception thrown by the work comes back here.
    bool run(const std::function<void()>& work);
    // Owning thread only: accepts nothing more, drops what is pending. Idempotent.
    void stop();
    bool accepting() const;

    struct State;

private:
    friend class Host;
    MainThreadQueue();
    std::shared_ptr<State> state_;
};

// The words a registered command was called with, its own name excluded.
using CommandArgs = std::vector<std::string>;
// A C++ command; its result text becomes the Tcl result. Any exception it throws is
// turned into a Tcl error at the border.
using Command = std::function<std::string(const CommandArgs&)>;

// One interpreter. It belongs to the thread that made it; no other thread may use it.
class Host {
public:
    // with_tk: load Tk (a root window "." appears once the event loop runs); fails with
    // NoDisplay when Tk cannot start. Without Tk no display is needed.
    explicit Host(bool with_tk);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool has_tk() const { return with_tk_; }
    bool closed() const { return interp_ == nullptr; }

    // Evaluates one command given as its words (no quoting: each word reaches the
    // command as it is). Returns the result text; a Tcl error becomes TclError, or
    // the original C++ exception when a registered command threw it.
    std::string eval(const std::vector<std::string>& words);
    std::string eval(std::initializer_list<std::string_view> words);

    StringVar make_string_var(const std::string& value);
    BoolVar make_bool_var(bool value);

    // Registers (or replaces) a command under the given name.
    void create_command(const std::string& name, Command command);

    // Runs the event loop until stop() holds or the root window is destroyed. An
    // exception thrown by a command that an event ran (a button, a binding) ends the
    // loop and is thrown again from here.
    void run_until(const std::function<bool()>& stop);
    // Handles pending events until ready() holds or the time is up; returns ready().
    bool pump_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    // Destroys the root window (with Tk) and deletes the interpreter; the variables keep
    // their last values. Idempotent.
    void close();

    Tcl_Interp* raw() const { return interp_; }

    // The hand-off queue to this interpreter's thread. Stopped by stop_handoffs() and
    // by close(); the queue object may outlive the host (it then drops everything).
    const std::shared_ptr<MainThreadQueue>& handoffs() const { return handoffs_; }
    // Owning thread: ends the hand-offs (the window's event loop has stopped).
    void stop_handoffs() { handoffs_->stop(); }

private:
    friend class StringVar;
    friend class BoolVar;
    struct CommandSlot;

    std::string get_var(const detail::VarCell& cell) const;
    void set_var(const detail::VarCell& cell, const std::string& value);
    std::shared_ptr<detail::VarCell> new_cell(const std::string& value);
    [[noreturn]] void throw_error();
    void rethrow_pending();
    void install_background_error();
    void rethrow_background();

    Tcl_Interp* interp_ = nullptr;
    bool with_tk_ = false;
    int var_counter_ = 0;
    int depth_ = 0;
    std::exception_ptr pending_;     // thrown by a registered command, not yet delivered
    std::exception_ptr background_;  // an event's failure, for the event loop to throw
    std::vector<std::shared_ptr<detail::VarCell>> cells_;
    std::vector<std::unique_ptr<CommandSlot>> commands_;
    std::shared_ptr<MainThreadQueue> handoffs_;
};

}  // namespace tk
