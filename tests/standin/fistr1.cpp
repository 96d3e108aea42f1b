// Stand-in for the structural solver, for tests only: reads the run control file and
// the model it names, prints output lines of the kinds the job monitor reads, and
// writes result files with values given by simple formulas (see README.md).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "standin_common.h"
#include "vis_output.h"

namespace {

using namespace standin;

// Where the "standard output" of the run goes (STANDIN_STDERR_ONLY sends it to
// standard error).
FILE* out_stream = stdout;

// Every line is flushed at once, so a program reading through a pipe gets it while the run is
// still going and not when a buffer fills or the process ends.
void say(const std::string& line) {
    std::fputs(line.c_str(), out_stream);
    std::fputc('\n', out_stream);
    std::fflush(out_stream);
}

// Both numbers are handed to every format; one with a single conversion simply ignores the second.
// Text beyond 127 characters is cut off.
std::string printf_text(const char* format, double a, double b = 0.0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// The solver's Fortran style for numbers: 0.ddddddd and an exponent (0.1195991E-05).
std::string fortran_e(double value, int digits) {
    // Zero needs its own path because its logarithm is minus infinity, which has no integer
    // exponent. With 7 digits the built format is "%.7fE+00" and the text 0.0000000E+00.
    if (value == 0.0) return printf_text(("%." + std::to_string(digits) + "fE+00").c_str(), 0.0);
    // One more than the usual scientific exponent, which puts the mantissa between 0.1 and 1. For
    // 0.001195991 the logarithm is about -2.92, its floor -3 and the exponent -2, giving
    // 0.1195991E-02.
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    double mantissa = value / std::pow(10.0, exponent);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*fE%+03d", digits, mantissa, exponent);
    return buffer;
}

// The leading blank separates the numbers on a line, and 17 significant digits are enough to get
// the same double back on reading.
std::string e16(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, " %.16E", value);
    return buffer;
}

// Values of the result files (documented in README.md).
constexpr double kDisplacementScale = 0.001;
constexpr double kReactionScale = 0.1;
constexpr double kStrainScale = 1.0e-4;
constexpr double kStressModulus = 200000.0;
constexpr int kStrainComponents = 6;

// Six values give two lines of five and one, twelve give three lines of five, five and two, and
// five give one full line and an empty one.
void write_values(std::string& text, const std::vector<double>& values) {
    // floor(S / 5) + 1 value lines of at most five numbers (an empty last line when S
    // is a multiple of five), as the result reader counts them.
    const std::size_t lines = values.size() / 5 + 1;
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t k = line * 5; k < std::min(values.size(), line * 5 + 5); ++k) {
            text += e16(values[k]);
        }
        text += "\n";
    }
}

// The counts and component numbers in the header must agree with the values written below them:
// two nodal quantities of 3 components make 6 numbers per node, two elemental ones of 6 make 12
// per element. A change on one side needs the same change on the other.
std::string result_text(const Mesh& mesh, int step) {
    const double n = step;
    std::string text =
        "*fstrresult 2.0\n*comment\n stand-in solver result\n*global\n1\n"
        "TOTALTIME\n1\n";
    // The step number doubles as the total time, so step 2 is written at time 2.
    text += e16(n) + "\n*data\n";
    text += " " + std::to_string(mesh.nodes.size()) + " " + std::to_string(mesh.elements.size()) +
            "\n 2 2\n 3 3\nDISPLACEMENT\nREACTION_FORCE\n";
    for (const Node& node : mesh.nodes) {
        text += " " + std::to_string(node.id) + "\n";
        const double id = static_cast<double>(node.id);
        // Node 7 in step 2 gets the reactions 1.4, -1.4 and 0; an x coordinate of 10 gives a
        // displacement of 0.02. At step 0 all of them are zero.
        write_values(text, {node.x * kDisplacementScale * n, node.y * kDisplacementScale * n,
                            node.z * kDisplacementScale * n, kReactionScale * id * n,
                            -kReactionScale * id * n, 0.0});
    }
    text += " 6 6\nElementalSTRAIN\nElementalSTRESS\n";
    for (const Element& element : mesh.elements) {
        text += " " + std::to_string(element.id) + "\n";
        std::vector<double> values;
        for (int k = 0; k < kStrainComponents; ++k) {
            values.push_back(kStrainScale * (k + 1) * n);
        }
        for (int k = 0; k < kStrainComponents; ++k) {
            // The element id is added so that elements differ although their strains are equal.
            // Element 3 in step 2 has a first strain of 2.0e-4 and a first stress of 200000 *
            // 2.0e-4 + 3 = 43.
            values.push_back(kStressModulus * kStrainScale * (k + 1) * n +
                             static_cast<double>(element.id));
        }
        write_values(text, values);
    }
    text += "*END\n";
    return text;
}

