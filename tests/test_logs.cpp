// The conversion log and the error log written by the step sequence.
#include <gtest/gtest.h>

#include "functions/errors.h"
#include "main.h"
#include "support.h"

using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Runs the step sequence of the no-window mode on a deck in a temp folder.
struct Pass {
    // Members are destroyed in reverse order of declaration, so app goes before the temp folder
    // its files live in, and keep goes last.
    KeepWorkingDir keep;
    TempDir dir;
    std::string deck;
    std::shared_ptr<Solvanto> app;

    // A null text leaves the deck unwritten while its path is still handed to the application,
    // which gives the case of a missing file. The whole run happens here, so a test only inspects
    // its results afterwards.
    Pass(const std::string& name, const std::string* text) {
        deck = (dir / name).string();
        if (text) write_file(deck, *text);
        app = std::make_shared<Solvanto>(deck, dir.str(), (dir / "solver").string(),
                                         NoGuiOption{true}, false);
        app->main();
    }
    // Output lands in a subfolder named after the deck: for clean.inp, the folder clean inside the
    // temp folder.
    std::string out(const std::string& file) const {
        return read_file(dir / deck_name(deck) / file);
    }
    // The time comes from the application's own dt_now, not from the clock at the moment of
    // comparison, so the text can be compared exactly.
    std::string log_head() const {
        return "### convert " + app->dt_now.text() + " ###\n# inp_file: \"" + deck +
               "\"\n# FSTR_dir: \"" + (dir / deck_name(deck)).string() +
               "\"\n\n---- CONVERT LOG ----\n";
    }
    std::string error_head() const {
        return "### ERROR OCCURRED " + app->dt_now.text() + " ###\n---- ERROR LOG ----\n";
    }
};

}  // namespace

TEST(ConversionLog, CleanDeckLogsItsUnsupportedLinesAndEnds) {
    const std::string text =
        "*HEADING\n"
        "Two tetrahedra\n"
        "*NODE, NSET=NALL\n"
        "1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n5, 1, 1, 1\n"
        "*ELEMENT, TYPE=C3D4, ELSET=EALL\n"
        "1, 1, 2, 3, 4\n2, 2, 3, 4, 5\n"
        "*MATERIAL, NAME=STEEL\n*ELASTIC\n210000., 0.3\n"
        "*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n"
        "*STEP\n*STATIC\n*BOUNDARY\nNALL, 1, 6\n1, 1, 3\n"
        "*NODE FILE\nU\n"
        "*END STEP\n";
    Pass p("clean.inp", &text);
    EXPECT_FALSE(p.app->dflag);
    // The whole file is compared, so an extra, missing or reordered entry fails. Entries follow
    // deck order, and *END STEP is reported even though the run counts as clean.
    EXPECT_EQ(p.out("convert.log"), p.log_head() +
                                        "NOT SUPPORTED DOF:NALL, 1, 6\n"
                                        "NOT SUPPORTED KEYWORDS:*NODE FILE\n"
                                        "input is skipped:U\n"
                                        "NOT SUPPORTED KEYWORDS:*END STEP\n"
                                        "\n-- CONVERT LOG END --\n");
    // A run without failure leaves no error log at all, not an empty one.
    EXPECT_FALSE(std::filesystem::exists(p.dir / "clean" / "error.log"));
    EXPECT_TRUE(std::filesystem::exists(p.dir / "clean" / "job.cnt"));
}

TEST(ConversionLog, UnsupportedElementTypeGoesToBothLogs) {
    // The element keyword is the third line of the deck, which is where both 行3 and l.3 in the
    // expected texts come from.
    const std::string text = "*HEADING\nT\n*Element, type=C3D20\n1, 1\n";
    Pass p("c3d20.inp", &text);
    EXPECT_TRUE(p.app->dflag);
    const std::string error_text = "[KeyWordError]要素タイプエラー\n行3:*Element, type=C3D20\n";
    EXPECT_EQ(p.out("convert.log"), p.log_head() + error_text + "\n-- CONVERT LOG END --\n");
    // The recorded line keeps its own newline, hence the blank line before the END mark.
    EXPECT_EQ(p.out("error.log"), p.error_head() + error_text +
                                      "\n---- ERROR LOG END ----\n"
                                      "\n*** LAST CONVERTED LINE ***\n"
                                      "l.3: *Element, type=C3D20\n"
                                      "\n*** END ***\n");
    EXPECT_FALSE(std::filesystem::exists(p.dir / "c3d20" / "job.msh"));
}

