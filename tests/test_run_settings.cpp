// The run settings, the solver command line and the two control files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "functions/editor_templates.h"
#include "functions/templates.h"
#include "functions/textio.h"
#include "platform/program_dir.h"
#include "platform/solver_tools.h"

// Checks the run settings by putting values into them, building the solver command line and the
// control files, and comparing the results with complete expected texts. The fixture gives each of
// its tests an empty folder as the current directory, because the control files are written and
// read by relative names. The later tests build the editor without a window and start the program
// itself as a child process. That child gets a filtered copy of the environment declared here.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Each line gets a line end, the last one too, so a file compared with this text must also end in
// one.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The run settings together with the writer's fixed texts, as in the application
// object (the job title "job" comes from there).
struct SettingsWithTitle : templates, EDITOR_templates {
    // Bases are built in the order of the class's base list, so the title is in place before the
    // constructor of EDITOR_templates runs.
    explicit SettingsWithTitle(const std::string& exepath)
        : templates("job"), EDITOR_templates(exepath) {}
};

// The current directory belongs to the whole process, so tests of this fixture cannot run side by
// side on threads of one process.
class RunSettings : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // create_directories accepts a folder that already exists, so only the random number keeps
        // concurrent test processes apart.
        folder_ = fs::temp_directory_path() / ("solvanto_run_settings_" + std::to_string(random()));
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Leave the folder before deleting it: otherwise the process would stand in a removed
        // directory, and the next SetUp could not read its current path.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    fs::path folder_;
    fs::path previous_;
};

const std::vector<std::string> kEntireRunControl = {
    "## Converted from inp file by tarnvex",
    "# for solver",
    "#",
    "!MESH, NAME=fstrMSH, TYPE=HECMW-ENTIRE",
    " job.msh",
    "!CONTROL, NAME=fstrCNT",
    " job.cnt",
    "!RESTART, NAME=restart_out, IO=INOUT",
    " restart.in",
    "!RESULT, NAME=fstrRES, IO=OUT",
    " job.res",
    "!RESULT, NAME=vis_out, IO=OUT",
    " job_vis",
    "!SUBDIR, ON",
};

// The domain count shows up only in " job_8", once as the partitioner's output and once as the
// solver's input. The two must agree, or the solver would look for other mesh files than those the
// partitioner made.
const std::vector<std::string> kSplitRunControl8 = {
    "## Converted from inp file by tarnvex",
    "# for partitioner",
    "#",
    "!MESH, NAME=part_in,TYPE=HECMW-ENTIRE",
    " job.msh",
    "!MESH, NAME=part_out,TYPE=HECMW-DIST",
    " job_8",
    "#",
    "# for solver",
    "#",
    "!MESH, NAME=fstrMSH, TYPE=HECMW-DIST",
    " job_8",
    "!CONTROL, NAME=fstrCNT",
    " job.cnt",
    "!RESTART, NAME=restart_out, IO=INOUT",
    " restart.in",
    "!RESULT, NAME=fstrRES, IO=OUT",
    " job.res",
    "!RESULT, NAME=vis_out, IO=OUT",
    " job_vis",
    "!SUBDIR, ON",
};

}  // namespace

TEST_F(RunSettings, DefaultsGiveTheEntireRunOnly) {
    SettingsWithTitle settings("solver");
    EXPECT_EQ(settings.tnum_var.get(), "4");
    EXPECT_EQ(settings.pnum_var.get(), "4");
    EXPECT_FALSE(settings.part_select.get());

    settings.get_exe_command();
    // Both counts default to 4, but without the split only the thread count is used.
    const std::vector<std::string> expected = {solver_tools::kSolver, "-t", "4"};
    EXPECT_EQ(settings.command, expected);
    settings.get_exe_command();
    EXPECT_EQ(settings.command, expected) << "a second call must not append";

    settings.write_part_dat();
    EXPECT_EQ(kEntireRunControl.size(), 14u);
    EXPECT_EQ(read_file_bytes("hecmw_ctrl.dat"), joined_lines(kEntireRunControl));
    EXPECT_FALSE(fs::exists("hecmw_part_ctrl.dat"));
}

