#include "tk/host.h"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// Tk's font layer keeps fontconfig's caches for the life of the process, which the
// leak checker would report at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace tk {

namespace {

std::once_flag executable_found;

void find_executable_impl(const std::string& argv0) {
    std::call_once(executable_found, [&] { Tcl_FindExecutable(argv0.c_str()); });
}

std::string own_program_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("solvanto") : exe.string();
}

// Owns one reference to a Tcl object for the length of a call.
class ObjRef {
public:
    explicit ObjRef(std::string_view text)
        : obj_(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {
        Tcl_IncrRefCount(obj_);
    }
    ~ObjRef() { Tcl_DecrRefCount(obj_); }
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;
    Tcl_Obj* get() const { return obj_; }

private:
    Tcl_Obj* obj_;
};

std::string obj_text(Tcl_Obj* obj) {
    int length = 0;
    const char* bytes = Tcl_GetStringFromObj(obj, &length);
    return std::string(bytes, static_cast<std::size_t>(length));
}

// The name under which the host catches errors of commands run by events.
constexpr const char* kBackgroundErrorCommand = "::solvanto::background_error";

}  // namespace

// ---- hand-offs to the owning thread ----

// One hand-off, on the stack of the thread that waits for it.
struct HandOffRequest {
    const std::function<void()>* work = nullptr;
    // Set under the queue's lock; also read without it while the waiter spins.
    std::atomic<bool> done{false};
    bool ran = false;
    std::exception_ptr error;
};

// Both sides wait for each other a few microseconds at a time: a short spin before
// sleeping saves a sleep and a wake-up for each of the calls that follow one another.
constexpr auto kSpin = std::chrono::microseconds(30);

template <class Ready>
bool spin_until(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
        }
    } while (std::chrono::steady_clock::now() < end);
    return ready();
}

struct MainThreadQueue::State {
    Tcl_ThreadId owner = nullptr;
    std::mutex lock;
    std::condition_variable finished;
    std::condition_variable arrived;
    bool accepting = true;
    // An event of this queue waits in the owning thread's event queue, or the owning
    // thread is running the requests: those that come meanwhile need no event of their
    // own.
    bool event_queued = false;
    // Set while the owning thread's next turn at the requests waits for a turn of the
    // event loop.
    Tcl_TimerToken next_turn = nullptr;
    // Handed over, not yet taken by the owning thread, in the order of handing over.
    std::deque<HandOffRequest*> pending;
    // The size of pending, readable without the lock.
    std::atomic<std::size_t> pending_count{0};
};

