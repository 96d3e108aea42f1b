// The job stage (being written).
#include "main.h"

void MONITOR::nogui_mode() {}
void MONITOR::run_process() {}
void Solvanto::run_exe() {
    partition = false;
    done = true;
}
