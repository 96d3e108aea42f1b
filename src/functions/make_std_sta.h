// The status table of a solver run: the box-drawn summary of substeps, contact
// iterations and the live residual, shown in the monitor's status-table box and written
// (without the live residual row) to the status file STA/NEW_FSTR_<mm_dd_HH.MM.SS>.sta
// under the working folder.
//
// The table's state (the class of the last line, the counters and the open status
// file) is module-level: one job feeds it at a time, and the next job starts it anew.
#pragma once

#include <string>
#include <string_view>

#include "monitor/widgets.h"

// The four heading lines and the closing line of the table.
extern const std::string_view kStaHeader;
extern const std::string_view kStaFooter;

// Starts a job's table: resets the state, creates STA/ and the status file (named from
// the local time now), writes the heading to the file and appends it to sta_text.
// A folder or file that cannot be created is a failure; the table is then not started.
void sta_init(MonitorWidget& sta_text);

// Handles one line of the solver's standard output (line end included, as read).
void control_std_sta(std::string_view line, MonitorWidget& sta_text);

// The parts of the table, open to tests. Each works on the module's state.

// Classifies the line, updates the counters it carries and returns the new class:
// "" (nothing pending), "T" substep, "R" residual, "END" end marker, "!END" after it.
std::string judge_line(std::string_view line);
// The rows that a substep line completes (empty for the job's first substep).
std::string get_substep(std::string_view line);
// The contact row of the finished contact iteration; resets the contact counters.
std::string proc_cstep();
// The closing rows and the footer; writes them to the status file as well.
std::string proc_end();
// Shows the live residual row as the last line of sta (nothing for the substitute).
void print_curr_res(MonitorWidget& sta);

// The status file's name for a local time: "STA/NEW_FSTR_07_11_14.05.09.sta".
std::string sta_file_name(int month, int day, int hour, int minute, int second);
// The path of the status file the current table writes ("" before the first job).
std::string sta_current_path();

// Centres text in width columns, the odd blank on the right; wider text stays whole.
std::string sta_center(std::string_view text, std::size_t width);