namespace {

// Tcl's event record: the header first, as Tcl requires.
struct HandOffEvent {
    Tcl_Event header;
    MainThreadQueue::State* state;
};

// Runs one request on the owning thread and wakes its waiter. The request stays valid
// until then: its waiter is woken only by done.
void run_request(MainThreadQueue::State& state, HandOffRequest* request) {
    std::exception_ptr error;
    try {
        (*request->work)();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard held(state.lock);
        request->error = error;
        request->ran = true;
        request->done.store(true, std::memory_order_release);
    }
    state.finished.notify_all();
}

// A worker hands its calls over one after the other. Once one has run, the next is
// usually only microseconds away: it is waited for here, briefly, instead of through
// a full turn of the notifier, for a few milliseconds at most before the event loop
// gets its turn again (the window's own events, timers and redraws).
constexpr auto kNextRequestWait = std::chrono::microseconds(200);
constexpr auto kRunBudget = std::chrono::milliseconds(5);

void run_requests(MainThreadQueue::State& state);

// The next turn at the requests, after the event loop has had its own: the window's
// events and timers are read in the same pass as this timer.
void run_requests_later(ClientData data) {
    auto& state = *static_cast<MainThreadQueue::State*>(data);
    {
        std::lock_guard held(state.lock);
        state.next_turn = nullptr;
    }
    run_requests(state);
}

// Runs the requests handed over, in their order, until none follows within a short
// wait or the time budget is spent. With requests still coming, the next turn comes
// after the event loop's: the event queue is not refilled at once, which would keep
// the window's own events and timers waiting.
void run_requests(MainThreadQueue::State& state) {
    const auto budget_end = std::chrono::steady_clock::now() + kRunBudget;
    while (true) {
        HandOffRequest* request = nullptr;
        spin_until([&] { return state.pending_count.load(std::memory_order_acquire) > 0; });
        {
            std::unique_lock held(state.lock);
            const bool in_budget = std::chrono::steady_clock::now() < budget_end;
            if (state.pending.empty() &&
                (!in_budget || !state.arrived.wait_for(held, kNextRequestWait,
                                                       [&] { return !state.pending.empty(); }))) {
                state.event_queued = false;
                return;
            }
            if (!in_budget) {
                if (state.accepting)
                    state.next_turn = Tcl_CreateTimerHandler(0, run_requests_later, &state);
                return;
            }
            request = state.pending.front();
            state.pending.pop_front();
            state.pending_count.store(state.pending.size(), std::memory_order_release);
        }
        run_request(state, request);
    }
}

int run_handoff_event(Tcl_Event* event, int flags) {
    // Only in a turn of an event loop that also takes file events: the window's own
    // loop, "update", a modal box's wait. Tk itself waits for window events only, in the
    // middle of its own work: a text box that scrolls its lines while it draws them
    // waits there for the display's answer to the copy, and a new window waits for it
    // to be mapped. Work run in such a wait changes a text box half-way through its
    // drawing; the drawing then ends without noting the change, and the screen keeps
    // the old lines until something else redraws the box. Neither do "update
    // idletasks" turns run work.
    if ((flags & TCL_FILE_EVENTS) == 0) return 0;
    run_requests(*reinterpret_cast<HandOffEvent*>(event)->state);
    return 1;
}

int is_event_of(Tcl_Event* event, ClientData state) {
    return event->proc == run_handoff_event &&
           reinterpret_cast<HandOffEvent*>(event)->state == state;
}

}  // namespace

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<State>()) {
    state_->owner = Tcl_GetCurrentThread();
}

MainThreadQueue::~MainThreadQueue() {
    stop();
}

bool MainThreadQueue::run(const std::function<void()>& work) {
    if (Tcl_GetCurrentThread() == state_->owner) {
        if (!accepting()) return false;
        work();
        return true;
    }
    HandOffRequest request;
    request.work = &work;
    std::unique_lock held(state_->lock);
    if (!state_->accepting) return false;
    state_->pending.push_back(&request);
    state_->pending_count.store(state_->pending.size(), std::memory_order_release);
    if (!state_->event_queued) {
        auto* event = reinterpret_cast<HandOffEvent*>(ckalloc(sizeof(HandOffEvent)));
        event->header.proc = run_handoff_event;
        event->header.nextPtr = nullptr;
        event->state = state_.get();
        Tcl_ThreadQueueEvent(state_->owner, &event->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(state_->owner);
        state_->event_queued = true;
    }
    state_->arrived.notify_one();
    held.unlock();
    spin_until([&] { return request.done.load(std::memory_order_acquire); });
    held.lock();
    state_->finished.wait(held, [&] { return request.done.load(); });
    if (request.error) std::rethrow_exception(request.error);
    return request.ran;
}

void MainThreadQueue::stop() {
    {
        std::lock_guard held(state_->lock);
        if (!state_->accepting) return;
        state_->accepting = false;
        for (HandOffRequest* request : state_->pending) request->done = true;
        state_->pending.clear();
        state_->pending_count.store(0);
        if (state_->next_turn != nullptr) Tcl_DeleteTimerHandler(state_->next_turn);
        state_->next_turn = nullptr;
    }
    state_->finished.notify_all();
    // The events still queued name this state: remove them before it can go away.
    if (Tcl_GetCurrentThread() == state_->owner) Tcl_DeleteEvents(is_event_of, state_.get());
}

bool MainThreadQueue::accepting() const {
    std::lock_guard held(state_->lock);
    return state_->accepting;
}

void find_executable_once(const std::string& argv0) {
    find_executable_impl(argv0);
}

bool display_named() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

struct Host::CommandSlot {
    Host* host;
    Command command;
};

Host::Host(bool with_tk) : with_tk_(with_tk) {
    find_executable_impl(own_program_path());
    handoffs_ = std::shared_ptr<MainThreadQueue>(new MainThreadQueue());
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK) {
        std::string message = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        throw Failure("Tcl could not start: " + message);
    }
    if (with_tk_) {
        if (Tk_Init(interp_) != TCL_OK) {
            std::string message = Tcl_GetStringResult(interp_);
            Tcl_DeleteInterp(interp_);
            interp_ = nullptr;
            throw NoDisplay("Tk could not start (is a display available?): " + message);
        }
    }
    try {
        eval({"namespace", "eval", "::solvanto", ""});
        install_background_error();
    } catch (...) {
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        throw;
    }
}

