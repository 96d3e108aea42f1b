// Outside programs the user opens from the monitor (the file manager, ParaView): found
// through the search path and started without being waited for or stopped.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The platform's file manager, given one folder as its argument.
inline constexpr const char* kFileManager = "xdg-open";
// ParaView's program name.
inline constexpr const char* kParaView = "paraview";

// The full path of the first executable file named `name` in the folders of PATH (as
// it is at this moment), or "" when there is none.
std::string find_on_search_path(const std::string& name);

// Starts `program` (found through the search path) with `args` on a short thread of
// its own, which only starts the child and ends. The child is not waited for: it is
// started through an intermediate process that ends at once, so that it never lingers
// as a child of ours. A program that is not found or does not start is left alone.
void launch(const std::string& program, const std::vector<std::string>& args);

// Waits for the short threads started so far. Runs by itself before the program ends.
void join_launch_threads();

}  // namespace launcher
