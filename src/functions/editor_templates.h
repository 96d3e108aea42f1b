// The run settings of a pass, the solver command line and the run control files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tk/host.h"

class EDITOR_templates {
public:
    // The run settings at their defaults, as variables of the pass's interpreter `host`
    // (with Tk in the window mode, without it otherwise).
    EDITOR_templates(const std::string& exepath, std::shared_ptr<tk::Host> host);
    // The same with an interpreter of its own, without Tk.
    explicit EDITOR_templates(const std::string& exepath);
    virtual ~EDITOR_templates() = default;

    // The interpreter of the pass's current window; null once the window is closed.
    std::shared_ptr<tk::Host> tk_host;

    tk::StringVar tnum_var;   // threads of each solver process, as text
    tk::StringVar pnum_var;   // domains of a split run, as text
    tk::BoolVar part_select;  // split run on or off
    std::string exepath;      // the solver folder (real, absolute path)

    std::vector<std::string> command;
    std::string dat_format;
    std::string pdat_format;

    // New run settings at their defaults in the current interpreter, for the solver
    // folder `exepath` (also used when a new window of the pass is made).
    void reset_run_settings(const std::string& exepath);

    void get_exe_command();
    void make_ctrl_files();
    void write_part_dat();
};

// The real path of a folder: absolute, normalised, links resolved as far as the folder
// exists (a missing folder is no failure).
std::string real_folder_path(const std::string& folder);

// The file names the solver tools read in the working folder.
inline constexpr const char* kRunControlFile = "hecmw_ctrl.dat";
inline constexpr const char* kPartControlFile = "hecmw_part_ctrl.dat";
