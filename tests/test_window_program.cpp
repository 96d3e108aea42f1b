// The real program in the window mode: its editor window is found on the display as a
// user sees it and closed by its close button or by its close box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support.h"
#include "tk/host.h"
#include "x11_client.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Asks the program's interpreter through Tk's "send", from an interpreter of our own
// on the same display.
class ProgramWindow {
public:
    explicit ProgramWindow(pid_t pid) : pid_(std::to_string(pid)) {}

    // Waits until the program's window is shown; false when it never appears.
    bool wait_shown() {
        return probe_.pump_until(
            [&] {
                app_ = find_app();
                return !app_.empty() && ask("winfo ismapped .") == "1";
            },
            std::chrono::seconds(60));
    }
    std::string ask(const std::string& script) { return probe_.eval({"send", app_, script}); }
    x11_client::WindowId id_of(const std::string& script) {
        return std::stoul(ask(script), nullptr, 16);
    }

private:
    std::string find_app() {
        const std::string names = probe_.eval({"winfo", "interps"});
        const int count = std::stoi(probe_.eval({"llength", names}));
        for (int i = 0; i < count; ++i) {
            const std::string name = probe_.eval({"lindex", names, std::to_string(i)});
            try {
                if (probe_.eval({"send", name, "pid"}) == pid_) return name;
            } catch (const tk::TclError&) {
                // An interpreter that went away meanwhile, or our own.
            }
        }
        return "";
    }

    tk::Host probe_{true};
    std::string pid_;
    std::string app_;
};

}  // namespace

TEST(WindowProgram, EditorWindowShowsItsTabsAndClosesWithStatusZeroWritingNothing) {
    REQUIRE_DISPLAY();
    enum class Way { close_button, close_box };
    for (Way way : {Way::close_button, Way::close_box}) {
        SCOPED_TRACE(way == Way::close_button ? "close button" : "close box");
        TempDir dir;
        fs::copy_file(fs::path(SOLVANTO_SOURCE_DIR) / "examples" / "beam.inp", dir / "deck.inp");
        // Results of an earlier run, which only a run from the editor deletes.
        fs::create_directories(dir / "deck" / "fstrRES" / "STEP1");

        auto child = ChildProcess::start({SOLVANTO_BINARY, (dir / "deck.inp").string()});
        StreamCollector out(std::move(child->out()), true);
        StreamCollector err(std::move(child->err()), true);
        // A failed check must not leave the program's window behind.
        struct EndOnExit {
            ChildProcess& process;
            ~EndOnExit() {
                if (!process.finished()) process.terminate();
            }
        } end_on_exit{*child};
        {
            ProgramWindow window(child->pid());
            ASSERT_TRUE(window.wait_shown()) << "the editor window did not appear";
            EXPECT_EQ(window.ask("wm title ."), "エディタ");
            EXPECT_EQ(window.ask("lmap t [.notebook tabs] {.notebook tab $t -text}"),
                      "ファイル編集 実行環境");

            x11_client::Connection x;
            const x11_client::WindowId toplevel = x.toplevel_of(window.id_of("winfo id ."));
            const auto titled = x.windows_titled("エディタ");
            EXPECT_NE(std::find(titled.begin(), titled.end(), toplevel), titled.end())
                << "no top-level window titled エディタ";
            if (way == Way::close_button) {
                EXPECT_EQ(window.ask(".frame_cvtbtn.quitbtn cget -text"), "閉じる");
                x.click(window.id_of("winfo id .frame_cvtbtn.quitbtn"));
            } else {
                x.request_close(toplevel);
            }
        }
        // A window that stays open fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!child->finished() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!child->finished()) {
            ADD_FAILURE() << "the program did not end";
            child->terminate();
        }
        const int status = child->wait();
        std::string printed, complaints;
        for (const std::string& line : out.finish()) printed += line;
        for (const std::string& line : err.finish()) complaints += line;
        EXPECT_EQ(status, 0) << complaints;
        EXPECT_EQ(printed,
                  "正常に終了：.inpファイル読み込み\n正常に終了：FrontISTRモデル書き出し\n");
        EXPECT_TRUE(fs::exists(dir / "deck" / "job.msh"));
        EXPECT_FALSE(fs::exists(dir / "deck" / "hecmw_ctrl.dat"));
        EXPECT_TRUE(fs::exists(dir / "deck" / "fstrRES" / "STEP1"));
    }
}
