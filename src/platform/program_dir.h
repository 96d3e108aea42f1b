// Where the program lives and where it was started.
#pragma once

#include <string>

// The absolute folder of the running program.
std::string program_dir();
