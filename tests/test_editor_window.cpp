// The editor window driven through its real widgets under a display: the run and
// close buttons, the close box, the settings tab and the two appearances.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "functions/templates.h"
#include "platform/solver_tools.h"
#include "support.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;
using testing_support::read_file;

namespace {

// The editor part with the writer's fixed texts beside it, as in the application
// object (the run control file takes the job title from there).
struct EditorWithTitle : templates, EDITOR {
    // "job" is the name that turns up as job.msh in the run control file. Bases are built in the
    // order of the struct's base list, so the texts exist before the editor part is constructed.
    EditorWithTitle() : templates("job"), EDITOR("", "solver", true) {}
};

// These paths must match the window's own widget names letter by letter, odd spellings such as
// ".filevtn" included. Each one extends the path of its parent, so a parent has to be defined
// above its children.
const std::string kSetting = ".notebook.setting_tab";
const std::string kPara = kSetting + ".para_frame";
const std::string kExe = kSetting + ".exe_frame";
const std::string kPartCheck = kPara + ".part_check";
const std::string kPnumSpin = kPara + ".pnum_spin";
const std::string kTnumSpin = kPara + ".tnum_spin";
const std::string kExePath = kExe + ".exe_path";
const std::string kExeCommand = kExe + ".exe_command";
const std::string kModeButton = kSetting + ".modebtn";
const std::string kFolderButton = kExe + ".filevtn";
const std::string kRunButton = ".frame_cvtbtn.cvtbtn";
const std::string kQuitButton = ".frame_cvtbtn.quitbtn";

// The number comes in already padded to four places, as in "   4".
std::string core_text(const std::string& number) {
    return "必要なコア数：" + number;
}

// The thread text is inserted as typed, so " 3 " keeps its blanks in the preview.
std::string solver_line(const std::string& threads) {
    return std::string(solver_tools::kSolver) + " -t " + threads;
}

std::string split_preview(const std::string& domains, const std::string& threads) {
    return std::string(solver_tools::kPartitioner) + "\n" + solver_tools::kMpiLauncher + " -np " +
           domains + " " + solver_line(threads);
}

// A fake folder chooser: answers from a list and records where it started.
struct FolderDialogs : Dialogs {
    std::vector<std::string> answers;
    std::vector<std::string> started_in;
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
    void show_warning(const std::string&, const std::string&) override {}
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    SaveChoice ask_save_discard_cancel(const std::string&, const std::string&) override {
        return SaveChoice::cancel;
    }
    std::string choose_folder(const std::string& initial_dir) override {
        started_in.push_back(initial_dir);
        // Each call uses up one answer, and front() on an empty vector is undefined, so a test has
        // to list one answer for each press of the folder button.
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// A built editor window in a temporary working folder (the run control files land
// there).
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        // The control files are written to the working folder, so it must be the temporary one
        // before a test runs the editor.
        fs::current_path(dir_.path());
        // The include folder of an empty deck path, which the file list reads.
        fs::create_directories(dir_ / "include");
        editor_ = std::make_unique<EditorWithTitle>();
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no editor has been made yet.
        if (editor_) editor_->close_window();
    }
    // The window as the editor step builds it, without its event loop.
    void build() {
        // editor() opens light by itself, with the theme "alt". Here make_window is called
        // directly, so the theme is set by hand.
        editor_->select_theme = "alt";
        editor_->make_window();
    }
    // Each word reaches Tcl as one argument, so paths and texts need no quoting. Several commands
    // at once have to go in as one script word, for example to "after".
    std::string tcl(std::initializer_list<std::string_view> words) {
        return editor_->tk_host->eval(words);
    }
    std::string cget(const std::string& widget, const char* option) {
        return tcl({widget, "cget", option});
    }
    std::string label_text(const std::string& widget) { return cget(widget, "-text"); }
    std::string core() { return l_ncore.call({"cget", "-text"}); }

    // Members are destroyed in reverse order: first the editor, then keep_ moves back to the old
    // working folder, and only then is the temporary folder removed. Reordering them would delete
    // the folder while the process is still in it.
    testing_support::TempDir dir_;
    testing_support::KeepWorkingDir keep_;
    std::unique_ptr<EditorWithTitle> editor_;
};

}  // namespace

