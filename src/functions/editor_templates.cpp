// Run settings (being written).
#include "functions/editor_templates.h"

EDITOR_templates::EDITOR_templates(const std::string& exepath_) : exepath(exepath_) {}
void EDITOR_templates::get_exe_command() {}
void EDITOR_templates::make_ctrl_files() {}
void EDITOR_templates::write_part_dat() {}
