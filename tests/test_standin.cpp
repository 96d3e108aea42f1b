// The stand-in solver tools on a small hand-written model, in the entire and the split
// form, with the run control files written by the run settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "functions/editor_templates.h"
#include "functions/templates.h"
#include "functions/textio.h"
#include "platform/solver_tools.h"

// POSIX leaves it to the program to declare environ. Child walks it up to its null entry to build
// the environment of each process it starts.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kStandinDir = SOLVANTO_STANDIN_DIR;

// Joins both bases in one object, so a test can set the split options, call get_exe_command and
// write_part_dat, and then read command from the same place.
struct SettingsWithTitle : templates, EDITOR_templates {
    SettingsWithTitle() : templates("job"), EDITOR_templates(kStandinDir.string()) {}
};

struct Coordinates {
    double x, y, z;
};

// The model: six nodes, two tetrahedra, two steps.
const std::map<long long, Coordinates> kNodes = {{1, {0.0, 0.0, 0.0}}, {2, {1.0, 0.0, 0.0}},
                                                 {3, {1.0, 1.0, 0.0}}, {4, {0.0, 1.0, 0.0}},
                                                 {5, {0.0, 0.0, 1.5}}, {6, {1.0, 0.0, 1.0}}};

// Writes through relative paths, so the working folder must already be the model folder; SetUp
// changes into it first. The coordinates in node.msh repeat kNodes, and check_results looks up
// element 11 by its number, so a change to the model has to be made in all of these places. The
// two elements together use all six nodes, sharing nodes 2 and 3.
void write_model() {
    fs::create_directories("include");
    write_text_file("job.msh",
                    "!INCLUDE, INPUT=include/node.msh\n!INCLUDE, INPUT=include/elem.msh\n"
                    "!INCLUDE, INPUT=include/MATSEC.msh\n");
    write_text_file("include/node.msh",
                    "!NODE,NGRP=NALL\n 1, 0.0,0.0,0.0\n 2, 1.0,0.0,0.0\n 3, 1.0,1.0,0.0\n"
                    " 4, 0.0,1.0,0.0\n 5, 0.0,0.0,1.5\n 6, 1.0,0.0,1.0\n");
    write_text_file("include/elem.msh", "!ELEMENT,TYPE=341,EGRP=E1\n 10, 1,2,3,5\n 11, 2,3,4,6\n");
    write_text_file("include/MATSEC.msh", "!MATERIAL, NAME=STEEL\n");
    write_text_file("job.cnt",
                    "## Converted from inp file by tarnvex\n!VERSION\n 5\n"
                    "!SOLUTION, TYPE=STATIC, NONLINEAR\n#### Include Files\n"
                    "##### STEP\n!INCLUDE, INPUT=include/STEP.msh\n!END\n");
    // The two !STEP blocks go with check_results, which expects the result folders STEP0 to STEP2:
    // a starting state and one folder for each step.
    write_text_file("include/STEP.msh",
                    "#!SECTION,SECNUM=1,FORM341=FI/SELECTIVE_ESNS\n"
                    "!STEP,INC_TYPE=AUTO,SUBSTEPS=100,MAXITER=25\n 0.1, 1.0\n LOAD,99\n"
                    "!STEP,INC_TYPE=FIXED,SUBSTEPS=100,MAXITER=25\n 0.1, 1.0\n LOAD,99\n");
}

