// The keyword reader: every row of the keyword table, the line loop, includes.
#include <gtest/gtest.h>

#include <functional>

#include "converter/converter.h"
#include "support.h"

using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Reads a deck text into a fresh model, with the conversion log in a temp folder.
struct ReadDeck {
    // Declared before the model, so it is destroyed after it: the folder outlives everything in
    // the model that may still refer to the log inside it.
    TempDir dir;
    CONVERTER model;
    std::string log;

    // The deck text goes straight to DeckLines. The deck.inp path is only the name given with it,
    // and no such file is written, so a test that needs a real file on disk has to create one
    // itself.
    explicit ReadDeck(const std::string& deck) {
        model.log_file = std::make_unique<TextWriter>((dir / "convert.log").string());
        DeckLines lines;
        lines.append(deck, (dir / "deck.inp").string(), -1);
        try {
            model.main_process(lines);
        } catch (...) {
            // A constructor that throws leaves no ReadDeck behind, so the log is closed here,
            // before the members are destroyed. The bare rethrow keeps the exception's own type,
            // which the tests below tell apart (KeyWordError, Failure, ExpectedError).
            finish();
            throw;
        }
        finish();
    }
    // The log is closed before it is read back, so that text still buffered in the writer reaches
    // the file. With the pointer reset, a second call does nothing and `log` keeps what was read.
    void finish() {
        if (model.log_file) {
            model.log_file->close();
            model.log_file.reset();
            log = read_file(dir / "convert.log");
        }
    }
};

// `flag` is the value expected after the whole deck has been read, so in a deck of several
// keywords it belongs to the last one. `check` then looks at the finished model.
struct KeywordCase {
    const char* deck;
    const char* flag;
    std::function<void(const CONVERTER&)> check;
};

}  // namespace