TEST(ConversionLog, DeckThatCannotBeOpened) {
    Pass p("missing.inp", nullptr);
    EXPECT_TRUE(p.app->dflag);
    EXPECT_EQ(p.out("convert.log"),
              p.log_head() + kUnexpectedErrorText + "\n-- CONVERT LOG END --\n");
    const std::string error_log = p.out("error.log");
    // Only the start and the end are compared exactly, because the call trace between them varies.
    const std::string head = p.error_head() + "Failure: cannot open the file \"" + p.deck + "\"";
    EXPECT_EQ(error_log.substr(0, head.size()), head);
    // No line was read before the failure, so the block shows number 0 and an empty text.
    const std::string tail =
        "\n---- ERROR LOG END ----\n\n*** LAST CONVERTED LINE ***\nl.0: \n*** END ***\n";
    // Without this stop, a log shorter than the tail would make the unsigned subtraction wrap and
    // substr throw.
    ASSERT_GE(error_log.size(), tail.size());
    EXPECT_EQ(error_log.substr(error_log.size() - tail.size()), tail);
    EXPECT_NE(error_log.find("Call trace"), std::string::npos);
}

TEST(ConversionLog, NonUtf8DeckIsAGeneralFailure) {
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but the letter t cannot continue one, so
    // the deck is invalid.
    const std::string text = "*HEADING\n\xe9t\xe9\n";
    Pass p("latin1.inp", &text);
    EXPECT_TRUE(p.app->dflag);
    EXPECT_NE(p.out("error.log").find("not valid UTF-8"), std::string::npos);
}

TEST(ErrorLog, LastLineWithEndLeavesTheBlockOut) {
    TempDir dir;
    const DateTime t{2025, 5, 6, 14, 3, 9};
    // The block is left out when the line holds *END in any letter case: "*End Step" and "**END OF
    // MODEL" match, while "* END" does not because of its blank. Newlines are added without
    // looking at what is there: a log of "trace\n" gives a blank line, and "1, 2" without a
    // newline gives none before the END mark.
    struct Case {
        LineRecord record;
        std::string log;
        std::string expected_tail;
    } cases[] = {
        {{12, "*End Step\n"}, "[ConvertError]x", "[ConvertError]x\n---- ERROR LOG END ----\n"},
        {{3, "**END OF MODEL\n"}, "trace\n", "trace\n\n---- ERROR LOG END ----\n"},
        {{3, "* END\n"},
         "m",
         "m\n---- ERROR LOG END ----\n\n*** LAST CONVERTED LINE ***\nl.3: * END\n\n*** END ***\n"},
        {{0, ""},
         "m",
         "m\n---- ERROR LOG END ----\n\n*** LAST CONVERTED LINE ***\nl.0: \n*** END ***\n"},
        {{9, "1, 2"},
         "m",
         "m\n---- ERROR LOG END ----\n\n*** LAST CONVERTED LINE ***\nl.9: 1, 2\n*** END ***\n"},
    };
    for (const auto& c : cases) {
        // Every case writes to the same folder, so the exact comparison also shows that error.log
        // is replaced, not appended to.
        write_err_damp(dir.str(), t, c.log, c.record);
        EXPECT_EQ(
            read_file(dir / "error.log"),
            "### ERROR OCCURRED 2025-05-06 14:03:09 ###\n---- ERROR LOG ----\n" + c.expected_tail);
    }
    EXPECT_EQ(trans_error(""), "局所座標系の変換エラー\n対応していない座標系タイプです:\"\"");
}

TEST(ConversionLog, FailureInTheModelWriterAfterALastLineWithEnd) {
    // A step without its static settings fails while the model is written; the last
    // line read holds "*END", so the error log has no last-line block, and the
    // conversion log (closed after reading) ends as usual.
    const std::string text =
        "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
        "*ELEMENT, TYPE=C3D4\n1, 1, 2, 3, 4\n"
        "*STEP\n"
        "*End Step\n";
    Pass p("nostatic.inp", &text);
    EXPECT_TRUE(p.app->dflag);
    // The keyword is logged in capitals although the deck spells it *End Step. The failure itself
    // appears only in the error log, unlike an unsupported element type, which reaches both.
    EXPECT_EQ(p.out("convert.log"), p.log_head() + "NOT SUPPORTED KEYWORDS:*END STEP\n" +
                                        "\n-- CONVERT LOG END --\n");
    const std::string error_log = p.out("error.log");
    const std::string tail = "\n---- ERROR LOG END ----\n";
    ASSERT_GE(error_log.size(), tail.size());
    EXPECT_EQ(error_log.substr(error_log.size() - tail.size()), tail);
    EXPECT_EQ(error_log.find("LAST CONVERTED LINE"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(p.dir / "nostatic" / "job.cnt"));
}