// The status stays -1 when the program could not be started or waited for, which no real ending
// gives. Otherwise it is the exit code, or 128 plus the signal number.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell), extra environment settings, its
// output streams into files.
class Child {
public:
    // The counter is raised while out_ is initialised and only read for err_, so a run gets a
    // matching pair such as out3 and err3. This relies on out_ being declared before err_, because
    // members are initialised in the order of declaration.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
          const fs::path& folder)
        : out_(folder / ("out" + std::to_string(++serial_))),
          err_(folder / ("err" + std::to_string(serial_))) {
        std::vector<std::string> env;
        // Tells whether the caller replaces an inherited entry. The compared name includes its
        // "=", so a setting for PATH= does not also drop a longer name that merely begins with
        // PATH.
        auto given = [&](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& s : settings) {
                if (s.rfind(name, 0) == 0) return true;
            }
            return false;
        };
        // Inherited STANDIN_ variables are left out, or a value set in the developer's shell would
        // change the outcome under test. Replaced entries are dropped before the settings are
        // appended, so the child does not see two values for one name.
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("STANDIN_", 0) != 0 && !given(entry)) env.push_back(entry);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        // These arrays only borrow the characters held by argv and env, so neither may change
        // before posix_spawn returns. Both must end in a null pointer, as the call takes no
        // lengths.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Files are used instead of pipes: a child with thousands of lines cannot block on a full
        // pipe, and out() can read what has arrived while the child still runs. Processes that the
        // child starts itself inherit the same open files.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // posix_spawn takes args[0] as a path and does not search PATH, which is why callers pass
        // full paths from tool(). It reports failure through its return value, and pid_ is then
        // set back to -1 so that no later call acts on it.
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }
    // Ends a child that nobody waited for, for example when an assertion leaves the test early.
    // The waitpid after the kill collects the process, so no zombie remains. After wait() pid_ is
    // -1 and nothing is signalled, since the system may have given the number to another process.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Is -1 after a failed start and after wait(). Check that it is positive before passing it to
    // kill, because kill with -1 addresses every process the caller may signal.
    pid_t pid() const { return pid_; }
    std::string out() const { return read_file_bytes(out_.string()); }
    // Blocks without a time limit until the child ends, and reads the files only then, so that the
    // child's own output is complete. A second call returns status -1 with the output read again.
    RunResult wait() {
        RunResult result;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            // A child that exits with 1 gives 1; one ended by SIGKILL, signal 9, gives 128 + 9 =
            // 137.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        pid_ = -1;
        result.out = read_file_bytes(out_.string());
        result.err = read_file_bytes(err_.string());
        return result;
    }

private:
    static inline int serial_ = 0;
    pid_t pid_ = -1;
    fs::path out_, err_;
};

std::string tool(const char* name) {
    return (kStandinDir / name).string();
}

// Drops the line ends. A final line end adds no empty entry, so back() is the last line printed;
// empty text gives an empty vector, on which back() must not be called.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (in >> field) fields.push_back(field);
    return fields;
}

// A small reader of the ASCII result layout, strict in the same places as the
// system's reader: header up to "*data" with TOTALTIME, counts, kinds, component
// counts, labels, records of floor(S / 5) + 1 value lines.
struct ResultFile {
    double total_time = -1.0;
    std::vector<std::string> node_labels, elem_labels;
    std::map<long long, std::vector<double>> nodes, elements;
};