TEST_F(RunSettings, SplitRunWithEightDomainsAndTwoThreads) {
    SettingsWithTitle settings("solver");
    settings.part_select.set(true);
    settings.pnum_var.set("8");
    settings.tnum_var.set("2");

    settings.get_exe_command();
    // The launcher's own arguments come before the solver's name and the solver's after it: 8
    // processes of 2 threads each.
    const std::vector<std::string> expected = {solver_tools::kMpiLauncher, "-np", "8",
                                               solver_tools::kSolver,      "-t",  "2"};
    EXPECT_EQ(settings.command, expected);

    settings.write_part_dat();
    EXPECT_EQ(read_file_bytes("hecmw_ctrl.dat"), joined_lines(kSplitRunControl8));
    EXPECT_EQ(read_file_bytes("hecmw_part_ctrl.dat"),
              "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=8,DEPTH=2\n");
}

TEST_F(RunSettings, CountsReachTheFilesUncheckedAndOverwriteEarlierOnes) {
    write_text_file("hecmw_ctrl.dat", "old text that is longer than nothing\n");
    SettingsWithTitle settings("solver");
    settings.part_select.set(true);
    settings.pnum_var.set("x y");
    settings.tnum_var.set("");
    settings.get_exe_command();
    // A count with a space stays one item and an empty count stays an empty item, because the
    // command is a list and not a line to be split again.
    const std::vector<std::string> expected = {solver_tools::kMpiLauncher, "-np", "x y",
                                               solver_tools::kSolver,      "-t",  ""};
    EXPECT_EQ(settings.command, expected);
    settings.write_part_dat();
    // The "#" after the name ties the match to the partitioner's part; in the solver's part
    // "!CONTROL" follows the name.
    EXPECT_NE(read_file_bytes("hecmw_ctrl.dat").find("\n job_x y\n#\n"), std::string::npos);
    EXPECT_EQ(read_file_bytes("hecmw_part_ctrl.dat"),
              "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=x y,DEPTH=2\n");
}

TEST_F(RunSettings, StalePartitionFileIsLeftAloneWithoutSplit) {
    // Six domains differ from the default of 4, so a rewritten file could not pass for the
    // untouched one.
    const std::string stale = "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=6,DEPTH=2\n";
    write_text_file("hecmw_part_ctrl.dat", stale);
    SettingsWithTitle settings("solver");
    settings.write_part_dat();
    EXPECT_EQ(read_file_bytes("hecmw_part_ctrl.dat"), stale);
    EXPECT_EQ(read_file_bytes("hecmw_ctrl.dat"), joined_lines(kEntireRunControl));
}

TEST_F(RunSettings, UnwritableControlFileFails) {
    // A directory under the file's name makes opening for writing fail even for a privileged user,
    // whom permission bits would not stop.
    fs::create_directory("hecmw_ctrl.dat");
    SettingsWithTitle settings("solver");
    EXPECT_ANY_THROW(settings.write_part_dat());
}

TEST_F(RunSettings, SolverFolderIsMadeRealAndAbsolute) {
    SettingsWithTitle missing("sub/FrontISTR-DEV250506");
    EXPECT_TRUE(fs::path(missing.exepath).is_absolute());
    // The last two folders do not exist, yet the existing front part has its links resolved; the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(missing.exepath, (fs::canonical(folder_) / "sub" / "FrontISTR-DEV250506").string());

    fs::create_directory("real_solver");
    fs::create_directory_symlink(folder_ / "real_solver", "linked_solver");
    // Resolved step by step: the link leads to real_solver, ".." goes back to the test's folder,
    // and the link leads to real_solver again.
    SettingsWithTitle linked("./linked_solver/../linked_solver");
    EXPECT_EQ(linked.exepath, (fs::canonical(folder_) / "real_solver").string());
}

TEST_F(RunSettings, ControlFilesNeedTheWritersTitle) {
    EDITOR_templates bare("solver");
    bare.get_exe_command();  // the command line needs no title
    EXPECT_THROW(bare.make_ctrl_files(), Failure);
}

TEST_F(RunSettings, SettingsKeepTheirValuesAfterTheWindowCloses) {
    SettingsWithTitle settings("solver");
    settings.part_select.set(true);
    settings.pnum_var.set("3");
    settings.tk_host->close();
    EXPECT_TRUE(settings.part_select.get());
    EXPECT_EQ(settings.pnum_var.get(), "3");
    settings.make_ctrl_files();
    // This text is built after the close, so DOMAIN=3 shows that the value set before is used and
    // not the default 4.
    EXPECT_EQ(settings.pdat_format, "!PARTITION,TYPE=NODE-BASED,METHOD=PMETIS,DOMAIN=3,DEPTH=2\n");
}

