// The editor window of a pass: the first window, its run settings.
#pragma once

#include <string>

#include "functions/editor_templates.h"

class EDITOR : public EDITOR_templates {
public:
    // Makes the first window of the pass (none in the no-window mode) and the run
    // settings at their defaults.
    EDITOR(const std::string& inp_path, const std::string& exepath, bool with_window);

    // Step 2: shows the editor and returns when its event loop ends.
    void editor();
    // Closes the current window of the pass (nothing when there is none).
    void close_window();
};
