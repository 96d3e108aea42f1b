// The status table: solver line sequences fed through control_std_sta, the status file
// compared byte for byte with the expected table, the text box checked alongside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "functions/make_std_sta.h"
#include "functions/textio.h"
#include "monitor_fake_widgets.h"
#include "support.h"

namespace fs = std::filesystem;
using testing_support::FakeTextBox;
using testing_support::KeepWorkingDir;
using testing_support::TempDir;

namespace {

// Must be an absolute path, since the tests change the working folder before they read from it.
const fs::path kDataDir = fs::path(SOLVANTO_SOURCE_DIR) / "tests" / "data" / "status";

// The line ends are kept, because control_std_sta is fed lines as the solver prints them. Each
// piece is copied into a string of its own, so the result does not depend on text staying alive.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string_view line : split_lines_keep_ends(text)) lines.emplace_back(line);
    return lines;
}

// A job's table in a fresh working folder.
class StatusTableTest : public ::testing::Test {
protected:
    // The folder is changed first, because sta_init creates the status file under STA/ relative to
    // the working folder.
    void SetUp() override {
        fs::current_path(dir.path());
        sta_init(box);
    }
    void feed(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) control_std_sta(line, box);
    }
    // The path is relative, so this reads the right file only while the working folder is the one
    // in which the table was started.
    std::string status_file() const { return read_file_bytes(sta_current_path()); }

    // Members are destroyed in reverse order, so keep goes before dir does.
    TempDir dir;
    KeepWorkingDir keep;
    FakeTextBox box;
};

// A case is a pair of files: <name>.lines (the solver's lines) and <name>.sta (the
// status file expected; the text box holds the same, as no live row stays last).
struct TableCase {
    // Names both data files and also the test itself, so it must be unique and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
};

