// The program's command line: one deck path and the option "-nogui".
#pragma once

#include <string>
#include <vector>

#include "main.h"

struct CommandLine {
    std::string input;  // the deck's path as given
    NoGuiOption nogui;  // the option's value
};

// The outcome of reading the command line: run, or end at once with a status after
// printing out_text (to standard output) or err_text (to standard error).
struct CommandLineResult {
    bool run = false;
    int status = 0;
    CommandLine line;
    std::string out_text;
    std::string err_text;
};

CommandLineResult parse_command_line(const std::vector<std::string>& args,
                                     const std::string& prog = "solvanto");

// The deck path made absolute and normalised, with ".inp" appended when it does not
// end with it.
std::string absolute_deck_path(const std::string& input);
