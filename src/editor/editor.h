// The editor window of a pass: the first window, its run settings, the include file
// list with the text editor, the execution-settings tab and the two appearances.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "functions/editor_templates.h"
#include "tk/host.h"
#include "tk/widget.h"

class EDITOR : public EDITOR_templates {
public:
    // Makes the first window of the pass (with Tk, its icon and the light theme when
    // with_window is true; an interpreter without Tk otherwise), checks the resource
    // files beside the program, then the run settings at their defaults.
    EDITOR(const std::string& inp_path, const std::string& exepath, bool with_window);

    std::string root_dir;  // the program's own folder: icon.ico, file.png, the ParaView script
    std::string inc_dir;   // the include folder the editor shows
    std::string img;       // the Tk image of file.png (the solver-folder button's picture)
    std::set<std::string> editing_files;
    std::string version;
    // "alt" (light) or "black" (dark): the appearance in force.
    std::string select_theme = "alt";

    // The window of the pass (".") and the editor's widgets, made by make_window.
    tk::Widget root, notebook, edit_tab, main_frame, setting_tab;
    // The first tab: the include file list and the text editor.
    tk::Widget filetree, file_tree, text_frame, text, scrollbar;
    // The include file loaded in the text editor, if any.
    std::optional<std::string> current_file;

    // The editor step: returns when the run button ended the window's event loop,
    // after the run control files have been written. The close button and the close
    // box end the program (ProgramExit with status 0).
    void editor();
    void make_window();
    void exe_quit_button();

    // The first tab (include files).
    void make_filetree();
    void make_texteditor();
    void refresh_file_list();
    void on_file_select();
    void highlight_syntax();
    void on_text_modified();
    void ctrl_s_save();
    void save_file();
    void set_editing_flag(const std::string& filename);
    void clear_editing_flag(const std::string& filename);
    // Before an action that would drop unsaved edits of the text (another file
    // selected, "実行", "閉じる", the close box): asks whether to save them, discard
    // them or cancel. False when the action is to be cancelled.
    bool settle_unsaved_edits();

    // The second tab (run settings): its widgets, its first refresh and its commands.
    void make_setting();
    // A ttk label `name` in `frame` with the text `word`, `w` characters wide ("" for the
    // natural width), the text anchored at `anc`, placed by grid at row r, column c
    // spanning cspan columns, with the paddings xpad and ypad (a number or a pair).
    tk::Widget make_label(const tk::Widget& frame, const std::string& name, const std::string& word,
                          int r, int c, const std::string& w, const std::string& xpad,
                          const std::string& ypad, const std::string& anc = "center",
                          int cspan = 1);

    // The appearance named by select_theme, applied to the current window.
    void fix_appearance();
    void fix_editor_apperance();

    // Replaces the pass's window by a new one (the monitor's), with the run settings
    // back at their defaults and the solver folder kept.
    void open_window(bool with_window);
    // Closes the current window of the pass (nothing when there is none). Must run on
    // the thread that made the window.
    void close_window();

private:
    // Set by the run button: ends the editor's event loop.
    bool run_pressed_ = false;
};

// The core-count label of the current editor window's settings tab.
extern tk::Widget l_ncore;

// The colours of an appearance ("black" dark, any other light): background and text
// of the text boxes and lists, and the text of header and comment lines.
struct AppearanceColors {
    const char* background;
    const char* text;
    const char* header;
    const char* comment;
};
AppearanceColors appearance_colors(const std::string& theme);

// The resource files that must lie beside the program in every mode.
inline constexpr const char* kIconFile = "icon.ico";
inline constexpr const char* kButtonImageFile = "file.png";

// Fails, naming the file, when one of them is missing or unreadable in root_dir.
void check_program_files(const std::string& root_dir);