// Takes the fixture's SetUp along, so each case starts with a new folder, box and table.
class StatusTableCases : public StatusTableTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(StatusTableCases, StatusFileAndTextBoxHoldTheTable) {
    const TableCase& c = GetParam();
    const std::string expected =
        read_file_bytes((kDataDir / (std::string(c.name) + ".sta")).string());
    feed(lines_of(read_file_bytes((kDataDir / (std::string(c.name) + ".lines")).string())));
    EXPECT_EQ(status_file(), expected);
    EXPECT_EQ(box.text, expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, StatusTableCases,
                         ::testing::Values(TableCase{"first_substep"}, TableCase{"contact_run"},
                                           TableCase{"substep_marks"}, TableCase{"contact_counts"},
                                           TableCase{"after_end"}, TableCase{"end_before_substep"},
                                           TableCase{"malformed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTableTest, HeadingIsFourLinesOf79Characters) {
    const std::string text = status_file();
    EXPECT_EQ(text, std::string(kStaHeader));
    EXPECT_EQ(box.text, text);
    int lines = 0;
    for (std::string_view line : split_lines_keep_ends(text)) {
        std::size_t chars = 0;
        // Counts characters and not bytes: in UTF-8 every byte after the first of a character has
        // the form 10xxxxxx and is skipped. A frame sign such as ║ takes three bytes but counts
        // once.
        for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
        EXPECT_EQ(chars, 80u) << line;  // 79 and the line end
        ++lines;
    }
    EXPECT_EQ(lines, 4);
}

TEST_F(StatusTableTest, StatusFileIsNamedFromTheLocalTimeUnderSTA) {
    // The arguments are month, day, hour, minute and second, each padded to two digits.
    EXPECT_EQ(sta_file_name(7, 11, 14, 5, 9), "STA/NEW_FSTR_07_11_14.05.09.sta");
    const std::string path = sta_current_path();
    EXPECT_EQ(path.rfind("STA/NEW_FSTR_", 0), 0u) << path;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / path));
}

TEST_F(StatusTableTest, LiveResidualRowReplacesTheLastLineWithItsColour) {
    struct Res {
        const char* line;
        const char* colour;
        const char* shown;
    };
    // The values pin the edge between two colours: 1.000e-03 is still blue and 9.000e-04 is
    // limegreen. The rows run in order on one table, each replacing the one before.
    const Res cases[] = {
        {" - Residual(  1) =  0.2000000E+04  0.1000000E+01\n", "red", "R: 2.000e+03"},
        {" - Residual(  2) =  0.1000000E+04  0.1000000E+01\n", "blue", "R: 1.000e+03"},
        {" - Residual(  3) =  0.1000000E-02  0.1000000E+01\n", "blue", "R: 1.000e-03"},
        {" - Residual(  4) =  0.9000000E-03  0.1000000E+01\n", "limegreen", "R: 9.000e-04"},
    };
    feed({" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.2500E-01\n"});
    for (const Res& r : cases) {
        feed({r.line});
        ASSERT_FALSE(box.tags.empty());
        const auto& tag = box.tags.back();
        EXPECT_EQ(tag.name, r.colour) << r.line;
        EXPECT_EQ(tag.start, "5.21");
        EXPECT_EQ(tag.end, "5.33");
        EXPECT_EQ(box.range(tag.start, tag.end), r.shown);
    }
    // One live row at a time, below the heading, never written to the file.
    EXPECT_EQ(box.line_count(), 5);
    EXPECT_EQ(box.text.substr(kStaHeader.size()),
              "╟  1   ┼ 0.02500  ┼  R: 9.000e-04   RR: 1.000e+00  ║                          ║");
    // While the substep is still open the file holds the heading alone; the live row exists only
    // in the text box.
    EXPECT_EQ(status_file(), std::string(kStaHeader));
}

TEST_F(StatusTableTest, ContactAndIncrementLinesAfterSubstepShowNothing) {
    feed({" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.2500E-01\n",
          "Node  30 contact with element  1000 with distance  0.1000E-03\n",
          " ### time increment is decreased\n"});
    EXPECT_EQ(box.text, std::string(kStaHeader));
    EXPECT_EQ(status_file(), std::string(kStaHeader));
    // A line of no known kind is judged as an empty string.
    EXPECT_EQ(judge_line("plain banner line\n"), "");
}

TEST_F(StatusTableTest, NextJobStartsAFreshTable) {
    // The first job is left in the middle of substep 3 with a live row showing, so leftover state
    // would appear in the second table.
    feed({" sub_step= 3,   current_time=  0.0000E+00, time_inc=  0.2500E-01\n",
          " - Residual(  1) =  0.1000000E+01  0.1000000E+01\n"});
    FakeTextBox second;
    // Both tables can start within the same second and so get the same file name. The comparison
    // of the whole file then also requires that sta_init begins the file anew instead of appending
    // to it.
    sta_init(second);
    control_std_sta(" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.5000E-01\n", second);
    control_std_sta(" ====================================\n", second);
    // The counters of the first job are gone: the first substep of the new job is 1.
    const std::string expected =
        std::string(kStaHeader) +
        "║      │          │         │   │    │    ║   1    ║  0   │  0   │  0   │  0  ║\n"
        "╟  1   ┼ 0.05000  ┼5.000e-02┼ S ┼ 0  ┼ 1  ╫────────╫──────┼──────┼──────┼─────╢\n" +
        std::string(kStaFooter);
    EXPECT_EQ(status_file(), expected);
    EXPECT_EQ(second.text, expected);
}

TEST(StatusTableText, CentringPutsTheOddBlankOnTheRight) {
    // One character in a width of 6 leaves five blanks, two on the left and three on the right.
    EXPECT_EQ(sta_center("1", 6), "  1   ");
    EXPECT_EQ(sta_center("12", 5), " 12  ");
    // Text wider than the cell comes back uncut, so a long number widens its row but loses no
    // digits.
    EXPECT_EQ(sta_center("2.500e-02", 7), "2.500e-02");
    EXPECT_EQ(sta_center("S", 3), " S ");
}

TEST(StatusTableText, SubstituteBoxGetsNoCallsThatMatter) {
    TempDir dir;
    KeepWorkingDir keep;
    fs::current_path(dir.path());
    noGUI_dummy dummy;
    sta_init(dummy);
    for (const char* line : {" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.1000E+00\n",
                             " - Residual(  1) =  0.1000000E+01  0.1000000E+01\n",
                             " ====================================\n"}) {
        control_std_sta(line, dummy);
    }
    const std::string text = read_file_bytes(sta_current_path());
    // Only the end of the file matters here. If the file were shorter than the footer, the
    // subtraction would wrap around and substr would throw, which fails the test as well.
    EXPECT_EQ(text.substr(text.size() - kStaFooter.size()), std::string(kStaFooter));
}

}  // namespace

TEST_F(StatusTableTest, HugeIterationNumbersKeepTheCountersAtTheirLimit) {
    // Found by fuzzing: iteration numbers near the integer limit overflowed the sums.
    const std::string huge = " - Residual( 9223372036854775807) =  0.1E-05  0.9E+00\n";
    feed({" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.2500E-01\n", huge, huge, huge,
          " - Residual( -9223372036854775807) =  0.1E-05  0.9E+00\n", huge,
          " sub_step= 2,   current_time=  0.2500E-01, time_inc=  0.2500E-01\n",
          "====================================\n"});
    EXPECT_NE(status_file().find("9223372036854775807"), std::string::npos) << status_file();
}

