// The message boxes and the folder chooser, behind one interface so that tests can
// put a fake in place of the modal windows.
#pragma once

#include <memory>
#include <string>

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual void show_info(const std::string& title, const std::string& text) = 0;
    virtual void show_warning(const std::string& title, const std::string& text) = 0;
    // Asks a yes/no question; true for yes.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // The chosen folder, or "" when the user cancelled.
    virtual std::string choose_folder(const std::string& initial_dir) = 0;
};

// The service in use (the Tk boxes unless a test replaced them).
Dialogs& dialogs();
// Replaces the service; returns the previous one.
std::unique_ptr<Dialogs> set_dialogs(std::unique_ptr<Dialogs> replacement);
