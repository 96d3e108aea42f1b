// The window mode of the wrapper and the editor's first window; needs a display
// (CI runs under xvfb-run). Without one these tests skip, except in CI, where they fail
// (REQUIRE_DISPLAY, tests/support.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "editor/editor.h"
#include "support.h"
#include "tk/dialogs.h"
#include "tk/host.h"

TEST(TkWindow, ButtonCommandRunsInTheEventLoopAndItsExceptionComesBack) {
    REQUIRE_DISPLAY();
    tk::Host host(true);
    ASSERT_TRUE(host.has_tk());
    tk::StringVar label = host.make_string_var("日本語");
    int presses = 0;
    // The lambda refers to the local counter, so the command may only run while this test body
    // does.
    host.create_command("press", [&](const tk::CommandArgs&) {
        ++presses;
        return std::string();
    });
    host.eval({"ttk::button", ".b", "-textvariable", label.name(), "-command", "press"});
    host.eval({"pack", ".b"});
    // Tk's invoke runs the button's -command script at once, so the count can be checked without
    // entering the event loop.
    host.eval({".b", "invoke"});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(host.eval({".b", "cget", "-text"}), "日本語");

    // A timer runs a command that throws: the loop ends with that exception.
    host.create_command("fail_later",
                        [](const tk::CommandArgs&) -> std::string { throw ProgramExit{0}; });
    host.eval({"after", "1", "fail_later"});
    // The condition is never true, so the exception from the timer's command is the only way out
    // of this loop.
    EXPECT_THROW(host.run_until([] { return false; }), ProgramExit);

    bool fired = false;
    host.create_command("fire", [&](const tk::CommandArgs&) {
        fired = true;
        return std::string();
    });
    host.eval({"after", "5", "fire"});
    // The wait has a limit: a timer that never fires fails the test after five seconds instead of
    // hanging it.
    EXPECT_TRUE(host.pump_until([&] { return fired; }, std::chrono::seconds(5)));
    host.close();
    EXPECT_EQ(label.get(), "日本語");
}

TEST(TkWindow, EditorMakesItsFirstWindowWithIconAndLightTheme) {
    REQUIRE_DISPLAY();
    EDITOR editor("", "solver", true);
    ASSERT_TRUE(editor.tk_host && editor.tk_host->has_tk());
    // Use this reference only up to open_window() below, which makes a new window; after that the
    // host is read again through editor.tk_host.
    tk::Host& host = *editor.tk_host;
    EXPECT_EQ(host.eval({"wm", "title", "."}), "エディタ");
    EXPECT_EQ(host.eval({"ttk::style", "theme", "use"}), "alt");
    EXPECT_NE(host.eval({"ttk::style", "theme", "names"}).find("black"), std::string::npos);
    EXPECT_EQ(host.eval({"image", "type", editor.img}), "photo");
    EXPECT_EQ(host.eval({"image", "type", "solvanto_icon"}), "photo");
    EXPECT_NE(host.eval({"image", "width", "solvanto_icon"}), "0");
    EXPECT_EQ(editor.pnum_var.get(), "4");
    // Moved away from its default, so that the false read after open_window() proves a reset.
    editor.part_select.set(true);

    // The monitor's window: a new one, settings back at their defaults.
    editor.open_window(true);
    EXPECT_FALSE(editor.part_select.get());
    EXPECT_EQ(editor.tk_host->eval({"wm", "title", "."}), "エディタ");
    editor.close_window();
    // Closing twice must be harmless, and tk_host is null afterwards.
    editor.close_window();
    EXPECT_EQ(editor.tk_host, nullptr);
}

namespace {

// Answers at once with fixed values and keeps the last box as title and message joined without a
// separator, so "情報" and "x" give "情報x".
struct RecordingDialogs : Dialogs {
    std::string last;
    void show_error(const std::string& t, const std::string& m) override { last = t + m; }
    void show_info(const std::string& t, const std::string& m) override { last = t + m; }
    void show_warning(const std::string& t, const std::string& m) override { last = t + m; }
    bool ask_yes_no(const std::string&, const std::string&) override { return true; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::discard;
    }
    std::string choose_folder(const std::string&) override { return "chosen"; }
};

}  // namespace

TEST(TkWindow, WindowBoxesAreTkBoxesAndTestFakesStay) {
    REQUIRE_DISPLAY();
    {
        EDITOR editor("", "solver", true);
        tk::Host& host = *editor.tk_host;
        // Presses a button of the modal box once it is shown.
        testing_support::define_box_presser(host);
        // The press is scheduled before the question is asked, because the call blocks until the
        // box is answered; the timer fires while the box waits. The same order holds for each box
        // below.
        host.eval({"after", "20", "press_when_shown .__tk__messagebox.yes"});
        EXPECT_TRUE(dialogs().ask_yes_no("確認", "日本語の {質問}"));
        host.eval({"after", "20", "press_when_shown .__tk__messagebox.no"});
        EXPECT_FALSE(dialogs().ask_yes_no("確認", "もう一度"));
        host.eval({"after", "20", "press_when_shown .__tk__messagebox.ok"});
        // There is no answer to compare: the check is that the call returns once "ok" is pressed.
        dialogs().show_error("エラー", "message");
        // The three-way question: each button gives its answer.
        const std::pair<const char*, SaveChoice> buttons[] = {{"button0", SaveChoice::save},
                                                              {"button1", SaveChoice::discard},
                                                              {"button2", SaveChoice::cancel}};
        for (const auto& [button, choice] : buttons) {
            host.eval(
                {"after", "20", std::string("press_when_shown .solvanto_save_question.") + button});
            EXPECT_EQ(dialogs().ask_save_discard_cancel("確認", "保存しますか?"), choice) << button;
        }
        editor.close_window();
        // The console again: no box, nothing blocks.
        EXPECT_FALSE(dialogs().ask_yes_no("確認", "no window"));
        EXPECT_EQ(dialogs().ask_save_discard_cancel("確認", "no window"), SaveChoice::cancel);
    }
    // The recorder is installed before the editor exists, to show that opening and closing a
    // window leaves a replacement in place. The earlier dialogs are held here until the end of the
    // test.
    auto previous = set_dialogs(std::make_unique<RecordingDialogs>());
    {
        EDITOR editor("", "solver", true);
        dialogs().show_info("情報", "x");
        // The cast is valid only while the recorder is still the installed object.
        EXPECT_EQ(static_cast<RecordingDialogs&>(dialogs()).last, "情報x");
        editor.close_window();
        EXPECT_EQ(dialogs().choose_folder("/"), "chosen");
    }
    // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches
    // this line and later tests get their dialogs back.
    set_dialogs(std::move(previous));
}