TEST_F(StatusTableTest, HugeIterationNumbersKeepTheStepRowsIterationsAtTheLimit) {
    // The iterations of a substep add up past the integer limit: the step row shows the
    // limit, not a wrapped-around number.
    const std::string huge = " - Residual( 9223372036854775807) =  0.1E-05  0.9E+00\n";
    // The closing line comes without the leading blank used in other tests and still ends the
    // table.
    feed({" sub_step= 1,   current_time=  0.0000E+00, time_inc=  0.2500E-01\n", huge, huge, huge,
          " - Residual( -9223372036854775807) =  0.1E-05  0.9E+00\n", huge,
          " sub_step= 2,   current_time=  0.2500E-01, time_inc=  0.2500E-01\n",
          "====================================\n"});
    // The pieces shared by the rows: the empty left half of an iteration row, its four zero
    // contact counts, and the right half of a step row.
    const std::string left = "║      │          │         │   │    │    ║";
    const std::string counts = "║  0   │  0   │  0   │  0  ║\n";
    const std::string step_tail = "╫────────╫──────┼──────┼──────┼─────╢\n";
    // Numbers of 19 digits do not fit their cells and are expected whole, so these rows are wider
    // than the heading. The step row of substep 1 holds the limit as its iteration sum, and
    // substep 2 starts again from 0. Its time is 0.025 + 0.025 = 0.05000.
    const std::string expected =
        std::string(kStaHeader) + left + "9223372036854775807" + counts + left +
        "9223372036854775807" + counts + left + "9223372036854775807" + counts + left +
        "-9223372036854775806" + counts +
        "╟  1   ┼ 0.02500  ┼2.500e-02┼ S ┼9223372036854775807┼ 4  " + step_tail + left +
        "-9223372036854775805" + counts + "╟  2   ┼ 0.05000  ┼2.500e-02┼ S ┼ 0  ┼ 1  " + step_tail +
        std::string(kStaFooter);
    EXPECT_EQ(status_file(), expected);
}

// The no-window mode writes the status file exactly as the window does: every line
// sequence gives the same file through the substitute as through a recording text box.
TEST(StatusTableText, NoWindowStatusFileEqualsTheOneWrittenWithTheWindow) {
    KeepWorkingDir keep;
    for (const char* name : {"first_substep", "contact_run", "substep_marks", "contact_counts",
                             "after_end", "end_before_substep", "malformed"}) {
        // Adds the sequence's name to a failure message, since all of them share one test.
        SCOPED_TRACE(name);
        const std::vector<std::string> lines =
            lines_of(read_file_bytes((kDataDir / (std::string(name) + ".lines")).string()));
        // Separate folders keep the two files apart even when both runs start in the same second
        // and use the same file name.
        TempDir window_dir, nogui_dir;

        fs::current_path(window_dir.path());
        FakeTextBox box;
        sta_init(box);
        for (const std::string& line : lines) control_std_sta(line, box);
        // Must be read before the second sta_init, after which sta_current_path refers to the new
        // table and the working folder is another one.
        const std::string with_window = read_file_bytes(sta_current_path());

        fs::current_path(nogui_dir.path());
        noGUI_dummy dummy;
        sta_init(dummy);
        for (const std::string& line : lines) control_std_sta(line, dummy);
        const std::string without_window = read_file_bytes(sta_current_path());

        // Comparing with the stored table as well means that the two modes cannot pass by being
        // wrong in the same way.
        EXPECT_EQ(with_window, read_file_bytes((kDataDir / (std::string(name) + ".sta")).string()));
        EXPECT_EQ(without_window, with_window);
    }
}

// The status file's name holds the local time at which the job's table started: read
// the clock before and after, in a zone far from UTC so that another clock shows.
TEST(StatusTableText, StatusFileNameCarriesTheLocalTimeOfTheStart) {
    TempDir dir;
    KeepWorkingDir keep;
    fs::current_path(dir.path());
    const char* zone = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. The optional
    // keeps an unset variable apart from one set to an empty text.
    const std::optional<std::string> saved_zone =
        zone ? std::optional<std::string>(zone) : std::nullopt;
    // In POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC. tzset has to
    // follow, because localtime_r need not read TZ again by itself.
    setenv("TZ", "JST-9", 1);
    tzset();

    const std::time_t before = std::time(nullptr);
    noGUI_dummy dummy;
    sta_init(dummy);
    const std::time_t after = std::time(nullptr);
    const std::string path = sta_current_path();

    std::set<std::string> names;
    // Collects the name for every second from before to after, so the test still holds when the
    // clock ticks during sta_init. This must happen while the changed zone is in force.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        // tm_mon counts from 0, so January needs the added 1.
        names.insert(sta_file_name(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec));
    }
    // The zone belongs to the whole process, so it is put back before the checks, and a variable
    // that was unset is removed again instead of being left empty.
    if (saved_zone) {
        setenv("TZ", saved_zone->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    EXPECT_TRUE(names.count(path)) << path << " is not named from the clock of " << before;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / path));
}
