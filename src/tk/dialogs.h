// The message boxes and the folder chooser, behind one interface so that tests can
// put a fake in place of the modal windows.
#pragma once

#include <memory>
#include <string>

namespace tk {
class Host;
}

// The answer to a question about changes that are not yet saved.
enum class SaveChoice { save, discard, cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual void show_info(const std::string& title, const std::string& text) = 0;
    virtual void show_warning(const std::string& title, const std::string& text) = 0;
    // Asks a yes/no question; true for yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // Asks whether to save changes, discard them or cancel the action that would drop
    // them (buttons "保存", "破棄", "キャンセル"); closing the box cancels.
    virtual SaveChoice ask_save_discard_cancel(const std::string& title,
                                               const std::string& text) = 0;
    // The chosen folder, or "" when the user cancelled.
    virtual std::string choose_folder(const std::string& initial_dir) = 0;
};

// The service in use (the console until a window puts Tk's boxes in place, unless a
// test replaced it).
Dialogs& dialogs();
// Replaces the service; returns the previous one.
std::unique_ptr<Dialogs> set_dialogs(std::unique_ptr<Dialogs> replacement);

// The window mode: Tk's modal boxes over the root window of `host`. Put in place only
// while the console service or another window's Tk service is in force, so that a
// test's fake stays. A box asked for on another thread (a job's worker) is handed to
// the window's thread and shown there, the caller waiting until it is closed; once the
// window's event loop has stopped, boxes go to the console.
void use_window_dialogs(const std::shared_ptr<tk::Host>& host);
// Back to the console when the Tk service of `host` is in force (the window closes).
void drop_window_dialogs(const tk::Host* host);
