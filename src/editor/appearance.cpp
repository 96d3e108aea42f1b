// The light and the dark appearance of the windows. (Being written.)
#include "editor/editor.h"

void EDITOR::fix_appearance() {
    tk_host->eval({"ttk::style", "theme", "use", select_theme});
}
void EDITOR::fix_editor_apperance() {}