TEST(KeywordTable, EachRowSetsStateAndOpensItsEntry) {
    const KeywordCase cases[] = {
        {"*HEADING\n", "H", [](const CONVERTER&) {}},
        {"*Node, NSET=Nall\n", "N",
         [](const CONVERTER& m) {
             // An ASSERT in one of these lambdas leaves only the lambda: the table goes on with
             // its next row. It stands here because the lines after it index or dereference what
             // it has checked.
             ASSERT_EQ(m.node_key.size(), 1u);
             EXPECT_EQ(m.node_key[0], "!NODE,NGRP=NALL");
             ASSERT_NE(m.ngrp_dict.find("NALL"), nullptr);
             EXPECT_EQ(m.ngrp_dict.at("NALL").index, 0u);
             // A node group that comes from *NODE has an empty header, while the *NSET row further
             // down expects "!NGROUP,NGRP=N1". In both cases the group exists as soon as the
             // keyword line is read, before any data line.
             EXPECT_EQ(m.ngrp_dict.at("NALL").header, "");
             EXPECT_EQ(m.ngrp.size(), 1u);
             EXPECT_TRUE(m.nset_flag);
             EXPECT_EQ(m.node_id.size(), 1u);
         }},
        {"*NODE\n", "N",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.node_key.at(0), "!NODE");
             EXPECT_TRUE(m.ngrp.empty());
             EXPECT_FALSE(m.nset_flag);
         }},
        {"*ELEMENT, TYPE=C3D10, ELSET=E1\n", "E",
         [](const CONVERTER& m) {
             // The element type becomes a number (C3D10 gives 342) and ELSET becomes EGRP. The
             // group's own header stays empty, because the name is already in the element header;
             // an *ELSET line gives an "!EGROUP" header instead.
             EXPECT_EQ(m.elem_key.at(0), "!ELEMENT,TYPE=342,EGRP=E1");
             EXPECT_EQ(m.egrp_dict.at("E1"), 0u);
             EXPECT_EQ(m.egrp_header.at(0), "");
             EXPECT_TRUE(m.elset_flag);
             EXPECT_EQ(m.elems.size(), 1u);
             EXPECT_EQ(m.elem_id.size(), 1u);
             EXPECT_EQ(m.elem_nodes, 10u);
         }},
        {"*Element, type=C3D8R\n", "E",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.elem_key.at(0), "!ELEMENT,TYPE=361");
             EXPECT_FALSE(m.elset_flag);
         }},
        {"*ELEMENT, ELSET=C3D4PART, TYPE=C3D4\n", "E",
         [](const CONVERTER& m) {
             // The parameters keep the order in which the deck wrote them. The set name
             // deliberately contains an element type: only the TYPE value may turn into 341, so
             // C3D4PART has to come through whole.
             EXPECT_EQ(m.elem_key.at(0), "!ELEMENT,EGRP=C3D4PART,TYPE=341");
             EXPECT_EQ(m.egrp_dict.at("C3D4PART"), 0u);
         }},
        {"*ELEMENT, TYPE=C3D6\n*ELEMENT, TYPE=C3D4\n", "E",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.elem_key.at(0), "!ELEMENT,TYPE=351");
             EXPECT_EQ(m.elem_key.at(1), "!ELEMENT,TYPE=341");
         }},
        {"*Nset, nset=N1, instance=Part-1\n", "NS",
         [](const CONVERTER& m) { EXPECT_EQ(m.ngrp_dict.at("N1").header, "!NGROUP,NGRP=N1"); }},
        {"*ELSET, ELSET=E2, GENERATE\n", "ES",
         [](const CONVERTER& m) {
             // GENERATE stays in the header, whereas the INSTANCE parameter of the *NSET row above
             // is dropped from its header.
             EXPECT_EQ(m.egrp_dict.at("E2"), 0u);
             EXPECT_EQ(m.egrp_header.at(0), "!EGROUP,EGRP=E2,GENERATE");
         }},
        {"*SURFACE, NAME=S1, TYPE=ELEMENT\n", "S",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.sgrp_dict.at("S1"), 0u);
             EXPECT_EQ(m.surfaces.size(), 1u);
             EXPECT_EQ(m.sgrp.size(), 1u);
         }},
        {"*CONTACT PAIR, INTERACTION=FRIC, TYPE=SURFACE TO SURFACE\n", "CP",
         [](const CONVERTER& m) { EXPECT_EQ(m.cpairs.at(0).interaction, "FRIC"); }},
        {"*MATERIAL, NAME=STEEL\n*ELASTIC\n*PLASTIC\n*DENSITY\n*EXPANSION\n", "M",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.mat_dict.at("STEEL"), 0u);
             std::vector<std::string> keys;
             // The keys are collected in iteration order, which has to be the order of the deck. A
             // container sorted by key would put "!DENSITY" first and fail here.
             for (const auto& [k, rows] : m.materials.at(0)) keys.push_back(k);
             EXPECT_EQ(keys, (std::vector<std::string>{"!ELASTIC", "!PLASTIC", "!DENSITY",
                                                       "!EXPANSION"}));
             // `mmode` names the property opened last.
             EXPECT_EQ(*m.mmode, "!EXPANSION");
         }},
        {"*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n", "SC",
         [](const CONVERTER& m) {
             // The order is fixed as type, group, material. Without MATERIAL, as in the next row,
             // the header ends in the comma after the group.
             EXPECT_EQ(m.sections.at(0), "!SECTION,TYPE=SOLID,EGRP=EALL,MATERIAL=STEEL");
         }},
        {"*SOLID SECTION, ELSET=EALL\n", "SC",
         [](const CONVERTER& m) { EXPECT_EQ(m.sections.at(0), "!SECTION,TYPE=SOLID,EGRP=EALL,"); }},
        {"*AMPLITUDE, NAME=A1\n", "A",
         [](const CONVERTER& m) { EXPECT_EQ(m.amp_dict.at("!AMPLITUDE,NAME=A1"), 0u); }},
        {"*STEP\n*BOUNDARY, AMPLITUDE=A1\n", "B",
         [](const CONVERTER& m) {
             // GRPID is the number of the current step, counted from 1, and the step stores the
             // same number, which ties the block to its step. AMPLITUDE is shortened to AMP.
             EXPECT_EQ(m.boundary.at(0).header, "!BOUNDARY,AMP=A1,GRPID=1");
             EXPECT_EQ(m.steps.at(0).boundary, 1);
         }},
        {"*STEP\n*STEP\n*BOUNDARY\n", "B",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.boundary.at(0).header, "!BOUNDARY,GRPID=2");
             // A step without a condition line of its own holds no value at all, not 0 and not the
             // number of another step. The block here belongs to the second step, hence GRPID=2.
             EXPECT_FALSE(m.steps.at(0).boundary.has_value());
             EXPECT_EQ(m.steps.at(1).boundary, 2);
         }},
        {"*STEP\n*BOUNDARY, OP=NEW\n", "B",
         [](const CONVERTER& m) {
             // OP=NEW is kept as the block's flag and left out of the header. OP=MOD, in the
             // *CLOAD row below, stays in the header text.
             EXPECT_EQ(m.boundary.at(0).header, "!BOUNDARY,GRPID=1");
             EXPECT_TRUE(m.boundary.at(0).op_new);
         }},
        {"*STEP\n*TEMPERATURE\n", "T",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.temperature.at(0).header, "!TEMPERATURE,GRPID=1");
             // Temperatures count as loads: the step's `load` is set here just as it is by *CLOAD,
             // and there is no separate number for them.
             EXPECT_EQ(m.steps.at(0).load, 1);
         }},
        {"*STEP\n*CLOAD, OP=MOD\n", "CL",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.cload.at(0).header, "!CLOAD,OP=MOD,GRPID=1");
             EXPECT_EQ(m.steps.at(0).load, 1);
         }},
        {"*STEP\n*DLOAD\n*DSLOAD\n", "DL",
         [](const CONVERTER& m) {
             // Both keywords add to the one `dload` list in reading order, and only the header
             // tells them apart.
             EXPECT_EQ(m.dload.at(0).header, "!DLOAD,GRPID=1");
             EXPECT_EQ(m.dload.at(1).header, "!DSLOAD,GRPID=1");
         }},
        {"*TIE, NAME=T1\n", "TI", [](const CONVERTER&) {}},
        {"*SURFACE INTERACTION, NAME=SI\n", "",
         [](const CONVERTER& m) {
             // The interaction is entered with 0.0 at once, and `temp_` remembers its name. The
             // expected flag of this row is an empty string, which is still a value, so the
             // has_value check in the loop below holds.
             EXPECT_EQ(m.contact_info.at("SI"), 0.0);
             EXPECT_EQ(*m.temp_, "SI");
         }},
        {"*FRICTION\n", "FR", [](const CONVERTER&) {}},
        {"*TRANSFORM, NSET=N1\n*TRANSFORM, NSET=N2, TYPE=C\n", "TF",
         [](const CONVERTER& m) {
             // R is the type when the line gives none.
             EXPECT_EQ(m.transform.at(0).type, "R");
             EXPECT_EQ(m.transform.at(0).nset, "N1");
             EXPECT_EQ(m.transform.at(1).type, "C");
             EXPECT_EQ(m.transform.at(1).nset, "N2");
         }},
        {"*STEP, INC=1000\n*STEP\n", "ST",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.steps.at(0).substeps, 1000);
             // 100 is the number of substeps when INC is absent; the INC of the first step does
             // not carry over to the second.
             EXPECT_EQ(m.steps.at(1).substeps, 100);
         }},
        {"*STEP\n*STATIC, DIRECT\n", "ST",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.steps.at(0).type, "FIXED");
             // DIRECT makes the step FIXED, and this increment text is there although the deck has
             // no data line after *STATIC. Without DIRECT the type is AUTO.
             EXPECT_EQ(m.steps.at(0).increment, "1, 1.0, 1.0e-5, 1");
         }},
        {"*STEP\n*STATIC\n", "ST",
         [](const CONVERTER& m) { EXPECT_EQ(m.steps.at(0).type, "AUTO"); }},
        {"*INITIAL CONDITIONS, TYPE=TEMPERATURE\n", "IC",
         [](const CONVERTER& m) {
             EXPECT_EQ(m.initial_conditions.at(0).header, "!INITIAL_CONDITION,TYPE=TEMPERATURE");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        // Each row is read into a fresh model, so index 0 and group number 1 in the checks do not
        // depend on the rows before it.
        ReadDeck r(c.deck);
        ASSERT_TRUE(r.model.flag.has_value());
        EXPECT_EQ(*r.model.flag, c.flag);
        c.check(r.model);
    }
}

