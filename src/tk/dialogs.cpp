#include "tk/dialogs.h"

#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "tk/host.h"

namespace {

// Without a window, boxes are written to standard error.
class ConsoleDialogs : public Dialogs {
public:
    void show_error(const std::string& title, const std::string& text) override {
        std::cerr << title << ": " << text << std::endl;
    }
    void show_info(const std::string& title, const std::string& text) override {
        std::cerr << title << ": " << text << std::endl;
    }
    void show_warning(const std::string& title, const std::string& text) override {
        std::cerr << title << ": " << text << std::endl;
    }
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string&) override { return ""; }
};

class TkDialogs : public Dialogs {
public:
    explicit TkDialogs(const std::shared_ptr<tk::Host>& host)
        : host_(host),
          raw_(host.get()),
          thread_(std::this_thread::get_id()),
          queue_(host->handoffs()) {}

    const tk::Host* host() const { return raw_; }

    void show_error(const std::string& title, const std::string& text) override {
        if (!box("error", "ok", title, text)) console_.show_error(title, text);
    }
    void show_info(const std::string& title, const std::string& text) override {
        if (!box("info", "ok", title, text)) console_.show_info(title, text);
    }
    void show_warning(const std::string& title, const std::string& text) override {
        if (!box("warning", "ok", title, text)) console_.show_warning(title, text);
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override {
        std::string answer;
        if (!box("question", "yesno", title, text, &answer)) {
            return console_.ask_yes_no(title, text);
        }
        return answer == "yes";
    }
    SaveChoice ask_save_discard_cancel(const std::string& title, const std::string& text) override {
        std::shared_ptr<tk::Host> host = usable();
        if (!host) return console_.ask_save_discard_cancel(title, text);
        // tk_dialog gives the index of the button pressed, -1 when the box was closed;
        // unlike tk_messageBox it lets the buttons speak Japanese.
        const std::string pressed = host->eval({"tk_dialog", ".solvanto_save_question", title, text,
                                                "questhead", "0", "保存", "破棄", "キャンセル"});
        if (pressed == "0") return SaveChoice::save;
        if (pressed == "1") return SaveChoice::discard;
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string& initial_dir) override {
        std::shared_ptr<tk::Host> host = usable();
        if (!host) return console_.choose_folder(initial_dir);
        return host->eval(
            {"tk_chooseDirectory", "-parent", ".", "-initialdir", initial_dir, "-mustexist", "1"});
    }

private:
    std::shared_ptr<tk::Host> usable() const {
        if (std::this_thread::get_id() != thread_) return nullptr;
        std::shared_ptr<tk::Host> host = host_.lock();
        if (!host || host->closed()) return nullptr;
        return host;
    }

    // A box over the window. Asked from another thread (a job's worker), it is handed
    // to the window's thread and the caller waits until the user has closed it; once
    // the window's event loop has stopped it goes to the console instead.
    bool box(const char* icon, const char* type, const std::string& title, const std::string& text,
             std::string* answer = nullptr) {
        bool shown = false;
        auto show = [&] {
            std::shared_ptr<tk::Host> host = host_.lock();
            if (!host || host->closed()) return;
            std::string result = host->eval({"tk_messageBox", "-parent", ".", "-icon", icon,
                                             "-type", type, "-title", title, "-message", text});
            if (answer) *answer = result;
            shown = true;
        };
        if (std::this_thread::get_id() == thread_) {
            show();
        } else {
            queue_->run(show);
        }
        return shown;
    }

    std::weak_ptr<tk::Host> host_;
    const tk::Host* raw_;
    std::thread::id thread_;
    std::shared_ptr<tk::MainThreadQueue> queue_;
    ConsoleDialogs console_;
};

std::unique_ptr<Dialogs>& current() {
    static std::unique_ptr<Dialogs> service = std::make_unique<ConsoleDialogs>();
    return service;
}

// Guards the choice of service: a job's worker asks for a box while the main thread
// may put a window's service in place.
std::mutex& service_lock() {
    static std::mutex lock;
    return lock;
}

// The services that windows put in place and took out again. They are kept, not
// destroyed, so that a worker still inside one of them never finds it gone.
void retire(std::unique_ptr<Dialogs> service) {
    static std::vector<std::unique_ptr<Dialogs>> retired;
    retired.push_back(std::move(service));
}

bool replaceable() {
    Dialogs* service = current().get();
    return dynamic_cast<ConsoleDialogs*>(service) != nullptr ||
           dynamic_cast<TkDialogs*>(service) != nullptr;
}

}  // namespace

Dialogs& dialogs() {
    std::lock_guard held(service_lock());
    return *current();
}

std::unique_ptr<Dialogs> set_dialogs(std::unique_ptr<Dialogs> replacement) {
    std::lock_guard held(service_lock());
    std::unique_ptr<Dialogs> previous = std::move(current());
    current() = std::move(replacement);
    return previous;
}

void use_window_dialogs(const std::shared_ptr<tk::Host>& host) {
    std::lock_guard held(service_lock());
    if (host && host->has_tk() && replaceable()) {
        retire(std::move(current()));
        current() = std::make_unique<TkDialogs>(host);
    }
}

void drop_window_dialogs(const tk::Host* host) {
    std::lock_guard held(service_lock());
    auto* service = dynamic_cast<TkDialogs*>(current().get());
    if (service != nullptr && service->host() == host) {
        retire(std::move(current()));
        current() = std::make_unique<ConsoleDialogs>();
    }
}
