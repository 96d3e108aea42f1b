// The editor window: the first window of a pass and the editor step.
#include "editor/editor.h"

#include <filesystem>
#include <fstream>

#include "functions/textio.h"
#include "platform/program_dir.h"
#include "tk/dialogs.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

// Builds the editor window, runs its event loop and replaces the window by another one on request.
// The constructor has the Tcl interpreter and its first window made before any member is set, and
// the other methods reach both through tk_host and root. The editor step fills the window with two
// tabs and a button bar, then waits until the run command sets run_pressed_. Run, quit and the
// close box first pass through settle_unsaved_edits, which can keep the window open.
constexpr const char* kEditorTitle = "エディタ";
constexpr const char* kVersionText = "Ver: 1.0\n2025.07.11";
constexpr const char* kLightTheme = "alt";
constexpr const char* kThemePackage = "ttk::theme::black";
constexpr const char* kIconImage = "solvanto_icon";
constexpr const char* kButtonImage = "solvanto_file_img";
constexpr const char* kEditorGeometry = "580x500+100+100";
constexpr const char* kEditTabCaption = "ファイル編集";
constexpr const char* kSettingTabCaption = "実行環境";
constexpr const char* kRunCaption = "実行";
constexpr const char* kQuitCaption = "閉じる";
constexpr const char* kRunCommand = "::solvanto::editor_run";
constexpr const char* kQuitCommand = "::solvanto::editor_quit";
constexpr const char* kModifiedCommand = "::solvanto::text_modified";
constexpr const char* kSaveCommand = "::solvanto::ctrl_s_save";

// A resource file beside the program must be there and readable, with or without a
// window.
std::string checked_resource(const std::string& root_dir, const char* name) {
    const std::string path = (fs::path(root_dir) / name).string();
    std::ifstream in(path, std::ios::binary);
    // Opening alone is not enough: on Linux a folder can be opened as a stream too, so the file
    // type is checked as well.
    if (!in || !fs::is_regular_file(path)) {
        throw Failure("the program's file \"" + std::string(name) +
                      "\" is missing or unreadable: " + path);
    }
    // One byte is read because a file can open and still fail on reading. An empty file passes
    // here: it sets eof and fail, but not bad.
    char probe = 0;
    in.read(&probe, 1);
    if (in.bad()) {
        throw Failure("the program's file \"" + std::string(name) + "\" cannot be read: " + path);
    }
    return path;
}

// The pass's interpreter with its first window: the theme package loaded, the light
// theme in force, the default icon and the title set, the button picture loaded.
std::shared_ptr<tk::Host> make_window_host(const std::string& root_dir, bool with_window) {
    // Both files are checked before the interpreter exists, so a missing one fails the same way
    // when no window is wanted.
    const std::string icon_path = checked_resource(root_dir, kIconFile);
    const std::string image_path = checked_resource(root_dir, kButtonImageFile);
    auto host = std::make_shared<tk::Host>(with_window);
    if (!with_window) return host;
    // Loading the dark theme's package now lets fix_appearance switch to "black" later with
    // nothing but "theme use".
    host->eval({"package", "require", kThemePackage});
    host->eval({"ttk::style", "theme", "use", kLightTheme});
    try {
        host->eval({"package", "require", "img::ico"});
        host->eval({"image", "create", "photo", kIconImage, "-file", icon_path, "-format",
                    "ico -index 0"});
    } catch (const tk::TclError& e) {
        throw Failure("the window icon \"" + std::string(kIconFile) +
                      "\" cannot be read: " + e.what());
    }
    // With -default the icon also applies to toplevel windows created later.
    host->eval({"wm", "iconphoto", ".", "-default", kIconImage});
    host->eval({"wm", "title", ".", kEditorTitle});
    try {
        host->eval({"image", "create", "photo", kButtonImage, "-file", image_path});
    } catch (const tk::TclError& e) {
        throw Failure("the button picture \"" + std::string(kButtonImageFile) +
                      "\" cannot be read: " + e.what());
    }
    return host;
}

}  // namespace

// Stops at the first failure: with both files missing, the message names the icon only.
void check_program_files(const std::string& root_dir) {
    checked_resource(root_dir, kIconFile);
    checked_resource(root_dir, kButtonImageFile);
}

namespace {

// For "/data/run.inp" the result is "/data/", then what deck_name returns, then "/include". An
// empty path gives the relative "include", which depends on the working folder.
std::string include_folder(const std::string& inp_path) {
    if (inp_path.empty()) return "include";
    return (fs::path(inp_path).parent_path() / deck_name(inp_path) / "include").string();
}

}  // namespace

// The base class is initialised before root_dir, so program_dir() is called for the host and again
// in the body.
EDITOR::EDITOR(const std::string& inp_path, const std::string& exepath_, bool with_window)
    : EDITOR_templates(exepath_, make_window_host(program_dir(), with_window)) {
    root_dir = program_dir();
    inc_dir = include_folder(inp_path);
    img = with_window ? kButtonImage : "";
    use_window_dialogs(tk_host);
    editing_files.clear();
    version = kVersionText;
    root = tk::Widget(tk_host, ".");
}