// Reads in two phases: a search through the header for the time and "*data", then a strictly
// sequential read in which each helper moves the shared position on. The order of the calls below
// is therefore the order of the file. Missing lines or wrong counts throw, which fails the test
// that called it.
ResultFile parse_result(const std::string& path) {
    std::vector<std::string> lines = lines_of(read_file_bytes(path));
    ResultFile file;
    std::size_t at = 0;
    // Once TOTALTIME has been seen, each further header line up to "*data" is read as a number and
    // the last one stays. A line there that does not start with a number makes std::stod throw.
    bool after_time = false;
    for (; at < lines.size(); ++at) {
        if (lines[at].find("*data") != std::string::npos) break;
        if (lines[at].find("TOTALTIME") != std::string::npos) {
            after_time = true;
        } else if (after_time) {
            file.total_time = std::stod(lines[at]);
        }
    }
    if (at == lines.size()) throw std::runtime_error("no *data line in " + path);
    ++at;
    // Hands out the next line and moves on. The returned reference stays valid because lines is
    // not changed after it is filled.
    auto take = [&]() -> const std::string& {
        if (at >= lines.size()) throw std::runtime_error("result file ends early: " + path);
        return lines[at++];
    };
    auto two_integers = [&] {
        std::vector<std::string> f = fields_of(take());
        if (f.size() != 2) throw std::runtime_error("expected two integers in " + path);
        return std::pair<long long, long long>(std::stoll(f[0]), std::stoll(f[1]));
    };
    // The first pair holds the numbers of node and element records, the second the numbers of
    // result kinds for nodes and for elements.
    auto [nn, ne] = two_integers();
    auto [nres, eres] = two_integers();
    // Reads one half of the data, nodes or elements: component counts, labels, then the records.
    auto side = [&](long long kinds, long long records, std::vector<std::string>& labels,
                    std::map<long long, std::vector<double>>& values) {
        long long components = 0;
        // Two kinds take 2 / 10 + 1 = 1 line of counts. With exactly ten kinds the formula gives
        // 2, so a second line, which may be blank, has to be consumed as well.
        for (long long i = 0; i < kinds / 10 + 1; ++i) {
            for (const std::string& f : fields_of(take())) components += std::stoll(f);
        }
        for (long long i = 0; i < kinds; ++i) labels.push_back(take());
        for (long long r = 0; r < records; ++r) {
            long long id = std::stoll(take());
            std::vector<double>& row = values[id];
            // If a number occurs twice in one file, the later record replaces the earlier one
            // instead of being appended to it.
            row.clear();
            // Six node components take 6 / 5 + 1 = 2 lines and twelve element components take 3.
            // For a multiple of five the last line carries no values, yet it must still be taken
            // or the next record would start on the wrong line.
            for (long long i = 0; i < components / 5 + 1; ++i) {
                for (const std::string& f : fields_of(take())) row.push_back(std::stod(f));
            }
            if (static_cast<long long>(row.size()) != components) {
                throw std::runtime_error("record " + std::to_string(id) + " has " +
                                         std::to_string(row.size()) + " values in " + path);
            }
        }
    };
    // Nodes come first in the file. Both calls advance the same position, so they cannot be
    // swapped.
    side(nres, nn, file.node_labels, file.nodes);
    side(eres, ne, file.elem_labels, file.elements);
    return file;
}

class StandinTools : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random part keeps test processes that run at the same time out of each other's
        // folders.
        folder_ = fs::temp_directory_path() / ("solvanto_standin_" + std::to_string(random()));
        fs::create_directories(folder_);
        // The captured output lies beside the model folder and not in it, so the tools work in a
        // folder that holds only the model and their own files.
        logs_ = folder_ / "logs";
        fs::create_directories(logs_);
        model_ = folder_ / "model";
        fs::create_directories(model_);
        // The old folder must be remembered before the change. The children inherit the new
        // working folder, which is how they find job.msh and job.cnt without being given a path.
        previous_ = fs::current_path();
        fs::current_path(model_);
        write_model();
    }
    void TearDown() override {
        // Leaves the folder first, so that the test process does not stand in a folder that is
        // being deleted.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Starts the program and waits for it in one step. A test that has to act on a running program
    // uses Child directly.
    RunResult run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& settings = {}) {
        return Child(argv, settings, logs_).wait();
    }

    // Every step folder holds one file per domain; the values follow the documented
    // formulas, and every node and element of the model appears.
    void check_results(int domains) {
        // Step 0 is checked too: there the displacements and the first strain are 0, while the
        // stress formula leaves the element number, 11.
        for (int step = 0; step <= 2; ++step) {
            std::map<long long, std::vector<double>> nodes, elements;
            for (int rank = 0; rank < domains; ++rank) {
                const fs::path path =
                    fs::path("fstrRES") / ("STEP" + std::to_string(step)) /
                    ("job.res." + std::to_string(rank) + "." + std::to_string(step));
                // A fatal assertion leaves only check_results; the test that called it goes on.
                ASSERT_TRUE(fs::exists(path)) << path;
                ResultFile file = parse_result(path.string());
                EXPECT_DOUBLE_EQ(file.total_time, step);
                EXPECT_EQ(file.node_labels,
                          (std::vector<std::string>{"DISPLACEMENT", "REACTION_FORCE"}));
                EXPECT_EQ(file.elem_labels,
                          (std::vector<std::string>{"ElementalSTRAIN", "ElementalSTRESS"}));
                // insert keeps the entry already present, so for a node that appears in several
                // domains the values of the lowest rank are the ones compared.
                nodes.insert(file.nodes.begin(), file.nodes.end());
                elements.insert(file.elements.begin(), file.elements.end());
                // With two domains no file may hold both elements, while the merged map must still
                // contain two. Together this shows that the elements were really divided and none
                // was lost.
                if (domains > 1) {
                    EXPECT_LT(file.elements.size(), 2u);
                }
            }
            ASSERT_EQ(nodes.size(), kNodes.size());
            for (const auto& [id, xyz] : kNodes) {
                const std::vector<double>& v = nodes.at(id);
                // Three displacements are followed by three reaction forces, so v[3] is the first
                // force: for node 3 in step 2 it is 0.1 * 3 * 2 = 0.6.
                ASSERT_EQ(v.size(), 6u);
                EXPECT_DOUBLE_EQ(v[0], xyz.x * 0.001 * step);
                EXPECT_DOUBLE_EQ(v[1], xyz.y * 0.001 * step);
                EXPECT_DOUBLE_EQ(v[2], xyz.z * 0.001 * step);
                EXPECT_DOUBLE_EQ(v[3], 0.1 * id * step);
            }
            ASSERT_EQ(elements.size(), 2u);
            const std::vector<double>& e = elements.at(11);
            // Six strains are followed by six stresses, so e[6] is the first stress: in step 2 it
            // is 20 * 2 + 11 = 51.
            ASSERT_EQ(e.size(), 12u);
            EXPECT_DOUBLE_EQ(e[0], 1e-4 * step);
            EXPECT_DOUBLE_EQ(e[6], 20.0 * step + 11);
        }
    }

    fs::path folder_, logs_, model_, previous_;
};

