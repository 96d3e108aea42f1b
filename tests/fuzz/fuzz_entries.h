// The bodies of the fuzz targets, one function each, shared by the libFuzzer programs
// (tests/fuzz/fuzz_*.cpp) and the replay of the kept corpora in the test suite, so that
// both run an input through exactly the same code. Each takes the input bytes; the
// program's own failures (exceptions) are the expected answer to a bad input and are
// caught inside, so only crashes, hangs, leaks and sanitizer reports stand out.
#pragma once

#include <filesystem>
#include <string_view>

namespace fuzz_entry {

// A scratch folder of this process for the files a target writes, created on first
// use: on the RAM-backed /dev/shm where there is one (the disk must not set the pace
// of millions of executions), otherwise in the temporary folder.
const std::filesystem::path& scratch_dir();

// A deck and one include file read, prepared and written as the program does. The
// input is the deck text, optionally followed by a line "@@INCLUDE@@" and the text of
// the file "inc.inp" that the deck may include.
void deck(std::string_view input);

// One solver result file read twice into the result tables of a small model (as the
// two files of a split run's step) and written out as an frd step.
void results(std::string_view input);

// Solver output lines fed to the status table one by one, as the job runner does.
void status(std::string_view input);

// The editor's saving rules on any text: the trailing white space (Unicode's) removed,
// CR LF line ends, one final line break; the process ends on a broken rule.
void save_text(std::string_view input);

// The header and comment tags of the editor's text widget through a sequence of edits
// (inserts, deletes, replaces, undo and redo, keys through Tk's own bindings, pastes):
// after every edit the tags that the editor's change hooks left must be those of the
// whole-text rule, and the text must be what the same edits give on a plain text
// widget; the process ends on a difference. Needs a display. The input is a starting
// text, loaded as the editor loads a file, then the coded edits (see fuzz_entries.cpp).
void tags(std::string_view input);
// Closes the editor window that `tags` built (the next call builds a new one).
void close_tags();

}  // namespace fuzz_entry