TEST_F(EditorWindow, RunButtonWithNothingChangedWritesTheDefaultRunControlFile) {
    // editor() runs the event loop and returns only once a button ends it, so the press is queued
    // beforehand and happens 20 ms into the loop.
    tcl({"after", "20", kRunButton + " invoke"});
    editor_->editor();
    EXPECT_EQ(tcl({"wm", "title", "."}), "エディタ");
    // Lets Tk finish pending layout work, so that the geometry read next is the one the window
    // really has.
    tcl({"update"});
    EXPECT_EQ(tcl({"wm", "geometry", "."}), "580x500+100+100");
    EXPECT_EQ(label_text(kRunButton), "実行");
    EXPECT_EQ(label_text(kQuitButton), "閉じる");
    // apply runs an unnamed procedure, so the loop variable t does not stay behind in the
    // interpreter. Neither title contains a blank, so the resulting Tcl list reads as two plain
    // words.
    EXPECT_EQ(tcl({"apply", "{} {lmap t [.notebook tabs] {.notebook tab $t -text}}"}),
              "ファイル編集 実行環境");
    // The window stays open for the driver to close.
    EXPECT_TRUE(editor_->root.exists());

    editor_->make_ctrl_files();
    EXPECT_EQ(read_file(dir_ / "hecmw_ctrl.dat"), editor_->dat_format);
    EXPECT_NE(editor_->dat_format.find("TYPE=HECMW-ENTIRE\n job.msh\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "hecmw_part_ctrl.dat"));
    // Without a split the solver is started directly, with no MPI launcher in front and the
    // default of 4 threads.
    EXPECT_EQ(editor_->command, (std::vector<std::string>{solver_tools::kSolver, "-t", "4"}));
}

TEST_F(EditorWindow, SplitTickedBeforeRunWritesThePartitionControlFile) {
    // Both presses are in one script, so the box is ticked before the run button reads it.
    tcl({"after", "20", kPartCheck + " invoke; " + kRunButton + " invoke"});
    editor_->editor();
    // The files are read straight after editor() returns: the run press itself has written them.
    EXPECT_EQ(read_file(dir_ / "hecmw_part_ctrl.dat"),
              "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=4,DEPTH=2\n");
    EXPECT_NE(read_file(dir_ / "hecmw_ctrl.dat").find(" job_4\n"), std::string::npos);
    // Ticking the split turns 1 process with 4 threads into 4 processes with 1 thread, so the core
    // count stays at 4. The mesh name gets the domain count as its ending, job_4.
    EXPECT_EQ(editor_->command, (std::vector<std::string>{solver_tools::kMpiLauncher, "-np", "4",
                                                          solver_tools::kSolver, "-t", "1"}));
}

TEST_F(EditorWindow, CloseButtonAndCloseBoxEndTheProgramAndWriteNothing) {
    struct Way {
        const char* name;
        std::string script;
    } ways[] = {
        {"close button", kQuitButton + " invoke"},
        {"close box", "eval [wm protocol . WM_DELETE_WINDOW]"},
        {"window destroyed", "destroy ."},
    };
    // All three ways share one folder, so a control file written by any of them would also show up
    // in the later rounds.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // SetUp made the editor for the first round. Later rounds need a new one because each
        // round ends by dropping its own.
        if (!editor_) editor_ = std::make_unique<EditorWithTitle>();
        // The close box script reads back the handler registered for WM_DELETE_WINDOW and runs it,
        // which is what happens when the user closes the window.
        tcl({"after", "20", way.script});
        // A status of -1 remains if editor() returns normally, so the check for 0 also proves that
        // ProgramExit was raised.
        int status = -1;
        try {
            editor_->editor();
        } catch (const ProgramExit& exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(dir_ / "hecmw_ctrl.dat"));
        // In the third round the window is already destroyed, so close_window has to cope with
        // that.
        editor_->close_window();
        editor_.reset();
    }
}

TEST_F(EditorWindow, SettingsTabFollowsTheSplitAndTheCounts) {
    build();
    // The defaults.
    EXPECT_EQ(core(), core_text("   4"));
    EXPECT_EQ(label_text(kExeCommand), solver_line("4"));
    EXPECT_EQ(label_text(kExePath), editor_->exepath);
    EXPECT_EQ(tcl({kPnumSpin, "instate", "disabled"}), "1");
    EXPECT_EQ(cget(kPnumSpin, "-foreground"), "gray");
    EXPECT_EQ(label_text(kPara + ".pnum_label"), "分割数：");
    EXPECT_EQ(label_text(kPara + ".tnum_label"), "スレッド並列数：");
    EXPECT_EQ(label_text(kSetting + ".setting_tab_bottom.version_frame.ver_label"),
              "Ver: 1.0\n2025.07.11");

    // Ticking the split: domains enabled, one thread, four cores, two preview lines.
    tcl({kPartCheck, "invoke"});
    EXPECT_TRUE(editor_->part_select.get());
    EXPECT_EQ(tcl({kPnumSpin, "instate", "!disabled"}), "1");
    EXPECT_EQ(cget(kPnumSpin, "-foreground"), "");
    EXPECT_EQ(tcl({kTnumSpin, "get"}), "1");
    EXPECT_EQ(core(), core_text("   4"));
    EXPECT_EQ(label_text(kExeCommand), split_preview("4", "1"));

    // Two threads typed into the spin box: eight cores at once.
    tcl({kTnumSpin, "set", "2"});
    // 4 domains * 2 threads = 8 cores. The write to the field triggers the recount by itself, with
    // no key press or change of focus.
    EXPECT_EQ(core(), core_text("   8"));
    EXPECT_EQ(label_text(kExeCommand), split_preview("4", "2"));
    EXPECT_EQ(editor_->command.back(), "2");

    // The thread field emptied while typing, then letters and a decimal point: nothing
    // changes until it holds a whole number again.
    for (const char* typed : {"", "abc", "1.5", "+", " 2 3"}) {
        SCOPED_TRACE(typed);
        // A lone sign and a blank between digits are no whole number, while blanks around one are
        // accepted, as " 3 " shows below. Until then the last good pair, 4 domains and 2 threads,
        // stays in the count, the preview and the command.
        tcl({kTnumSpin, "set", typed});
        EXPECT_EQ(core(), core_text("   8"));
        EXPECT_EQ(label_text(kExeCommand), split_preview("4", "2"));
        EXPECT_EQ(editor_->command.back(), "2");
    }
    tcl({kTnumSpin, "set", " 3 "});
    // The count uses the parsed number, 4 * 3 = 12, while the preview shows the text as typed.
    EXPECT_EQ(core(), core_text("  12"));
    EXPECT_EQ(label_text(kExeCommand), split_preview("4", " 3 "));

    // Unticking: domains greyed and disabled, the core count is the thread count, the
    // partitioner line goes.
    tcl({kPartCheck, "invoke"});
    EXPECT_EQ(tcl({kPnumSpin, "instate", "disabled"}), "1");
    EXPECT_EQ(cget(kPnumSpin, "-foreground"), "gray");
    EXPECT_EQ(core(), core_text("   3"));
    EXPECT_EQ(label_text(kExeCommand), solver_line(" 3 "));
    // With the split off the domain count is not read.
    tcl({kPnumSpin, "set", "x"});
    tcl({kTnumSpin, "set", "5"});
    EXPECT_EQ(core(), core_text("   5"));
}

TEST_F(EditorWindow, CoreCountIsTheProductRightAlignedInFourPlaces) {
    build();
    struct Case {
        bool split;
        const char* domains;
        const char* threads;
        const char* shown;
    } cases[] = {
        {false, "4", "4", "   4"},
        {false, "junk", "+7", "   7"},
        {true, "4", "1", "   4"},
        {true, "-3", "2", "  -6"},
        {true, "0", "5", "   0"},
        {true, "-0", "-5", "   0"},
        {true, "100", "100", "10000"},
        {true, "007", "3", "  21"},
        {true, "99999999999999999999", "99999999999999999999",
         "9999999999999999999800000000000000000001"},
        {false, "4", "-12345", "-12345"},
        // White space of any kind around a count: an ideographic space, a no-break
        // space, a tab.
        {true, "\u30002\u3000", "\t3\u00a0", "   6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.domains) + " x " + c.threads);
        editor_->part_select.set(c.split);
        editor_->pnum_var.set(c.domains);
        editor_->tnum_var.set(c.threads);
        EXPECT_EQ(core(), core_text(c.shown));
    }
}

TEST_F(EditorWindow, FolderChooserCancelledChangesNothingAndPickedShowsTheFolder) {
    auto fake = std::make_unique<FolderDialogs>();
    // set_dialogs takes over the fake, so the test keeps a plain reference. It is valid until the
    // earlier dialogs are put back at the end, so started_in must be read before that.
    FolderDialogs& chooser = *fake;
    chooser.answers = {"", "/picked/solver", "/picked/again"};
    auto previous = set_dialogs(std::move(fake));
    build();
    const std::string start = editor_->exepath;

    tcl({kFolderButton, "invoke"});
    EXPECT_EQ(editor_->exepath, start);
    EXPECT_EQ(label_text(kExePath), start);

    tcl({kFolderButton, "invoke"});
    EXPECT_EQ(editor_->exepath, "/picked/solver");
    EXPECT_EQ(label_text(kExePath), "/picked/solver");
    EXPECT_EQ(label_text(kExeCommand), solver_line("4"));
    EXPECT_EQ(editor_->tnum_var.get(), "4");

    // A folder picked while the thread field is empty is still shown.
    tcl({kTnumSpin, "set", ""});
    tcl({kFolderButton, "invoke"});
    EXPECT_EQ(label_text(kExePath), "/picked/again");
    // The chooser starts in the folder currently set: twice in the first one, since the cancelled
    // call changed nothing, then in the folder picked second.
    EXPECT_EQ(chooser.started_in, (std::vector<std::string>{start, start, "/picked/solver"}));
    set_dialogs(std::move(previous));
}

TEST_F(EditorWindow, ModeSwitchRestylesTheWholeWindowAndASecondPressReturnsToLight) {
    build();
    const std::string main_frame = editor_->main_frame.path();
    // What the first tab holds once it is filled: a text editor and a file list, and
    // here also a spin box inside nested frames.
    editor_->text = tk::make_widget(editor_->tk_host, "text", main_frame + ".text");
    editor_->file_tree = tk::make_widget(editor_->tk_host, "ttk::treeview", main_frame + ".tree");
    // Two frames deep, so a restyling that visited only the direct children of the tab would miss
    // this spin box.
    tcl({"ttk::frame", main_frame + ".outer"});
    tcl({"ttk::frame", main_frame + ".outer.inner"});
    const std::string nested_spin = main_frame + ".outer.inner.spin";
    tcl({"ttk::spinbox", nested_spin});
    // Both are called by hand because the widgets above were added after make_window.
    editor_->fix_appearance();
    editor_->fix_editor_apperance();

    // The expected values for one appearance. The text colour is also that of the insertion
    // cursor, and header and comment are tags of the text editor.
    struct Look {
        const char* theme;
        const char* background;
        const char* text;
        const char* header;
        const char* comment;
    };
    const Look light{"alt", "white", "black", "purple", "green"};
    const Look dark{"black", "black", "white", "pink", "green yellow"};
    auto expect_look = [&](const Look& look) {
        SCOPED_TRACE(look.theme);
        EXPECT_EQ(editor_->select_theme, look.theme);
        EXPECT_EQ(tcl({"ttk::style", "theme", "use"}), look.theme);
        // A widget's own option overrides its style, so the styles are looked up here and the
        // options of the widgets are checked separately below.
        EXPECT_EQ(tcl({"ttk::style", "lookup", "wstyle.TSpinbox", "-fieldbackground"}),
                  look.background);
        EXPECT_EQ(tcl({"ttk::style", "lookup", "wstyle.TSpinbox", "-foreground"}), look.text);
        EXPECT_EQ(tcl({"ttk::style", "lookup", "wstyle.TSpinbox", "-insertcolor"}), look.text);
        EXPECT_EQ(tcl({"ttk::style", "lookup", "Treeview", "-background"}), look.background);
        EXPECT_EQ(tcl({"ttk::style", "lookup", "Treeview", "-foreground"}), look.text);
        EXPECT_EQ(tcl({"ttk::style", "lookup", "Treeview", "-fieldbackground"}), look.background);
        // ttk keeps style settings per theme, so fonts set under one theme are missing under the
        // other. They must be set again after a switch, which is why both looks are checked for
        // the same list.
        const std::pair<const char*, const char*> fonts[] = {
            {"TNotebook.Tab", "Meiryo 12"},    {"TCheckbutton", "Meiryo 10"},
            {"TButton", "Meiryo 9"},           {"TLabel", "Meiryo 10"},
            {"TLabelframe.Label", "Meiryo 8"}, {"Treeview", "Meiryo 10"},
        };
        for (const auto& [style, font] : fonts) {
            EXPECT_EQ(tcl({"ttk::style", "lookup", style, "-font"}), font) << style;
        }
        EXPECT_EQ(tcl({"ttk::style", "lookup", "TButton", "-anchor"}), "n");
        for (const std::string& spin : {kTnumSpin, nested_spin}) {
            SCOPED_TRACE(spin);
            EXPECT_EQ(cget(spin, "-style"), "wstyle.TSpinbox");
            EXPECT_EQ(cget(spin, "-font"), "Meiryo 9");
            EXPECT_EQ(cget(spin, "-justify"), "right");
            EXPECT_EQ(cget(spin, "-foreground"), look.text);
        }
        // A disabled spin box stays grey.
        EXPECT_EQ(cget(kPnumSpin, "-foreground"), "gray");
        EXPECT_EQ(cget(editor_->text.path(), "-background"), look.background);
        EXPECT_EQ(cget(editor_->text.path(), "-foreground"), look.text);
        EXPECT_EQ(cget(editor_->text.path(), "-insertbackground"), look.text);
        EXPECT_EQ(editor_->text.call({"tag", "cget", "header", "-foreground"}), look.header);
        EXPECT_EQ(editor_->text.call({"tag", "cget", "comment", "-foreground"}), look.comment);
        EXPECT_EQ(editor_->file_tree.call({"tag", "configure", "normal", "-foreground"}),
                  look.text);
        // Frames that hold widgets are walked through, not restyled.
        EXPECT_EQ(cget(main_frame + ".outer", "-style"), "");
        EXPECT_EQ(cget(main_frame + ".outer.inner", "-style"), "");
    };
    expect_look(light);
    tcl({kModeButton, "invoke"});
    expect_look(dark);
    // Going back has to undo every colour of the dark look, not just the theme name, so the full
    // check is repeated.
    tcl({kModeButton, "invoke"});
    expect_look(light);
}

TEST_F(EditorWindow, DarkEditorLeadsToADarkMonitorAndTheNextPassOpensLight) {
    tcl({"after", "20", kModeButton + " invoke; " + kRunButton + " invoke"});
    editor_->editor();
    EXPECT_EQ(editor_->select_theme, "black");
    // The monitor's window of the same pass takes the appearance the editor left.
    editor_->open_window(true);
    // select_theme outlives the closed window, and the new window is styled from it.
    editor_->fix_appearance();
    EXPECT_EQ(tcl({"ttk::style", "theme", "use"}), "black");
    // The pointer is about to take a new editor, and TearDown closes only the last one, so this
    // window is closed here.
    editor_->close_window();

    // The next pass makes a new object, and its editor opens light.
    editor_ = std::make_unique<EditorWithTitle>();
    tcl({"after", "20", kRunButton + " invoke"});
    editor_->editor();
    EXPECT_EQ(editor_->select_theme, "alt");
    EXPECT_EQ(tcl({"ttk::style", "theme", "use"}), "alt");
}

TEST_F(EditorWindow, FramedLabelsWidenWithTheWindowAndTheButtonBarKeepsItsPlace) {
    build();
    // The notebook lays out the tab in front, so the settings tab must be selected for its widths
    // to follow the window.
    tcl({".notebook", "select", kSetting});
    auto width_at = [&](const char* geometry) {
        tcl({"wm", "geometry", ".", geometry});
        // The resize takes effect only when Tk handles its events; without this the old width
        // would be read.
        tcl({"update"});
        return std::stoi(tcl({"winfo", "width", kExePath}));
    };
    const int narrow = width_at("580x500");
    // The window grows by 320 pixels and the label must gain more than 200 of them, which a label
    // of fixed width would not.
    EXPECT_GT(width_at("900x500"), narrow + 200);
    EXPECT_EQ(std::stoi(tcl({"winfo", "width", kExeCommand})),
              std::stoi(tcl({"winfo", "width", kExePath})));

    // Made small, the window gives up the notebook's room first.
    width_at("580x120");
    // Offset plus height gives the lower edge of the bar. It must equal the window's height, so at
    // 120 pixels the bar still ends at the bottom and is not cut off.
    const int bar_bottom = std::stoi(tcl({"winfo", "y", ".frame_cvtbtn"})) +
                           std::stoi(tcl({"winfo", "height", ".frame_cvtbtn"}));
    EXPECT_EQ(bar_bottom, std::stoi(tcl({"winfo", "height", "."})));
    EXPECT_EQ(tcl({"winfo", "ismapped", kQuitButton}), "1");
    // The run button at the left, the close button at the right.
    EXPECT_LT(std::stoi(tcl({"winfo", "x", kRunButton})),
              std::stoi(tcl({"winfo", "x", kQuitButton})));
}