// Searches the text as a whole, so part may contain a line end, which pins the match to the end of
// a line.
bool has_line_containing(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(StandinTools, EntireRun) {
    SettingsWithTitle settings;
    settings.get_exe_command();
    settings.write_part_dat();
    ASSERT_EQ(settings.command.size(), 3u);
    EXPECT_EQ(settings.command[0], solver_tools::kSolver);
    // The command holds the bare tool name, which posix_spawn would not look up, so the full path
    // takes its place and only the two arguments are used as they are.
    RunResult r = run({tool(solver_tools::kSolver), settings.command[1], settings.command[2]});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " FrontISTR Completed !!");
    EXPECT_TRUE(has_line_containing(r.out,
                                    " sub_step= 1,   current_time=  0.0000E+00, "
                                    "time_inc=  5.0000E-01\n"));
    EXPECT_TRUE(has_line_containing(r.out, " - Residual(  2) =  "));
    EXPECT_TRUE(has_line_containing(r.out, "time increment is increased"));
    EXPECT_FALSE(has_line_containing(r.out, "contact"));
    int rules = 0;
    // Each comparison adds 0 or 1, counting the lines that are exactly one blank and 36 equals
    // signs.
    for (const std::string& line : lines) rules += line == " " + std::string(36, '=');
    EXPECT_EQ(rules, 2);
    EXPECT_TRUE(has_line_containing(r.err, "Start visualize PSF 1 at timestep 1"));
    check_results(1);
}

TEST_F(StandinTools, SplitRunThroughPartitionerAndLauncher) {
    SettingsWithTitle settings;
    // The options have to be set before get_exe_command and write_part_dat, which work from them.
    // The partitioner then needs the control file, and the solver ranks need the parts it writes.
    settings.part_select.set(true);
    settings.pnum_var.set("2");
    settings.tnum_var.set("1");
    settings.get_exe_command();
    settings.write_part_dat();

    RunResult part = run({tool(solver_tools::kPartitioner)});
    EXPECT_EQ(part.status, 0) << part.err;
    EXPECT_TRUE(has_line_containing(part.err, "Info: Reading mesh file...\n"));
    EXPECT_TRUE(fs::exists("job_2.0"));
    EXPECT_TRUE(fs::exists("job_2.1"));

    std::vector<std::string> argv;
    for (const std::string& item : settings.command) {
        // Tool names become full paths while options and numbers pass unchanged, so the command is
        // run as the settings built it.
        argv.push_back(solver_tools::is_tool_name(item) ? tool(item.c_str()) : item);
    }
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], tool(solver_tools::kMpiLauncher));
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), " FrontISTR Completed !!");
    check_results(2);
}

