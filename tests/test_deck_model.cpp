// From a deck to the solver model: the pass object reads and prepares a deck with local
// coordinate systems and writes the model folder, compared whole with expected files;
// and the result conversion of a pass whose deck path is relative.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "main.h"
#include "support.h"

namespace fs = std::filesystem;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const fs::path kDeckData = fs::path(SOLVANTO_SOURCE_DIR) / "tests" / "data" / "deck_model";
constexpr const char* kConvertLog = "convert.log";

// Every file below the folder, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).string());
    }
    return names;
}

// A no-window pass object (no display needed) for a deck in the working folder.
std::shared_ptr<Solvanto> pass_for(const std::string& inp_path, const std::string& dir_path) {
    return std::make_shared<Solvanto>(inp_path, dir_path, SOLVANTO_STANDIN_DIR, NoGuiOption{true},
                                      false);
}

// The driver's first two steps: reading and preparing the deck, then writing the model.
void convert_and_write(Solvanto& app) {
    app.convert();
    app.log_file->close();
    app.log_file.reset();
    app.out_msh();
}

TEST(DeckModel, DeckWithLocalSystemsWritesTheExpectedModelFolder) {
    KeepWorkingDir keep;
    TempDir dir;
    fs::copy_file(kDeckData / "model.inp", dir / "model.inp");
    auto app = pass_for((dir / "model.inp").string(), dir.str());
    convert_and_write(*app);

    const fs::path out = dir / "model";
    const fs::path expected_dir = kDeckData / "expected";
    std::set<std::string> expected = files_below(expected_dir);
    ASSERT_FALSE(expected.empty());
    std::set<std::string> written = files_below(out);
    // The conversion log lies in the model folder too; its lines are checked below.
    EXPECT_EQ(written.erase(kConvertLog), 1u);
    EXPECT_EQ(written, expected);
    for (const std::string& name : expected) {
        if (!fs::exists(out / name)) continue;
        EXPECT_EQ(read_file(out / name), read_file(expected_dir / name)) << name;
    }
    // Nothing of the deck was skipped but the two step ends.
    const std::string log = read_file(out / kConvertLog);
    const std::string marker = "---- CONVERT LOG ----\n";
    ASSERT_NE(log.find(marker), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find(marker) + marker.size()),
              "NOT SUPPORTED KEYWORDS:*END STEP\n");
}

// A pass whose deck path and folder are relative to the working folder: the model
// writer moves into the model folder, and the result conversion must still find the
// results there and put the frd file beside the deck.
TEST(DeckModel, RelativeDeckPathConvertsResultsBesideTheDeck) {
    KeepWorkingDir keep;
    TempDir dir;
    fs::copy_file(kDeckData / "model.inp", dir / "model.inp");
    fs::current_path(dir.path());
    auto app = pass_for("model.inp", ".");
    convert_and_write(*app);
    ASSERT_EQ(fs::current_path(), fs::absolute(dir / "model"));

    // One step of results as the solver leaves them in the model folder: node 1 moves.
    const fs::path step = dir / "model" / "fstrRES" / "STEP1";
    fs::create_directories(step);
    write_file(step / "job.res.0.1",
               "*global\nTOTALTIME\n1.0\n*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n1\n 0.5 0 0\n\n");
    app->make_frd();

    EXPECT_FALSE(fs::exists(dir / "model" / "model.frd"));
    ASSERT_TRUE(fs::exists(dir / "model.frd"));
    // The step's result blocks follow the mesh blocks.
    EXPECT_NE(read_file(dir / "model.frd").find("    1PSTEP"), std::string::npos);
}

}  // namespace