TEST(KeywordTable, UnsupportedKeywordsAndOutputRequestsAreLogged) {
    ReadDeck r(
        "*END STEP\n"
        "*SURFACE\n"
        "*NODE PRINT, NSET=NOUT\n"
        "*NODE OUTPUT\n"
        "*NODE FILE\n"
        "*ELEMENT OUTPUT, ELSET=EOUT\n"
        "U\n");
    // Refused keyword lines are logged whole, parameters included, in reading order. *SURFACE is
    // refused here because it has no NAME, unlike its row in the table above. The data line "U"
    // follows a refused keyword, so it has no block to go to and is logged as skipped.
    EXPECT_EQ(r.log,
              "NOT SUPPORTED KEYWORDS:*END STEP\n"
              "NOT SUPPORTED KEYWORDS:*SURFACE\n"
              "NOT SUPPORTED KEYWORDS:*NODE PRINT, NSET=NOUT\n"
              "NOT SUPPORTED KEYWORDS:*NODE OUTPUT\n"
              "NOT SUPPORTED KEYWORDS:*NODE FILE\n"
              "NOT SUPPORTED KEYWORDS:*ELEMENT OUTPUT, ELSET=EOUT\n"
              "input is skipped:U\n");
    // Output requests open no block and touch no set.
    EXPECT_TRUE(r.model.node_key.empty());
    EXPECT_TRUE(r.model.elem_key.empty());
    EXPECT_FALSE(r.model.ngrp_dict.contains("NOUT"));
    EXPECT_FALSE(r.model.egrp_dict.contains("EOUT"));
}

