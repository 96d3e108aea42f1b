// The editor window (being written).
#include "editor/editor.h"

EDITOR::EDITOR(const std::string&, const std::string& exepath, bool)
    : EDITOR_templates(exepath) {}
void EDITOR::editor() {}
void EDITOR::close_window() {}
