// The run settings of a pass, the solver command line and the run control files.
#pragma once

#include <string>
#include <vector>

class EDITOR_templates {
public:
    explicit EDITOR_templates(const std::string& exepath);
    virtual ~EDITOR_templates() = default;

    std::string exepath;
    std::vector<std::string> command;
    std::string dat_format;
    std::string pdat_format;

    void get_exe_command();
    void make_ctrl_files();
    void write_part_dat();
};
