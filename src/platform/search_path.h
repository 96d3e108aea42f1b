// The search path of the solver's jobs on this platform.
//
// A job's child processes (the partitioner, the solver, the MPI launcher, and later the
// file manager and ParaView) inherit the process's PATH, which every job sets anew:
// first the entries that belong to ParaView, then the solver folder, then every other
// entry of the PATH the program started with. The solver folder thus comes before
// every system folder, and ParaView is found; the system folders stay, because an MPI
// build of the solver (Open MPI) starts its helper programs through the search path,
// also when the solver runs alone without the launcher.
#pragma once

#include <string>
#include <string_view>

namespace search_path {

// The platform's separator of PATH entries.
#ifdef _WIN32
inline constexpr char kSeparator = ';';
#else
inline constexpr char kSeparator = ':';
#endif

// PATH as the program started with it: read on the first call (the entry makes it
// first thing, before any job changes PATH) and kept unchanged afterwards.
const std::string& at_startup();

// The PATH of a job, built from the start-up PATH and the solver folder: the entries
// that contain "paraview" in any case, the solver folder, then the other entries, each
// group in its order. Built from the start-up PATH every time, it never grows.
std::string for_job(std::string_view startup, const std::string& solver_folder);

}  // namespace search_path