TEST(KeywordTable, UnsupportedElementTypeQuotesTheRawLine) {
    try {
        ReadDeck r("*HEADING\n** a comment\n\n*Element, type=C3D20\n1, 2\n");
        FAIL() << "no failure";
    } catch (const KeyWordError& e) {
        // The message counts every line read, the comment and the blank one included: heading 1,
        // comment 2, blank 3, element 4. It quotes the line in the deck's own letter case, not in
        // the upper-case form the reader works with.
        EXPECT_STREQ(e.what(), "要素タイプエラー\n行4:*Element, type=C3D20\n");
    }
    // A missing TYPE fails with the same kind of error as an unknown one.
    EXPECT_THROW(ReadDeck("*ELEMENT, ELSET=E1\n"), KeyWordError);
}

// A condition line with OP=NEW opens a block of its kind without the parameter, whose
// data lines are its rows; the step notes the kind it ends (*DLOAD and *DSLOAD end the
// same kind) and names no group of its own before the preparation sees rows.
TEST(KeywordTable, OpNewLinesAreNotedInTheirStepAndOpenABlockOfTheirKind) {
    // Pointers to members name the step flag and the block list each keyword should touch, so one
    // loop can check all the kinds.
    struct Case {
        const char* line;
        bool StepRecord::*noted;
        std::vector<CondBlock> CONVERTER::*blocks;
        const char* header;
    };
    const Case cases[] = {
        {"*BOUNDARY, OP=NEW", &StepRecord::boundary_op_new, &CONVERTER::boundary,
         "!BOUNDARY,GRPID=2"},
        {"*CLOAD, OP=NEW, AMPLITUDE=A1", &StepRecord::cload_op_new, &CONVERTER::cload,
         "!CLOAD,AMP=A1,GRPID=2"},
        {"*DLOAD, OP=NEW", &StepRecord::dload_op_new, &CONVERTER::dload, "!DLOAD,GRPID=2"},
        {"*DSLOAD, OP=NEW", &StepRecord::dload_op_new, &CONVERTER::dload, "!DSLOAD,GRPID=2"},
        {"*TEMPERATURE, OP=NEW", &StepRecord::temperature_op_new, &CONVERTER::temperature,
         "!TEMPERATURE,GRPID=2"},
    };
    // All four flags are compared together, so a keyword that also set the flag of another kind
    // would fail, not only one that missed its own.
    const auto notes = [](const StepRecord& step) {
        return std::vector<bool>{step.boundary_op_new, step.cload_op_new, step.dload_op_new,
                                 step.temperature_op_new};
    };
    const std::vector<bool> none(4, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line is put in the second of two steps: the group number has to be 2, and the first
        // step must stay free of notes. The data line after it has to become the block's single
        // row.
        ReadDeck r(std::string("*STEP\n*STATIC\n*STEP\n*STATIC\n") + c.line + "\nN1, 1, 1, 0.5\n");
        EXPECT_EQ(r.log, "");
        const std::vector<CondBlock>& blocks = r.model.*c.blocks;
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].header, c.header);
        EXPECT_TRUE(blocks[0].op_new);
        EXPECT_EQ(blocks[0].rows.size(), 1u);
        ASSERT_EQ(r.model.steps.size(), 2u);
        EXPECT_EQ(notes(r.model.steps[0]), none);
        StepRecord expected;
        expected.*c.noted = true;
        const StepRecord& second = r.model.steps[1];
        EXPECT_EQ(notes(second), notes(expected));
        // Both are optionals, so this asks whether a number is present. The header already carries
        // GRPID=2, but the step does not point to it yet; a plain *BOUNDARY would have set the
        // number at once.
        EXPECT_FALSE(second.boundary || second.load);

        // Before the first *STEP such a line stands outside any step, as without OP=NEW.
        EXPECT_THROW(ReadDeck(std::string(c.line) + "\n*STEP\n"), Failure);
    }
}

