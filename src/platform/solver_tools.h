// The three programs of the structural solver FrontISTR that the system starts, named
// once for the platform, and what passes between them and the system.
//
// All three lie in the solver folder (`exepath`) and are started by the job runner as
// child processes by their full path (the solver folder joined with the name), with an
// argument vector (never through a shell), in the working folder (the output folder),
// with the system's environment; both output streams are pipes read as text lines.
// Their PATH (platform/search_path.h) holds the ParaView folders, then the solver
// folder, then the other folders of the PATH the program started with: the solver
// folder comes before every system folder, and the system folders stay, because an MPI
// build of the solver starts Open MPI's helper programs through the search path (even
// the solver started alone, without the launcher, fails before its banner without
// them: "Unable to start a daemon on the local node", "MPI_INIT failed").
//
// - The partitioner (split runs only, before the solver): started without arguments.
//   It reads "hecmw_ctrl.dat" and "hecmw_part_ctrl.dat" in the working folder and
//   writes the distributed mesh they name (job_<domains>.<rank>). The system relies on
//   its exit status (0: the solver may run) and shows and keeps its standard error,
//   where it writes its progress ("Info: Reading mesh file...").
// - The MPI launcher (split runs): "-np" <domains>, then the solver's full path and its
//   arguments; it starts the solver once per domain, and its exit status stands for
//   the run's. Terminating it (SIGTERM) ends its ranks too.
// - The solver: "-t" <threads>. It reads "hecmw_ctrl.dat", which names the mesh
//   (job.msh, or the distributed mesh of a split run), the control file job.cnt with
//   its include files, and the result names. The system relies on:
//   * its standard output, line by line while it runs: the lines the status table
//     reads (sub_step, Residual, contact and time increment lines) and, as the last
//     line of a successful run, a line containing "FrontISTR Completed !!" (the exit
//     status is 0 even after a fatal error, so the last line decides);
//   * its exit status: 1 when the system terminated it;
//   * its result files "fstrRES/STEP<n>/job.res.<rank>.<n>" in the ASCII result layout
//     ("*fstrresult 2.0" header with TOTALTIME, then "*data", counts, kinds, component
//     counts, labels and records), STEP0 holding the initial state; "vis_out" holds its
//     visualisation output, which the system only deletes before a new job.
#pragma once

#include <string>
#include <string_view>

namespace solver_tools {

#ifdef _WIN32
inline constexpr const char* kSolver = "fistr1.exe";
inline constexpr const char* kPartitioner = "hecmw_part1.exe";
inline constexpr const char* kMpiLauncher = "mpiexec.exe";
#else
inline constexpr const char* kSolver = "fistr1";
inline constexpr const char* kPartitioner = "hecmw_part1";
inline constexpr const char* kMpiLauncher = "mpiexec";
#endif

// True when a command item is one of the three program names: the job runner joins
// the solver folder to exactly these items.
bool is_tool_name(std::string_view item);

// The solver folder joined with a program name (one separator between them).
std::string tool_path(const std::string& exepath, std::string_view name);

}  // namespace solver_tools