void EDITOR::editor() {
    tk_host->eval({"wm", "geometry", ".", kEditorGeometry});
    // Must precede make_window, which ends by applying select_theme.
    select_theme = kLightTheme;
    make_window();
    // Cleared before the loop, or a second call would return at once on the flag left by the
    // first.
    run_pressed_ = false;
    tk_host->run_until([this] { return run_pressed_; });
    // The loop also ends when the window was destroyed without either button.
    if (!run_pressed_) throw ProgramExit{0};
    write_part_dat();
}

void EDITOR::make_window() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    notebook = tk::make_widget(host, "ttk::notebook", root.child_path("notebook"));
    edit_tab = tk::make_widget(host, "ttk::frame", notebook.child_path("edit_tab"));
    notebook.call({"add", edit_tab.path(), "-text", kEditTabCaption});
    main_frame = tk::make_widget(host, "ttk::frame", edit_tab.child_path("main_frame"));
    host->eval({"pack", main_frame.path(), "-fill", "both", "-expand", "1"});

    // The list is filled right here from inc_dir, so that folder must exist: directory_iterator
    // throws otherwise.
    make_filetree();
    make_texteditor();

    host->create_command(kModifiedCommand, [this](const tk::CommandArgs&) {
        on_text_modified();
        return std::string();
    });
    host->create_command(kSaveCommand, [this](const tk::CommandArgs&) {
        ctrl_s_save();
        return std::string();
    });
    // Tk raises this event when the modified flag changes; on_text_modified sets the flag back to
    // 0 so that the next edit raises it again.
    if (text.made()) host->eval({"bind", text.path(), "<<Modified>>", kModifiedCommand});
    // A binding on the toplevel also fires for the widgets inside it, so the shortcut does not
    // depend on the text having the focus.
    host->eval({"bind", root.path(), "<Control-s>", kSaveCommand});

    setting_tab = tk::make_widget(host, "ttk::frame", notebook.child_path("setting_tab"));
    notebook.call({"add", setting_tab.path(), "-text", kSettingTabCaption});
    make_setting();
    // Packed before the notebook: pack hands out space in order, so the button bar keeps its
    // height when the window gets small.
    exe_quit_button();
    host->eval({"pack", notebook.path(), "-fill", "both", "-expand", "1"});

    // Runs last because the spin boxes are restyled by walking the widgets that exist at this
    // moment.
    fix_appearance();
    fix_editor_apperance();
}

void EDITOR::exe_quit_button() {
    const std::shared_ptr<tk::Host>& host = tk_host;
    tk::Widget frame_cvtbtn = tk::make_widget(host, "ttk::frame", root.child_path("frame_cvtbtn"));
    host->eval({"pack", frame_cvtbtn.path(), "-side", "bottom", "-fill", "x", "-pady", "0"});

    host->create_command(kRunCommand, [this](const tk::CommandArgs&) {
        // A cancelled question or a failed save leaves the flag false, and the event loop goes on.
        if (settle_unsaved_edits()) run_pressed_ = true;
        return std::string();
    });
    // The end of the program passes through the step sequence and the entry as a
    // request, not as a failure.
    host->create_command(kQuitCommand, [this](const tk::CommandArgs&) -> std::string {
        if (!settle_unsaved_edits()) return "";
        throw ProgramExit{0};
    });
    tk::Widget cvtbtn = tk::make_widget(host, "ttk::button", frame_cvtbtn.child_path("cvtbtn"),
                                        {"-text", kRunCaption, "-command", kRunCommand});
    tk::Widget quitbtn = tk::make_widget(host, "ttk::button", frame_cvtbtn.child_path("quitbtn"),
                                         {"-text", kQuitCaption, "-command", kQuitCommand});
    host->eval({"pack", cvtbtn.path(), "-side", "left", "-fill", "x", "-padx", "5", "-pady", "10"});
    host->eval(
        {"pack", quitbtn.path(), "-side", "right", "-fill", "x", "-padx", "5", "-pady", "10"});
    // Takes over from Tk's default of destroying the window, so the close box asks about unsaved
    // edits too.
    host->eval({"wm", "protocol", ".", "WM_DELETE_WINDOW", kQuitCommand});
}

// The old host is closed before the new one is made. If making it throws, tk_host stays empty and
// a later close_window does nothing.
void EDITOR::open_window(bool with_window) {
    close_window();
    tk_host = make_window_host(root_dir, with_window);
    img = with_window ? kButtonImage : "";
    use_window_dialogs(tk_host);
    reset_run_settings(exepath);
    root = tk::Widget(tk_host, ".");
}

void EDITOR::close_window() {
    if (!tk_host) return;
    // The dialogs are detached while the host is still there. The explicit close matters because
    // tk_host is shared: resetting this pointer alone would not end a host that has another owner.
    drop_window_dialogs(tk_host.get());
    tk_host->close();
    tk_host.reset();
}
