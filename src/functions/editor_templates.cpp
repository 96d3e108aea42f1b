// The run settings, the solver command line built from them, and the texts of the
// two control files the solver tools read at start.
#include "functions/editor_templates.h"

#include <filesystem>

#include "functions/templates.h"
#include "functions/textio.h"
#include "platform/solver_tools.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultThreads = "4";
constexpr const char* kDefaultDomains = "4";

constexpr const char* kCtrlFirstLine = "## Converted from inp file by tarnvex\n";
// The control text is built from these pieces with names appended between them. A piece that comes
// before a name ends in a line break and one space, so the name lands indented on the line below
// its keyword. Title "job" with 4 domains thus gives " job.msh" as the input mesh and " job_4" as
// the distributed one.
constexpr const char* kCtrlPartitionerHead =
    "# for partitioner\n#\n!MESH, NAME=part_in,TYPE=HECMW-ENTIRE\n ";
constexpr const char* kCtrlPartitionerOut = ".msh\n!MESH, NAME=part_out,TYPE=HECMW-DIST\n ";
constexpr const char* kCtrlSolverDist =
    "\n#\n# for solver\n#\n!MESH, NAME=fstrMSH, TYPE=HECMW-DIST\n ";
constexpr const char* kCtrlSolverEntire =
    "# for solver\n#\n!MESH, NAME=fstrMSH, TYPE=HECMW-ENTIRE\n ";
constexpr const char* kCtrlControl = "\n!CONTROL, NAME=fstrCNT\n ";
constexpr const char* kCtrlRestart =
    ".cnt\n!RESTART, NAME=restart_out, IO=INOUT\n restart.in\n!RESULT, NAME=fstrRES, IO=OUT\n ";
constexpr const char* kCtrlVisual = ".res\n!RESULT, NAME=vis_out, IO=OUT\n ";
constexpr const char* kCtrlTail = "_vis\n!SUBDIR, ON\n";
constexpr const char* kPartitionHead = "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=";
constexpr const char* kPartitionTail = ",DEPTH=2\n";

// The job title comes from the writer's fixed texts, the other branch of the
// application object.
const std::string& job_title(const EDITOR_templates& settings) {
    // A cast across to a sibling base, which works only at run time and because the class is
    // polymorphic. It yields null for settings built on their own. The returned reference points
    // into the same object and lives no longer than it.
    const auto* texts = dynamic_cast<const templates*>(&settings);
    if (texts == nullptr) {
        throw Failure(
            "the run control file needs the job title, and these run settings "
            "belong to no writer");
    }
    return texts->title;
}

}  // namespace

std::string real_folder_path(const std::string& folder) {
    return fs::weakly_canonical(fs::absolute(fs::path(folder))).string();
}

EDITOR_templates::EDITOR_templates(const std::string& exepath_, std::shared_ptr<tk::Host> host)
    : tk_host(std::move(host)) {
    // The parameter has been moved from by now, so the member is what gets tested.
    if (!tk_host) throw Failure("run settings need an interpreter");
    reset_run_settings(exepath_);
}

EDITOR_templates::EDITOR_templates(const std::string& exepath_)
    : EDITOR_templates(exepath_, std::make_shared<tk::Host>(false)) {}

void EDITOR_templates::reset_run_settings(const std::string& exepath_) {
    if (!tk_host) throw Failure("run settings need an open window");
    tnum_var = tk_host->make_string_var(kDefaultThreads);
    pnum_var = tk_host->make_string_var(kDefaultDomains);
    part_select = tk_host->make_bool_var(false);
    // Assigned last and from a new string, so a caller may pass this object's own exepath.
    exepath = real_folder_path(exepath_);
}

// Starts from an empty list, so the repeated calls from the settings tab don't pile up arguments.
// With 4 domains and 2 threads the launcher, "-np", "4" come first, then the solver, "-t", "2".
void EDITOR_templates::get_exe_command() {
    command.clear();
    if (part_select.get()) {
        command.insert(command.end(), {solver_tools::kMpiLauncher, "-np", pnum_var.get()});
    }
    command.insert(command.end(), {solver_tools::kSolver, "-t", tnum_var.get()});
}

void EDITOR_templates::make_ctrl_files() {
    const std::string& title = job_title(*this);
    std::string head = kCtrlFirstLine;
    if (part_select.get()) {
        const std::string domains = pnum_var.get();
        // The same name goes into the part_out and fstrMSH entries, so that the solver reads the
        // mesh the partitioner wrote. The domain count is the one get_exe_command passes to "-np".
        const std::string dist_mesh = title + "_" + domains;
        head += kCtrlPartitionerHead + title + kCtrlPartitionerOut + dist_mesh + kCtrlSolverDist +
                dist_mesh;
        pdat_format = kPartitionHead + domains + kPartitionTail;
    } else {
        head += kCtrlSolverEntire + title + ".msh";
    }
    dat_format =
        head + kCtrlControl + title + kCtrlRestart + title + kCtrlVisual + title + kCtrlTail;
}

void EDITOR_templates::write_part_dat() {
    make_ctrl_files();
    write_text_file(kRunControlFile, dat_format);
    // pdat_format is rebuilt only for a split run, hence the same test here.
    if (part_select.get()) write_text_file(kPartControlFile, pdat_format);
}
