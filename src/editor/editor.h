// The editor window of a pass: the first window, its run settings.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "functions/editor_templates.h"
#include "tk/host.h"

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
    std::string select_theme = "alt";

    // The editor step: returns when the run button ended the window's event loop,
    // after the run control files have been written.
    void editor();
    // Replaces the pass's window by a new one (the monitor's), with the run settings
    // back at their defaults and the solver folder kept.
    void open_window(bool with_window);
    // Closes the current window of the pass (nothing when there is none). Must run on
    // the thread that made the window.
    void close_window();
};

// The resource files that must lie beside the program in every mode.
inline constexpr const char* kIconFile = "icon.ico";
inline constexpr const char* kButtonImageFile = "file.png";

// Fails, naming the file, when one of them is missing or unreadable in root_dir.
void check_program_files(const std::string& root_dir);