TEST_F(StandinTools, SettingsSelectEveryOutcome) {
    SettingsWithTitle settings;
    settings.write_part_dat();
    const std::vector<std::string> solver = {tool(solver_tools::kSolver), "-t", "2"};

    // The exit status cannot tell this failure from a success, so the output text has to decide.
    RunResult failed = run(solver, {"STANDIN_FAIL=1"});
    EXPECT_EQ(failed.status, 0) << "the solver ends with 0 after a fatal error too";
    EXPECT_TRUE(has_line_containing(failed.out, "Fatal"));
    EXPECT_FALSE(has_line_containing(failed.out, "Completed"));

    // All output moves to the error stream, so a caller that watches only the standard output
    // would see nothing, not even the closing line.
    RunResult quiet = run(solver, {"STANDIN_STDERR_ONLY=1"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(lines_of(quiet.err).back(), " FrontISTR Completed !!");

    RunResult many = run(solver, {"STANDIN_LINES=5000", "STANDIN_SUBSTEPS=3"});
    EXPECT_GT(lines_of(many.out).size(), 5000u);
    EXPECT_TRUE(has_line_containing(many.out, " sub_step= 3,"));

    RunResult contact = run(solver, {"STANDIN_CONTACT=1"});
    EXPECT_TRUE(has_line_containing(contact.out, " contact with element "));
    EXPECT_TRUE(has_line_containing(contact.out, "free from contact"));
    EXPECT_TRUE(has_line_containing(contact.out, "time increment is decreased"));
    EXPECT_EQ(lines_of(contact.out).back(), " FrontISTR Completed !!");

    // Without the system's folders on its search path it fails before its banner, as
    // an MPI build of the solver does.
    RunResult no_system = run(solver, {"PATH=" + kStandinDir.string()});
    EXPECT_EQ(no_system.status, 1);
    EXPECT_EQ(no_system.out, "");
    EXPECT_TRUE(has_line_containing(no_system.err, "MPI_INIT failed")) << no_system.err;

    RunResult bad_threads = run({tool(solver_tools::kSolver), "-t", "x"});
    EXPECT_FALSE(has_line_containing(bad_threads.out, "Completed"));

    RunResult part = run({tool(solver_tools::kPartitioner)}, {"STANDIN_PART_FAIL=1"});
    EXPECT_EQ(part.status, 1);
    EXPECT_TRUE(has_line_containing(part.err, "STANDIN_PART_FAIL"));

    // A run without split has no partition control file: the partitioner fails.
    RunResult no_split = run({tool(solver_tools::kPartitioner)});
    EXPECT_EQ(no_split.status, 1);
}

TEST_F(StandinTools, TerminatedLauncherEndsItsRanks) {
    SettingsWithTitle settings;
    settings.part_select.set(true);
    settings.pnum_var.set("2");
    settings.write_part_dat();
    ASSERT_EQ(run({tool(solver_tools::kPartitioner)}).status, 0);

    // Child is used directly because the launcher has to be signalled while it runs. If an
    // assertion below fails, its destructor ends the launcher.
    Child launcher(
        {tool(solver_tools::kMpiLauncher), "-np", "2", tool(solver_tools::kSolver), "-t", "1"},
        {"STANDIN_HANG=1"}, logs_);
    ASSERT_GT(launcher.pid(), 0);
    // Waits until the output shows a second substep, so the signal reaches ranks that are really
    // at work and not a launcher still starting. The 20 seconds bound the wait if that line does
    // not come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_line_containing(launcher.out(), "sub_step= 2,") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(has_line_containing(launcher.out(), "sub_step= 2,"));
    kill(launcher.pid(), SIGTERM);
    RunResult r = launcher.wait();
    // A launcher killed outright by SIGTERM, signal 15, would give 128 + 15 = 143. Status 1 shows
    // that it handled the signal and exited by itself.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has_line_containing(r.out, "Completed"));
    // The ranks write into the same file: once they have ended, it stops growing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // out() still works after wait(), as it needs only the file's path.
    EXPECT_EQ(launcher.out().size(), r.out.size()) << "a rank is still running";
}
