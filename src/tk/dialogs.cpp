#include "tk/dialogs.h"

#include <iostream>

namespace {

// Until a window toolkit service is installed, boxes are written to standard error.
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
    std::string choose_folder(const std::string&) override { return ""; }
};

std::unique_ptr<Dialogs>& current() {
    static std::unique_ptr<Dialogs> service = std::make_unique<ConsoleDialogs>();
    return service;
}

}  // namespace

Dialogs& dialogs() { return *current(); }

std::unique_ptr<Dialogs> set_dialogs(std::unique_ptr<Dialogs> replacement) {
    std::unique_ptr<Dialogs> previous = std::move(current());
    current() = std::move(replacement);
    return previous;
}
