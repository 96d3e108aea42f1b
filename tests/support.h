// Shared test fixtures: temporary folders, running the real program, reading files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "functions/errors.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Restores the working folder when the scope ends (the model writer changes it).
class KeepWorkingDir {
public:
    KeepWorkingDir() : saved_(std::filesystem::current_path()) {}
    ~KeepWorkingDir() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), in a working folder, with extra environment
// variables (an empty value removes the variable), and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workdir = "",
                      const std::map<std::string, std::string>& env = {});

std::string read_file(const std::filesystem::path& path);

// The message of the Failure that f raises; fails the test when it raises none.
template <class F>
std::string failure_message(F f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.what();
    }
    ADD_FAILURE() << "no Failure raised";
    return "";
}
void write_file(const std::filesystem::path& path, const std::string& text);

// Window tests need a display (the suite runs under xvfb-run). Without one they skip,
// except in CI, where a missing display is a failure.
inline bool window_tests_possible() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") {
        ADD_FAILURE() << "no display in CI: run the suite under xvfb-run";
    }
    return false;
}

// Defines the Tcl procedure "press_when_shown BUTTON" in a window's interpreter: it
// presses the button of a modal box (".__tk__messagebox.yes") once the box is shown,
// so that a test can answer a box without blocking.
template <class Host>
void define_box_presser(Host& host) {
    host.eval({"proc", "press_when_shown", "button",
               "if {[winfo exists $button]} {$button invoke} else "
               "{after 20 [list press_when_shown $button]}"});
}

}  // namespace testing_support

#define REQUIRE_DISPLAY()                                  \
    do {                                                   \
        if (!::testing_support::window_tests_possible()) { \
            if (::testing::Test::HasFailure()) return;     \
            GTEST_SKIP() << "no display (DISPLAY unset)";  \
        }                                                  \
    } while (0)
