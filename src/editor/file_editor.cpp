// The first tab of the editor window: the include file list and the text editor.
// (Being written: the list and the editor are still empty.)
#include "editor/editor.h"

void EDITOR::make_filetree() {}
void EDITOR::make_texteditor() {}
void EDITOR::refresh_file_list() {}
void EDITOR::on_file_select() {}
void EDITOR::highlight_syntax() {}
void EDITOR::on_text_modified() {}
void EDITOR::ctrl_s_save() {}
void EDITOR::save_file() {}
void EDITOR::set_editing_flag(const std::string&) {}
void EDITOR::clear_editing_flag(const std::string&) {}
bool EDITOR::settle_unsaved_edits() {
    return true;
}
