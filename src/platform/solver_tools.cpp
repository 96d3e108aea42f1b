/*
 * Compares command items with the three program names and joins a name to the solver folder.
 */
#include "platform/solver_tools.h"

#include <filesystem>

namespace solver_tools {

bool is_tool_name(std::string_view item) {
    return item == kSolver || item == kPartitioner || item == kMpiLauncher;
}

std::string tool_path(const std::string& exepath, std::string_view name) {
    // An empty folder leaves the bare name; an absolute name replaces the folder.
    return (std::filesystem::path(exepath) / std::filesystem::path(name)).string();
}

}  // namespace solver_tools