void write_result(const Mesh& mesh, const std::string& result_name, int rank, int step) {
    namespace fs = std::filesystem;
    // Relative to the working directory; rank 0 in step 2 with the result name "model.res" writes
    // fstrRES/STEP2/model.res.0.2. Any folder in the configured name is dropped.
    fs::path folder = fs::path("fstrRES") / ("STEP" + std::to_string(step));
    // An existing folder is no error here, which matters because the ranks of a split run share
    // it.
    fs::create_directories(folder);
    fs::path file = folder / (fs::path(result_name).filename().string() + "." +
                              std::to_string(rank) + "." + std::to_string(step));
    std::ofstream out(file, std::ios::binary);
    out << result_text(mesh, step);
    // A failed open also ends up here, since writing to a stream in the failed state does nothing
    // and leaves it failed.
    if (!out) throw Fatal("cannot write result file " + file.string());
}

// The caller owns contact_total and passes the same variable for each substep, so the printed
// total keeps growing: 3, 6, 9 and so on. It stays unchanged without contact.
void substep_lines(int substep, double time, double increment, bool contact, int& contact_total) {
    say(" sub_step= " + std::to_string(substep) + ",   current_time=  " +
        printf_text("%.4E", time) + ", time_inc=  " + printf_text("%.4E", increment));
    const int iterations = contact ? 3 : 2;
    for (int it = 1; it <= iterations; ++it) {
        char buffer[96];
        // The first two residuals come out as 0.1195991E-02 and 0.1195991E-04, a factor of 100 per
        // iteration.
        std::snprintf(buffer, sizeof buffer, " - Residual(%3d) =  %s  %s", it,
                      fortran_e(std::pow(10.0, -2.0 * it - 1.0) * 1.195991, 7).c_str(),
                      fortran_e(0.9978424 / it, 7).c_str());
        say(buffer);
    }
    if (!contact) return;
    say("Node  30 contact with element  1000 with distance  0.1000E-03");
    say("Node  66 free from contact with element  38");
    say("Node  12 move to contact with element  7");
    // Matches the three contact lines just printed; change both together.
    contact_total += 3;
    say(" total number of contact nodes:   " + std::to_string(contact_total));
    // The iteration number starts again at 1 after the contact change, with residuals
    // 0.2500000E-02 and 0.2500000E-05.
    for (int it = 1; it <= 2; ++it) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, " - Residual(%3d) =  %s  %s", it,
                      fortran_e(std::pow(10.0, -3.0 * it) * 2.5, 7).c_str(),
                      fortran_e(0.5 / it, 7).c_str());
        say(buffer);
    }
}

// A program of the system's standard folders that the stand-in looks up on its search
// path before anything else, as an MPI build of the solver starts its helper programs
// through the search path before its banner.
constexpr const char* kSystemProgram = "env";

// The start-up failure of an MPI build whose helper programs are not on the search
// path: two lines on standard error, nothing on standard output, exit status 1.
int mpi_start_failure() {
    std::fputs(
        "ORTE_ERROR_LOG: Unable to start a daemon on the local node (stand-in: \"env\" is not "
        "on the search path)\n"
        "MPI_INIT failed: the stand-in solver stops before its banner\n",
        stderr);
    return 1;
}

