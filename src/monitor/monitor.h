// The job runner: partitioner and solver runs, live output, status table, result
// conversion after the run.
#pragma once

#include "editor/editor.h"

class MONITOR : public virtual EDITOR {
public:
    MONITOR() : EDITOR("", "", false) {}

    bool quit_flag = false;

    void nogui_mode();
    void run_process();
};