TEST(KeywordTable, KeywordsOutOfPlaceAreGeneralFailures) {
    // In turn: a data line before any keyword, three keywords that need a *STEP before them, a
    // property without its *MATERIAL, and an INC that is not a whole number.
    for (const char* deck : {"1, 0, 0, 0\n", "*BOUNDARY\n", "*STATIC\n", "*CLOAD\n", "*ELASTIC\n",
                             "*STEP, INC=1.5\n"}) {
        SCOPED_TRACE(deck);
        try {
            ReadDeck r(deck);
            ADD_FAILURE() << "no failure";
        } catch (const ExpectedError&) {
            ADD_FAILURE() << "wrong kind";
        } catch (const std::exception&) {
        }
    }
}

TEST(LineLoop, NormalisesLinesAndCountsEveryLine) {
    ReadDeck r(
        "** comment\n"
        "\n"
        ",, ,\n"
        "*heading, \n"
        "  internal unit system straße ,,\n"
        "   *NODE\n"
        "last");
    // Blanks at the start of a data line are kept, those at its end go together with the trailing
    // commas, and ß grows into two letters.
    EXPECT_EQ(r.model.heading, "  I Unit system STRASSE");
    // Comments, the empty line and the line of nothing but commas are all counted, so that the
    // number matches the line in the user's file.
    EXPECT_EQ(r.model.inp_error_log.count, 7);
    // The record holds the line as it was written, here without a line end because the deck has
    // none; the skipped-line log below shows the same line in upper case.
    EXPECT_EQ(r.model.inp_error_log.text, "last");
    // A line with blanks before its "*" is a data line: after the heading it is skipped.
    EXPECT_EQ(r.log, "input is skipped:   *NODE\ninput is skipped:LAST\n");
}

TEST(Includes, ReadAfterTheDecksOwnLinesWithThePathAsWritten) {
    KeepWorkingDir keep;
    TempDir dir;
    write_file(dir / "Sub Dir" / "Part One.inp",
               "** included\n*SURFACE INTERACTION, NAME=FROM_INCLUDE\n");
    // The relative path is looked up from the working folder: the included file exists only here,
    // while ReadDeck names its deck in a temp folder of its own.
    std::filesystem::current_path(dir.path());
    ReadDeck r(
        "*INCLUDE, INPUT= Sub Dir/Part One.inp \n"
        "ignored data line\n"
        "*HEADING\n"
        "Deck title\n");
    // The blanks around the path are dropped, but its letter case and inner blanks stay. The data
    // line after *INCLUDE vanishes without a log entry, and *HEADING then opens as usual.
    EXPECT_EQ(r.model.heading, "DECK TITLE");
    EXPECT_TRUE(r.model.contact_info.contains("FROM_INCLUDE"));
    // Four lines of the deck plus two of the included file. The last line recorded is the included
    // one, which shows that it was read after the heading.
    EXPECT_EQ(r.model.inp_error_log.count, 6);
    EXPECT_EQ(r.model.inp_error_log.text, "*SURFACE INTERACTION, NAME=FROM_INCLUDE\n");
    EXPECT_EQ(r.log, "");
}

