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

constexpr const char* kEditorTitle = "エディタ";
constexpr const char* kVersionText = "Ver: 1.0\n2025.07.11";
constexpr const char* kLightTheme = "alt";
constexpr const char* kThemePackage = "ttk::theme::black";
constexpr const char* kIconImage = "solvanto_icon";
constexpr const char* kButtonImage = "solvanto_file_img";

// A resource file beside the program must be there and readable, with or without a
// window.
std::string checked_resource(const std::string& root_dir, const char* name) {
    const std::string path = (fs::path(root_dir) / name).string();
    std::ifstream in(path, std::ios::binary);
    if (!in || !fs::is_regular_file(path)) {
        throw Failure("the program's file \"" + std::string(name) +
                      "\" is missing or unreadable: " + path);
    }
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
    const std::string icon_path = checked_resource(root_dir, kIconFile);
    const std::string image_path = checked_resource(root_dir, kButtonImageFile);
    auto host = std::make_shared<tk::Host>(with_window);
    if (!with_window) return host;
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

void check_program_files(const std::string& root_dir) {
    checked_resource(root_dir, kIconFile);
    checked_resource(root_dir, kButtonImageFile);
}

namespace {

std::string include_folder(const std::string& inp_path) {
    if (inp_path.empty()) return "include";
    return (fs::path(inp_path).parent_path() / deck_name(inp_path) / "include").string();
}

}  // namespace

EDITOR::EDITOR(const std::string& inp_path, const std::string& exepath_, bool with_window)
    : EDITOR_templates(exepath_, make_window_host(program_dir(), with_window)) {
    root_dir = program_dir();
    inc_dir = include_folder(inp_path);
    img = with_window ? kButtonImage : "";
    use_window_dialogs(tk_host);
    editing_files.clear();
    version = kVersionText;
}

void EDITOR::editor() {
    // The window itself is not built yet: the run button's outcome, with the run
    // settings as they stand.
    select_theme = kLightTheme;
    write_part_dat();
}

void EDITOR::open_window(bool with_window) {
    close_window();
    tk_host = make_window_host(root_dir, with_window);
    img = with_window ? kButtonImage : "";
    use_window_dialogs(tk_host);
    reset_run_settings(exepath);
}

void EDITOR::close_window() {
    if (!tk_host) return;
    drop_window_dialogs(tk_host.get());
    tk_host->close();
    tk_host.reset();
}