TEST(SolverTools, ToolNamesAreExactItems) {
    EXPECT_TRUE(solver_tools::is_tool_name(solver_tools::kSolver));
    EXPECT_TRUE(solver_tools::is_tool_name(solver_tools::kPartitioner));
    EXPECT_TRUE(solver_tools::is_tool_name(solver_tools::kMpiLauncher));
    EXPECT_FALSE(solver_tools::is_tool_name("-t"));
    EXPECT_FALSE(solver_tools::is_tool_name("4"));
    EXPECT_FALSE(solver_tools::is_tool_name("/opt/solver/fistr1"));
    EXPECT_EQ(solver_tools::tool_path("/opt/solver", solver_tools::kSolver),
              std::string("/opt/solver/") + solver_tools::kSolver);
}

// The editor's constructor in the no-window mode: no display is needed, and the run
// settings belong to an interpreter without Tk.
TEST_F(RunSettings, EditorWithoutWindowNeedsNoDisplay) {
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv, since the pointer from getenv need not stay valid once the
    // environment changes.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    {
        // The inner block destroys this editor before DISPLAY is restored, so its whole life
        // passes without a display.
        EDITOR editor((folder_ / "pipe_top.inp").string(), "FrontISTR-DEV250506", false);
        EXPECT_FALSE(editor.tk_host->has_tk());
        EXPECT_EQ(editor.root_dir, program_dir());
        EXPECT_EQ(editor.inc_dir, (folder_ / "pipe_top" / "include").string());
        EXPECT_EQ(editor.version, "Ver: 1.0\n2025.07.11");
        EXPECT_TRUE(editor.editing_files.empty());
        EXPECT_EQ(editor.tnum_var.get(), "4");
        EXPECT_TRUE(fs::path(editor.exepath).is_absolute());
        editor.close_window();
        // Closing twice must do no harm, and the settings must stay readable afterwards.
        editor.close_window();
        EXPECT_EQ(editor.tnum_var.get(), "4");
    }
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    EDITOR monitor_call("", "solver", false);
    // With an empty deck path there is no deck folder to put in front, so the include folder stays
    // relative.
    EXPECT_EQ(monitor_call.inc_dir, "include");
}

TEST_F(RunSettings, MissingProgramFileIsNamed) {
    write_text_file("icon.ico", "not really an icon");
    try {
        check_program_files(folder_.string());
        FAIL() << "a missing file.png must fail";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("file.png"), std::string::npos) << e.what();
    }
    fs::remove("icon.ico");
    write_text_file("file.png", "x");
    try {
        check_program_files(folder_.string());
        FAIL() << "a missing icon.ico must fail";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("icon.ico"), std::string::npos) << e.what();
    }
    write_text_file("icon.ico", "x");
    // Both files hold just "x", so the check passes without a valid image in either.
    EXPECT_NO_THROW(check_program_files(folder_.string()));
}

// The program itself in the no-window mode on a machine without a display: the editor's
// constructor (interpreter without Tk, resource files checked) lets the pass go on to
// the conversion, which opens the conversion log.
TEST_F(RunSettings, ProgramWithoutDisplayGetsPastTheEditor) {
    write_text_file("deck.inp",
                    "*NODE, NSET=NALL\n1, 0.0, 0.0, 0.0\n2, 1.0, 0.0, 0.0\n3, 0.0, 1.0, 0.0\n"
                    "4, 0.0, 0.0, 1.0\n*ELEMENT, TYPE=C3D4, ELSET=E1\n1, 1, 2, 3, 4\n");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // rfind with position 0 tests only the start of the entry; the "=" keeps variables whose
        // names merely begin with DISPLAY.
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must be complete by now and stay
    // unchanged until the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = SOLVANTO_BINARY, option = "-nogui", deck = "deck.inp";
    char* argv[] = {program.data(), option.data(), deck.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these relative names in the directory it inherits, the test's folder. Files,
    // unlike pipes, cannot fill up and block it while nobody reads.
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once it has ended and -1 on an
    // error; the last two end the loop.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // Waits for the killed child to be gone, so that it is reaped and no longer writes into
        // the folder that TearDown removes.
        waitpid(pid, &status, 0);
    }
    const std::string err = read_file_bytes("stderr.txt");
    // The log's existence is the proof of getting past the editor; the child's exit status is not
    // looked at.
    EXPECT_TRUE(fs::exists(folder_ / "deck" / "convert.log"))
        << "stdout: " << read_file_bytes("stdout.txt") << "\nstderr: " << err;
    EXPECT_EQ(err.find("Tk could not start"), std::string::npos) << err;
}
