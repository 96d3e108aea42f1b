// The job-monitor window (being written). Until it exists, the window mode ends the
// program after the editor, with status 0.
#include "main.h"

void MONITOR::monitor_main() {
    Solvanto& app = app_of(*this);
    app.exit_status = 0;
    app.done = true;
}