void Host::install_background_error() {
    // Errors of commands run by events end the event loop instead of opening Tk's
    // error dialog.
    // Tcl reports such an error later, from an idle handler: the failure that caused it
    // (the C++ exception of a registered command, or the Tcl error itself) is kept for
    // the event loop to throw.
    create_command(kBackgroundErrorCommand, [this](const CommandArgs& args) -> std::string {
        if (background_) return "";
        if (pending_) {
            background_ = pending_;
            pending_ = nullptr;
        } else {
            background_ = std::make_exception_ptr(
                TclError("error in an event handler: " + (args.empty() ? "" : args[0])));
        }
        return "";
    });
    eval({"interp", "bgerror", "", kBackgroundErrorCommand});
}

Host::~Host() {
    close();
}

void Host::close() {
    if (handoffs_) handoffs_->stop();
    if (interp_ == nullptr) return;
    for (auto& cell : cells_) {
        try {
            cell->kept = get_var(*cell);
        } catch (...) {
            // A variable unset by a script keeps its last known value.
        }
        cell->host = nullptr;
    }
    cells_.clear();
    if (with_tk_) {
        ObjRef words[2] = {ObjRef("destroy"), ObjRef(".")};
        Tcl_Obj* objv[2] = {words[0].get(), words[1].get()};
        Tcl_EvalObjv(interp_, 2, objv, TCL_EVAL_GLOBAL);
    }
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
    pending_ = nullptr;
    background_ = nullptr;
}

