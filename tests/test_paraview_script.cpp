// The script that "結果を開く" hands to ParaView, run by ParaView's own Python on
// visualisation output in the real solver's layout: the stand-in solver's, and the real
// solver's own files of a small cube split into two domains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "functions/textops.h"
#include "platform/launcher.h"
#include "support.h"

namespace fs = std::filesystem;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

const fs::path kSourceDir = SOLVANTO_SOURCE_DIR;
// What the real solver (FrontISTR 5.9) wrote for a small cube in two domains.
const fs::path kRealSplitOutput = kSourceDir / "tests" / "data" / "vis" / "cube_split";

// ParaView's Python, or "" (the test then skips, except in CI, where it fails).
std::string pvpython() {
    const std::string found = launcher::find_on_search_path("pvpython");
    if (found.empty()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            ADD_FAILURE() << "pvpython is missing in CI: scripts/setup installs it";
        }
    }
    return found;
}

// Binds `name` to ParaView's Python, or skips the test (fails in CI) without it.
#define REQUIRE_PVPYTHON(name)                     \
    const std::string name = pvpython();           \
    if (name.empty()) {                            \
        if (::testing::Test::HasFailure()) return; \
        GTEST_SKIP() << "no pvpython";             \
    }                                              \
    static_assert(true)

// The script on an output folder: what it reports.
RunResult open_with_script(const std::string& python, const fs::path& folder) {
    return run_program(python,
                       {(kSourceDir / "resources" / "open_pvtu.py").string(), folder.string()});
}

// The largest displacement the script reports, or -1.
double reported_displacement(const std::string& out) {
    const std::string mark = "largest displacement ";
    const std::size_t at = out.find(mark);
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + mark.size());
}

}  // namespace

TEST(ParaViewScript, OpensTheStepsOfTheStandInRunWithTheirDisplacement) {
    REQUIRE_DISPLAY();
    REQUIRE_PVPYTHON(python);
    // A no-window run of the example deck with the stand-in tools as the solver folder.
    TempDir dir;
    const fs::path built = SOLVANTO_BINARY;
    const fs::path prog = dir / "prog";
    fs::create_directories(prog);
    fs::copy_file(built, prog / "solvanto");
    for (const char* res : {"icon.ico", "file.png", "open_pvtu.py"})
        fs::copy_file(built.parent_path() / res, prog / res);
    fs::copy(SOLVANTO_STANDIN_DIR, prog / "FrontISTR-DEV250506", fs::copy_options::recursive);
    fs::copy_file(kSourceDir / "examples" / "beam.inp", dir / "beam.inp");
    const RunResult run = run_program((prog / "solvanto").string(), {"-nogui", "beam.inp"},
                                      dir.str(), {{"DISPLAY", ""}, {"STANDIN_LINES", ""}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir / "beam" / "vis_out" / "job_vis_psf.0000.pvtu"));
    ASSERT_TRUE(
        fs::exists(dir / "beam" / "vis_out" / "job_vis_psf.0001" / "job_vis_psf.0001.0.vtu"));

    const RunResult opened = open_with_script(python, dir / "beam");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(contains(opened.out, "open_pvtu: 2 steps")) << opened.out << opened.err;
    EXPECT_TRUE(contains(opened.out, "(job_vis_psf.0001.pvtu)")) << opened.out;
    EXPECT_TRUE(contains(opened.out, "point arrays: DISPLACEMENT")) << opened.out;
    EXPECT_GT(reported_displacement(opened.out), 0.0) << opened.out;
}

TEST(ParaViewScript, OpensTheRealSolversSplitOutput) {
    REQUIRE_DISPLAY();
    REQUIRE_PVPYTHON(python);
    const RunResult opened = open_with_script(python, kRealSplitOutput);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(contains(opened.out, "open_pvtu: 2 steps")) << opened.out << opened.err;
    EXPECT_TRUE(contains(opened.out, "DISPLACEMENT")) << opened.out;
    EXPECT_GT(reported_displacement(opened.out), 0.0) << opened.out;
}

TEST(ParaViewScript, FolderWithoutOutputIsSaidAndNoFailure) {
    REQUIRE_DISPLAY();
    REQUIRE_PVPYTHON(python);
    TempDir dir;
    const RunResult opened = open_with_script(python, dir.path());
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_TRUE(contains(opened.out, "open_pvtu: no visualisation output")) << opened.out;
}