TEST(Includes, MissingAndSelfIncludingFilesFail) {
    KeepWorkingDir keep;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    // The circle runs through two files, so comparing a file only with the one that includes it
    // directly would not find it.
    write_file(dir / "a.inp", "*INCLUDE, INPUT=b.inp\n");
    write_file(dir / "b.inp", "*INCLUDE, INPUT=a.inp\n");
    write_file(dir / "bad.inp", "*HEADING\n\xff\xfe\n");
    struct Case {
        const char* deck;
        const char* needle;
    } cases[] = {
        {"*INCLUDE, INPUT=missing.inp\n", "missing.inp"},
        {"*INCLUDE, INPUT=a.inp\n", "includes itself"},
        {"*INCLUDE, INPUT=bad.inp\n", "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        try {
            ReadDeck r(c.deck);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
    }
    // A deck that includes itself directly.
    DeckLines lines;
    CONVERTER m;
    lines.append("*INCLUDE, INPUT=self.inp\n", (dir / "self.inp").string(), -1);
    EXPECT_THROW(m.main_process(lines), Failure);
}

TEST(Reader, ByteOrderMarkAtTheStartOfADeckOrIncludedDeckIsNotPartOfItsFirstLine) {
    const std::string bom = "\xEF\xBB\xBF";
    KeepWorkingDir keep;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    write_file(dir / "part.inp", bom + "*SURFACE INTERACTION, NAME=FROM_INCLUDE\r\n");
    ReadDeck r(bom + "*HEADING\nTitle\n*INCLUDE, INPUT=part.inp\n");
    EXPECT_EQ(r.model.heading, "TITLE");
    EXPECT_TRUE(r.model.contact_info.contains("FROM_INCLUDE"));
    // Three deck lines and one included line; the marks add none. The included line ends in
    // "\r\n", and the record below has it with "\n" alone.
    EXPECT_EQ(r.model.inp_error_log.count, 4);
    EXPECT_EQ(r.model.inp_error_log.text, "*SURFACE INTERACTION, NAME=FROM_INCLUDE\n");
    EXPECT_EQ(r.log, "");
    // Anywhere else the same bytes are text of their line.
    ReadDeck inner("*HEADING\n" + bom + "Title\n");
    EXPECT_EQ(inner.model.heading, bom + "TITLE");
}

TEST(Reader, LongLinesAndEmptyParametersDoNotBreakTheReader) {
    std::string deck = "*HEADING\n" + std::string(1000000, 'x') + "\n*NODE, NSET=\n*NSET, NSET\n" +
                       "*" + std::string(200000, 'A') + ", NSET=" + std::string(200000, 'B') + "\n";
    ReadDeck r(deck);
    EXPECT_EQ(r.model.heading.size(), 1000000u);
    // An NSET without a name still leaves its empty parameter in the header, but `nset_flag` stays
    // off.
    EXPECT_EQ(r.model.node_key.at(0), "!NODE,NGRP=");
    EXPECT_FALSE(r.model.nset_flag);
}

TEST(LargeBlocks, ReadOnSeveralThreadsAsInReadingOrder) {
    // Blocks long enough to be read in parallel, with continued elements, comments and
    // lower-case lines, give the same model as their lines read one by one would.
    const int n = 50000;
    std::string deck = "*NODE, NSET=NALL\n";
    for (int i = 1; i <= n; ++i) {
        deck +=
            std::to_string(i) + ", " + std::to_string(i) + ".5, 0, " + std::to_string(-i) + "e-3\n";
        // The counters set where the block is interrupted: with n = 50000 there are 5 comment
        // lines, and 6 places with two blank lines each.
        if (i % 9999 == 0) deck += "** comment inside the block\n";
        // Blank lines give no node: the nodes after them close up.
        if (i % 7777 == 0) deck += "\n   \n";
    }
    deck += "*ELEMENT, TYPE=C3D10, ELSET=EALL\n";
    for (int e = 1; e <= n; ++e) {
        std::string nodes;
        for (int k = 0; k < 10; ++k) nodes += ", " + std::to_string((e + k) % n + 1);
        if (e % 3 == 0) {
            // Continued over two lines, the break after the fifth node.
            std::size_t cut = 0;
            // `cut` starts on the leading comma and moves on by six, so six nodes stay on the
            // first line. Element 3 gives "3, 4, 5, 6, 7, 8, 9," and then " 10, 11, 12, 13".
            for (int commas = 0; commas < 6; ++commas) cut = nodes.find(',', cut + 1);
            deck += std::to_string(e) + nodes.substr(0, cut) + ",\n" + nodes.substr(cut + 1) + "\n";
        } else {
            deck += std::to_string(e) + nodes + "\n";
        }
    }
    ReadDeck r(deck);
    const CONVERTER& m = r.model;
    ASSERT_EQ(m.node_id.at(0).size(), static_cast<std::size_t>(n));
    ASSERT_EQ(m.nodes_coord.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(m.ngrp.at(0).size(), static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(m.node_id[0][i - 1], i);
        ASSERT_EQ(m.nodes_coord[i - 1][0], i + 0.5);
        // Exact comparison of doubles works here: the parsed decimal and the quotient are both the
        // double nearest to the same value.
        ASSERT_EQ(m.nodes_coord[i - 1][2], -i / 1000.0);
        ASSERT_EQ(m.ngrp[0].integer(i - 1), i);
    }
    ASSERT_EQ(m.elems.at(0).size(), static_cast<std::size_t>(n));
    ASSERT_EQ(m.egrp.at(0).size(), static_cast<std::size_t>(n));
    for (int e = 1; e <= n; ++e) {
        const std::string text(m.elems[0][e - 1]);
        std::string expected = std::to_string(e);
        // The middle nodes of a C3D10 element are stored in another order: the fifth moves behind
        // the seventh. Element 1, written with nodes 2 to 11, becomes 2, 3, 4, 5, 7, 8, 6, 9, 10,
        // 11.
        const int order[10] = {0, 1, 2, 3, 5, 6, 4, 7, 8, 9};
        for (int k : order) expected += ", " + std::to_string((e + k) % n + 1);
        if (e % 3 == 0) {
            // The joined element keeps the blank that began its second line's first field.
            ASSERT_EQ(text.size(), expected.size()) << text;
        } else {
            ASSERT_EQ(text, expected);
        }
        ASSERT_EQ(m.elem_id[0][e - 1], e);
        ASSERT_EQ(m.egrp[0].integer(e - 1), e);
    }
    // Node keyword, nodes, comments, blank lines, element keyword, elements, continuation lines: 1
    // + 50000 + 5 + 12 + 1 + 50000 + 16666 = 116685. The total must not depend on how the blocks
    // were divided among threads.
    EXPECT_EQ(m.inp_error_log.count, 1 + n + n / 9999 + 2 * (n / 7777) + 1 + n + n / 3);
}

TEST(LargeBlocks, ANodeBlockThatEndsTheDeckWithoutALineEndKeepsItsLastNode) {
    const int n = 40000;
    std::string deck = "*NODE, NSET=NALL\n";
    for (int i = 1; i <= n; ++i) deck += std::to_string(i) + ", " + std::to_string(i) + ", 2, 3\n";
    // Takes away the last line end, so the final node stops at the end of the text.
    deck.pop_back();
    CONVERTER m;
    DeckLines lines;
    lines.append(deck, "deck.inp", -1);
    m.main_process(lines);
    ASSERT_EQ(m.node_id.at(0).size(), static_cast<std::size_t>(n));
    ASSERT_EQ(m.nodes_coord.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(m.node_id[0].back(), n);
    EXPECT_EQ(m.nodes_coord.back(), (Vec3{double(n), 2, 3}));
    EXPECT_EQ(m.inp_error_log.count, 1 + n);
}

TEST(LargeBlocks, AFailureNamesTheFirstBadLineOfTheBlock) {
    const int n = 60000;
    std::string deck = "*NODE\n";
    for (int i = 1; i <= n; ++i) {
        // Two bad lines with the same fault lie far apart, so different threads may meet them. The
        // message reads the same for both; the line record checked at the end tells which one was
        // reported.
        if (i == 41234 || i == 52000) {
            deck += std::to_string(i) + ", 0, x, 0\n";
        } else {
            deck += std::to_string(i) + ", 0, 0, 0\n";
        }
    }
    try {
        ReadDeck r(deck);
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("not a number: \" X\" in field 3"), std::string::npos)
            << e.what();
    }
    // The line record names the first bad line, as reading line by line would.
    CONVERTER m;
    DeckLines lines;
    lines.append(deck, "deck.inp", -1);
    // The model is read a second time outside ReadDeck, because a ReadDeck that throws leaves no
    // model to look at.
    EXPECT_THROW(m.main_process(lines), Failure);
    // The keyword line and the nodes up to the bad one. Lines after it must not be counted, even
    // if another thread has already read them.
    EXPECT_EQ(m.inp_error_log.count, 1 + 41234);
    EXPECT_EQ(m.inp_error_log.text, "41234, 0, x, 0\n");
}

TEST(LargeBlocks, AMappedDeckFileGivesTheModelOfItsText) {
    // A deck file of more than 8 MB knows its keyword and comment lines from the check
    // made when it is opened; a deck of many comment lines has too many to note and is
    // searched as it is read. Either way the model is that of the same text read from
    // memory, with a comment line exactly where the check cuts the file into pieces,
    // a "*" inside a line and a node block cut by comments.
    struct Case {
        const char* name;
        int comment_every;  // node lines between comment lines
    };
    for (const Case c : {Case{"few comment lines", 50000}, Case{"many comment lines", 5}}) {
        SCOPED_TRACE(c.name);
        std::string deck = "*HEADING\na model * with a star\n*NODE, NSET=NALL\n";
        const std::size_t piece = std::size_t{4} << 20;
        int node = 0;
        while (deck.size() < 3 * piece) {
            ++node;
            std::string line = std::to_string(node) + ", " + std::to_string(node % 97) +
                               ".25, 1e-3, " + std::to_string(-node) + "\n";
            // True once, just before the cut. The margin of 40 keeps the padding from going below
            // zero: after a line that stayed outside it and an 11-byte comment, at least 29 bytes
            // remain, and a node line with a six-digit number takes at most 29.
            if (deck.size() < piece && deck.size() + line.size() + 40 > piece) {
                // A node line padded with blanks to end where the next piece starts,
                // and a comment line that starts it.
                line.insert(line.size() - 1, piece - deck.size() - line.size(), ' ');
                line += "** at the cut\n";
            }
            deck += line;
            if (node % c.comment_every == 0) deck += "** comment\n";
        }
        deck += "*ELEMENT, TYPE=C3D4, ELSET=EALL\n";
        for (int e = 1; e <= 100000; ++e) {
            // The remainder plus 1 stays between 1 and `node`, so each element refers to nodes
            // that exist.
            deck += std::to_string(e) + ", 1, 2, 3, " + std::to_string(e % node + 1) + "\n";
        }
        // Checks the deck itself: if the padding above ever missed the cut, the test would no
        // longer cover that case.
        ASSERT_EQ(deck.compare(piece, 3, "** "), 0);
        TempDir dir;
        write_file(dir / "deck.inp", deck);
        CONVERTER from_file, from_memory;
        DeckLines file_lines, memory_lines;
        file_lines.append(MappedText::open((dir / "deck.inp").string()), "deck.inp", -1);
        memory_lines.append(deck, "deck.inp", -1);
        from_file.main_process(file_lines);
        from_memory.main_process(memory_lines);
        EXPECT_EQ(from_file.heading, from_memory.heading);
        EXPECT_EQ(from_file.node_id, from_memory.node_id);
        // Comparing the two models alone would also pass if both had lost the same nodes, so the
        // count is held against the generator as well.
        ASSERT_EQ(from_file.node_id.at(0).size(), static_cast<std::size_t>(node));
        EXPECT_EQ(from_file.nodes_coord, from_memory.nodes_coord);
        EXPECT_EQ(from_file.elem_id, from_memory.elem_id);
        ASSERT_EQ(from_file.elems.size(), 1u);
        ASSERT_EQ(from_file.elems[0].size(), from_memory.elems.at(0).size());
        for (std::size_t i = 0; i < from_file.elems[0].size(); ++i) {
            ASSERT_EQ(std::string(from_file.elems[0][i]), std::string(from_memory.elems[0][i]));
        }
        EXPECT_EQ(from_file.inp_error_log.count, from_memory.inp_error_log.count);
    }
}

TEST(LargeBlocks, ElementsContinuedAcrossBlankLinesStayWhole) {
    // Every element is written as a first line ending in a comma, zero to three blank
    // lines and its continuation: wherever the block is cut for the threads, no element
    // is split.
    const int n = 30000;
    std::string deck = "*ELEMENT, TYPE=C3D4\n";
    for (int e = 1; e <= n; ++e) {
        // Unsigned multiplication wraps around, which scatters the counts yet gives the same deck
        // in every run. For e = 1 the shifted product is 324027, and its remainder by 4 gives
        // three blank lines.
        const auto blanks = static_cast<std::size_t>((e * 2654435761u >> 13) % 4);
        deck += std::to_string(e) + ", 1, 2,\n" + std::string(blanks, '\n') + "3, 4\n";
    }
    ReadDeck r(deck);
    ASSERT_EQ(r.model.elem_id.at(0).size(), static_cast<std::size_t>(n));
    for (int e = 1; e <= n; ++e) {
        ASSERT_EQ(r.model.elem_id[0][e - 1], e);
        // The two lines are joined with nothing put between them, so there is no blank after the
        // comma at the join.
        ASSERT_EQ(std::string(r.model.elems[0][e - 1]), std::to_string(e) + ", 1, 2,3, 4");
    }
}

TEST(Reader, EveryPositionOfALineIsNormalised) {
    // A lower-case letter, a non-ASCII letter or "internal" at any place of a line (the
    // line is looked at several bytes at a time) is found; the neighbours of the
    // lower-case range are left as they are.
    struct Case {
        std::string inserted;
        std::string expected;
    };
    // "`" and "{" stand directly before a and after z; a range check one too wide would turn them
    // into "@" and "[". INTERNA stops one letter short of the word that is shortened and must stay
    // whole.
    const Case cases[] = {{"a", "A"},
                          {"z", "Z"},
                          {"`", "`"},
                          {"{", "{"},
                          {"@", "@"},
                          {"ß", "SS"},
                          {"é", "É"},
                          {"internal", "I"},
                          {"INTERNAL", "I"},
                          {"Internal", "I"},
                          {"INTERNA", "INTERNA"}};
    for (const Case& c : cases) {
        // The filler adds up to 20 letters at every position, so the inserted text starts at each
        // offset from 0 to 20, the very end included. X and Y are upper case already and differ,
        // so a shifted or swapped neighbour shows.
        for (std::size_t at = 0; at <= 20; ++at) {
            const std::string before(at, 'X'), after(20 - at, 'Y');
            ReadDeck r("*HEADING\n" + before + c.inserted + after + " ,\n");
            EXPECT_EQ(r.model.heading, before + c.expected + after)
                << "\"" << c.inserted << "\" at " << at;
        }
    }
}
