// The program's command line, tested against the real binary.
#include <gtest/gtest.h>

#include "command_line.h"
#include "functions/errors.h"
#include "main.h"
#include "support.h"

using testing_support::run_program;
using testing_support::TempDir;

// Checks the command line at two levels: three tests start the real binary and look at its exit
// status, output streams and files, while one calls the parser and the path function directly.
// Status 0 goes with help, 2 with a malformed line and 1 with a run that fails on its deck. Each
// failing run works in its own TempDir, so its logs and job files can't come from another case.
TEST(CommandLine, HelpAndMalformedLinesOfTheRealProgram) {
    auto help = run_program(SOLVANTO_BINARY, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: solvanto [-h] [-nogui [/path/to/.vmk]] input"),
              std::string::npos);
    EXPECT_NE(help.out.find("INPファイルのパス"), std::string::npos);
    EXPECT_NE(help.out.find("設定ファイルのパス(指定しない場合はsession.vmkzを使用)"),
              std::string::npos);
    EXPECT_EQ(run_program(SOLVANTO_BINARY, {"--help"}).status, 0);
    // In turn: no input at all, an option without an input, two inputs, and an unknown option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-nogui"}, {"a.inp", "b.inp"}, {"-x", "a.inp"}}) {
        auto r = run_program(SOLVANTO_BINARY, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, NoguiValueAndDeckPath) {
    // A word after -nogui may be its value or the deck. The input is required, so a single word
    // goes to it, and only with two words is the first the value. An explicitly empty value,
    // "-nogui=" or "", leaves the mode off.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        bool on;
    } cases[] = {
        {{"deck.inp"}, "deck.inp", false},
        {{"-nogui", "deck.inp"}, "deck.inp", true},
        {{"deck.inp", "-nogui"}, "deck.inp", true},
        {{"-nogui", "s.vmk", "deck.inp"}, "deck.inp", true},
        {{"-nogui=", "deck.inp"}, "deck.inp", false},
        {{"-nogui", "", "deck.inp"}, "deck.inp", false},
    };
    for (const auto& c : cases) {
        auto r = parse_command_line(c.args);
        ASSERT_TRUE(r.run);
        EXPECT_EQ(r.line.input, c.input);
        EXPECT_EQ(nogui_on(r.line.nogui), c.on);
    }
    EXPECT_EQ(absolute_deck_path("/a/b/../beam"), "/a/beam.inp");
    // The suffix test is case-sensitive, so .INP doesn't count and a second suffix is added.
    EXPECT_EQ(absolute_deck_path("/a/beam.INP"), "/a/beam.INP.inp");
    EXPECT_EQ(absolute_deck_path("/a/./beam.inp"), "/a/beam.inp");
    EXPECT_EQ(absolute_deck_path("/a/beam/"), "/a/beam.inp");
    // An empty path resolves to the working directory itself: in /work the result is /work.inp.
    EXPECT_EQ(absolute_deck_path(""),
              std::filesystem::current_path().lexically_normal().string() + ".inp");
    // Help wins even after an unknown option, which would otherwise end with status 2.
    EXPECT_EQ(parse_command_line({"-x", "-h"}).status, 0);
    EXPECT_FALSE(parse_command_line({"-x", "-h"}).out_text.empty());
}

TEST(CommandLine, FailedStepEndsWithStatusOneAndTheErrorLog) {
    TempDir dir;
    testing_support::write_file(dir / "bad.inp", "*ELEMENT, TYPE=C3D20\n");
    auto r =
        run_program(SOLVANTO_BINARY, {"-nogui", (dir / "bad").string()}, "", {{"DISPLAY", ""}});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("[KeyWordError]要素タイプエラー\n", 0), 0u) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "bad" / "error.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "bad" / "convert.log"));
    EXPECT_EQ(r.out.find("正常に終了"), std::string::npos);
}

TEST(CommandLine, ModelWriterFailuresEndWithStatusOneTheErrorLogAndNoJobFiles) {
    const std::string mesh =
        "*NODE, NSET=NALL\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
        "*ELEMENT, TYPE=C3D4, ELSET=EALL\n1, 1, 2, 3, 4\n"
        "*SURFACE, NAME=S1\nEALL, S1\n";
    // Each deck adds one faulty block to the same mesh: a material without elastic data, a contact
    // pair naming an undefined interaction, and an amplitude whose three numbers can't form pairs.
    struct Case {
        const char* name;
        std::string deck;
        const char* culprit;
    } cases[] = {
        {"noelastic", mesh + "*MATERIAL, NAME=SOFT\n*DENSITY\n1.0\n", "SOFT"},
        {"nointeraction", mesh + "*CONTACT PAIR, INTERACTION=GHOST\nS1, S1\n", "GHOST"},
        {"oddamp", mesh + "*AMPLITUDE, NAME=A1\n0, 0, 1\n", "A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing_support::write_file(dir / (std::string(c.name) + ".inp"), c.deck);
        auto r = run_program(SOLVANTO_BINARY, {"-nogui", (dir / c.name).string()}, "",
                             {{"DISPLAY", ""}});
        EXPECT_EQ(r.status, 1);
        const auto folder = dir / c.name;
        // The whole of stderr is compared, so the culprit's name may appear only in error.log.
        EXPECT_EQ(r.err,
                  std::string(kUnexpectedErrorText) + "\n" + error_log_line(folder.string()));
        const std::string error_log = testing_support::read_file(folder / "error.log");
        EXPECT_NE(error_log.find(c.culprit), std::string::npos) << error_log;
        EXPECT_FALSE(std::filesystem::exists(folder / "job.msh"));
        EXPECT_FALSE(std::filesystem::exists(folder / "job.cnt"));
        EXPECT_FALSE(std::filesystem::exists(folder / "hecmw_ctrl.dat"));
    }
}
