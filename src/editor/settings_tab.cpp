// The execution-settings tab of the editor window. (Being written.)
#include "editor/editor.h"

void EDITOR::make_setting() {}