int run(int argc, char** argv) {
    if (!on_search_path(kSystemProgram)) return mpi_start_failure();
    // Has to precede the first say call, or the early lines would go to the other stream.
    if (env_on("STANDIN_STDERR_ONLY")) out_stream = stderr;
    const int rank = env_int("STANDIN_RANK", 0);
    const int size = env_int("STANDIN_SIZE", 1);
    // Rank 0 alone prints progress, while every rank still reads its mesh and writes its own
    // files.
    const bool talk = rank == 0;
    auto speak = [&](const std::string& line) {
        if (talk) say(line);
    };

    int threads = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A trailing -t without a value fails this test and is reported as an unknown argument.
        if (arg == "-t" && i + 1 < argc) {
            threads = static_cast<int>(to_integer(argv[++i], "the argument of -t"));
            if (threads < 1) throw Fatal("the number of threads must be positive");
        } else {
            throw Fatal("unknown argument: " + arg);
        }
    }

    speak(" ##################################################################");
    speak(" #                         FrontISTR                              #");
    speak(" #            stand-in for tests (not a structural solver)        #");
    speak(" ##################################################################");
    speak(" threads: " + std::to_string(threads) + ", domains: " + std::to_string(size));

    // Stops before the control file is read, so this failure needs no model. The status is 0,
    // which leaves the printed text as the only sign of it.
    if (env_on("STANDIN_FAIL")) {
        speak(" ###Fatal Error### : the stand-in was asked to fail (STANDIN_FAIL)");
        return 0;
    }

    RunControl control = read_run_control("hecmw_ctrl.dat");
    const RunControl::Entry& mesh_entry = control.at("fstrMSH");
    Mesh mesh;
    // A distributed mesh has one file per rank; an entire mesh is accepted for a single domain
    // only.
    if (mesh_entry.type == "HECMW-DIST") {
        read_mesh_into(domain_file(mesh_entry.file, rank), mesh);
    } else {
        if (size != 1)
            throw Fatal("an entire mesh cannot run in " + std::to_string(size) + " domains");
        read_mesh_into(mesh_entry.file, mesh);
    }
    const int steps = count_steps(control.at("fstrCNT").file);
    const std::string result_name = control.at("fstrRES").file;
    speak(" number of nodes: " + std::to_string(mesh.nodes.size()) + ", number of elements: " +
          std::to_string(mesh.elements.size()) + ", number of steps: " + std::to_string(steps));

    for (int i = 0, extra = env_int("STANDIN_LINES", 0); i < extra; ++i) {
        speak(" stand-in output line " + std::to_string(i + 1));
    }
    if (talk) {
        std::fputs("Start visualize PSF 1 at timestep 1\n", stderr);
        std::fflush(stderr);
    }

    // Loops until the process is killed, before any result is written. The pause keeps the silent
    // ranks from spinning too.
    if (env_on("STANDIN_HANG")) {
        int contact_total = 0;
        for (int substep = 1;; ++substep) {
            if (talk) substep_lines(substep, 0.0, 0.01, false, contact_total);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Step 0 is the state before loading, written ahead of the first substep.
    if (control.subdir) write_result(mesh, result_name, rank, 0);
    write_vis_output(mesh, rank, size, 0);
    // At least one substep, because the increment below divides by this number.
    const int substeps = std::max(1, env_int("STANDIN_SUBSTEPS", 2));
    const bool contact = env_on("STANDIN_CONTACT");
    int contact_total = 0;
    for (int step = 1; step <= steps; ++step) {
        const double increment = 1.0 / substeps;
        for (int substep = 1; substep <= substeps; ++substep) {
            if (talk) {
                // The time passed is the start of the substep: with two substeps, the second one
                // of step 2 begins at 1 + 0.5 = 1.5.
                substep_lines(substep, (step - 1) + (substep - 1) * increment, increment, contact,
                              contact_total);
                if (substep == 1 && substeps > 1) speak(" time increment is increased");
                if (contact && substep == substeps) speak(" time increment is decreased");
            }
        }
        if (control.subdir) write_result(mesh, result_name, rank, step);
        write_vis_output(mesh, rank, size, step);
    }

    const std::string rule(36, '=');
    speak(" " + rule);
    speak("  TOTAL TIME (sec) :      0.01");
    speak("         pre (sec) :      0.00");
    speak("       solve (sec) :      0.01");
    speak(" " + rule);
    // Reached only when all steps were written, so this line tells success from a fatal error,
    // which also returns 0.
    speak(" FrontISTR Completed !!");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // The real solver ends with status 0 after a fatal error too.
        say(std::string(" ###Fatal Error### : ") + e.what());
        return 0;
    }
}