void Host::throw_error() {
    rethrow_pending();
    std::string message = Tcl_GetStringResult(interp_);
    const char* info = Tcl_GetVar2(interp_, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
    if (info != nullptr && message != info) message = std::string(info);
    throw TclError(message);
}

void Host::rethrow_pending() {
    if (pending_) {
        std::exception_ptr failure = pending_;
        pending_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void Host::rethrow_background() {
    if (background_) {
        std::exception_ptr failure = background_;
        background_ = nullptr;
        std::rethrow_exception(failure);
    }
}

std::string Host::eval(const std::vector<std::string>& words) {
    if (interp_ == nullptr)
        throw Failure("Tcl call after the window was closed: " +
                      (words.empty() ? std::string() : words[0]));
    std::vector<std::unique_ptr<ObjRef>> refs;
    std::vector<Tcl_Obj*> objv;
    refs.reserve(words.size());
    objv.reserve(words.size());
    for (const std::string& word : words) {
        refs.push_back(std::make_unique<ObjRef>(word));
        objv.push_back(refs.back()->get());
    }
    ++depth_;
    int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    --depth_;
    if (code == TCL_ERROR) throw_error();
    // An exception swallowed by a Tcl "catch" is done with once the outermost call ends.
    if (depth_ == 0) pending_ = nullptr;
    return Tcl_GetStringResult(interp_);
}

std::string Host::eval(std::initializer_list<std::string_view> words) {
    std::vector<std::string> list;
    list.reserve(words.size());
    for (std::string_view word : words) list.emplace_back(word);
    return eval(list);
}

std::shared_ptr<detail::VarCell> Host::new_cell(const std::string& value) {
    if (interp_ == nullptr) throw Failure("Tcl variable made after the window was closed");
    auto cell = std::make_shared<detail::VarCell>();
    cell->name = "::solvanto::var" + std::to_string(++var_counter_);
    cell->host = this;
    set_var(*cell, value);
    cells_.push_back(cell);
    return cell;
}

StringVar Host::make_string_var(const std::string& value) {
    return StringVar(new_cell(value));
}

BoolVar Host::make_bool_var(bool value) {
    return BoolVar(new_cell(value ? "1" : "0"));
}

std::string Host::get_var(const detail::VarCell& cell) const {
    Tcl_Obj* value = Tcl_GetVar2Ex(interp_, cell.name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    if (value == nullptr) throw Failure("Tcl variable " + cell.name + " does not exist");
    return obj_text(value);
}

void Host::set_var(const detail::VarCell& cell, const std::string& value) {
    ObjRef obj(value);
    if (Tcl_SetVar2Ex(interp_, cell.name.c_str(), nullptr, obj.get(),
                      TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
        throw_error();
    }
}

void Host::create_command(const std::string& name, Command command) {
    if (interp_ == nullptr) throw Failure("Tcl command made after the window was closed");
    commands_.push_back(std::make_unique<CommandSlot>(CommandSlot{this, std::move(command)}));
    auto call = [](ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) -> int {
        auto* slot = static_cast<CommandSlot*>(data);
        // Nothing may cross this border into Tcl's C code.
        try {
            CommandArgs args;
            args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
            for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
            std::string result = slot->command(args);
            Tcl_SetObjResult(interp,
                             Tcl_NewStringObj(result.data(), static_cast<int>(result.size())));
            return TCL_OK;
        } catch (const std::exception& e) {
            slot->host->pending_ = std::current_exception();
            Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        } catch (...) {
            slot->host->pending_ = std::current_exception();
            Tcl_SetObjResult(interp, Tcl_NewStringObj("C++ exception in a Tcl command", -1));
        }
        return TCL_ERROR;
    };
    Tcl_CreateObjCommand(interp_, name.c_str(), call, commands_.back().get(), nullptr);
}

void Host::run_until(const std::function<bool()>& stop) {
    if (interp_ == nullptr) return;
    while (!stop()) {
        if (with_tk_ && Tk_GetNumMainWindows() == 0) break;
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        rethrow_background();
    }
}

bool Host::pump_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (interp_ == nullptr || std::chrono::steady_clock::now() >= deadline) return ready();
        if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
            // Nothing pending: wait for the next event (a hand-off from another thread
            // wakes the wait at once), or one millisecond at most.
            Tcl_TimerToken tick = Tcl_CreateTimerHandler(
                1, [](ClientData) {}, nullptr);
            Tcl_DoOneEvent(TCL_ALL_EVENTS);
            Tcl_DeleteTimerHandler(tick);
        }
        rethrow_background();
    }
    return true;
}

std::string StringVar::get() const {
    if (!cell_) throw Failure("unbound Tcl variable read");
    return cell_->host ? cell_->host->get_var(*cell_) : cell_->kept;
}

void StringVar::set(const std::string& value) {
    if (!cell_) throw Failure("unbound Tcl variable written");
    if (cell_->host) {
        cell_->host->set_var(*cell_, value);
    } else {
        cell_->kept = value;
    }
}

const std::string& StringVar::name() const {
    static const std::string none;
    return cell_ ? cell_->name : none;
}

bool BoolVar::get() const {
    if (!cell_) throw Failure("unbound Tcl variable read");
    std::string text = cell_->host ? cell_->host->get_var(*cell_) : cell_->kept;
    int value = 0;
    if (Tcl_GetBoolean(nullptr, text.c_str(), &value) != TCL_OK) {
        throw Failure("Tcl variable " + cell_->name + " holds no truth value: \"" + text + "\"");
    }
    return value != 0;
}

void BoolVar::set(bool value) {
    if (!cell_) throw Failure("unbound Tcl variable written");
    if (cell_->host) {
        cell_->host->set_var(*cell_, value ? "1" : "0");
    } else {
        cell_->kept = value ? "1" : "0";
    }
}

const std::string& BoolVar::name() const {
    static const std::string none;
    return cell_ ? cell_->name : none;
}

}  // namespace tk
