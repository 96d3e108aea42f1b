// The data-line readers, driven through the deck reader's line loop on small decks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "functions/textio.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    // The process id keeps test programs that run side by side apart, and the counter separates
    // several folders within one process. The counter is atomic, so threads cannot draw the same
    // number.
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() / ("solvanto_readers_" + std::to_string(::getpid()) +
                                             "_" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    // Uses the overload that reports through an error code, because an exception leaving a
    // destructor would end the test program. A folder that cannot be removed simply stays behind.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    // The destructor deletes this folder, so it needs exactly one owner; a copied TempDir would
    // delete it while the other object still uses it.
    fs::path path_;
};

// Reads a deck text into a fresh model; failures propagate.
void read_into(CONVERTER& model, const std::string& deck) {
    DeckLines lines;
    lines.append(deck, "deck.inp", -1);
    // The model belongs to the caller, so after a Failure it still holds what was read up to the
    // bad line, and inp_error_log can be examined.
    model.main_process(lines);
}

// For decks that must read: a Failure is not caught here and makes the calling test fail.
std::unique_ptr<CONVERTER> read_deck(const std::string& deck) {
    auto model = std::make_unique<CONVERTER>();
    read_into(*model, deck);
    return model;
}

// The message of the Failure that reading the deck raises, or nullopt when it reads.
// The model is kept for a look at the line record.
std::optional<std::string> failure_of(CONVERTER& model, const std::string& deck) {
    // Only Failure counts as a refusal of the deck. Any other exception passes through and fails
    // the test, so a crash-like error is not mistaken for a proper message.
    try {
        read_into(model, deck);
    } catch (const Failure& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// A model whose conversion log goes to a file; log_text() closes it and reads it back.
struct LoggedModel {
    // Must be declared before the model. Members are destroyed in reverse order, so the model
    // gives up its log file before the folder around it is deleted.
    TempDir dir;
    CONVERTER model;
    LoggedModel() {
        model.log_file = std::make_unique<TextWriter>((dir.path() / "convert.log").string());
    }
    // Closes the writer before reading, so that the whole text is in the file. The model has no
    // log afterwards, so call this once, after the last line has been read.
    std::string log_text() {
        model.log_file->close();
        model.log_file.reset();
        return read_text_file((dir.path() / "convert.log").string());
    }
};

// Turns each entry into a string of its own, so that a whole block can be compared with a plain
// list of texts in one go.
std::vector<std::string> texts_of(const TextList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
    return out;
}

std::vector<Member> members_of(const Group& group) {
    std::vector<Member> out;
    for (std::size_t i = 0; i < group.size(); ++i) out.push_back(group[i]);
    return out;
}

}  // namespace

// ---- nodes ----

struct NodeCase {
    std::string line;
    std::optional<Vec3> coords;  // nullopt: the line is a failure
    std::string message;         // part of the failure's message
};

TEST(Readers, NodeLines) {
    // Blanks around a number are accepted, blanks inside it are not: "  7 " reads as 7 while " 1
    // 2" fails. Messages quote the coordinate field with its blanks and count fields from 1. Forms
    // such as +1, -1.E2 and .5 are valid, and an empty field is never read as zero.
    const std::vector<NodeCase> cases = {
        {"1, 0., 0., 0.", Vec3{0, 0, 0}, ""},
        {"1, 0., 0., 0.,", Vec3{0, 0, 0}, ""},  // the trailing comma goes before the reader
        {"  7 ,1.5, -2.5E-03 ,  .5", Vec3{1.5, -2.5e-3, 0.5}, ""},
        {"8,+1,-1.E2,3e1", Vec3{1, -100, 30}, ""},
        {"3, 1., 2.", std::nullopt, "needs 4 fields (node number, x, y, z), found 3"},
        {"4, 1, 2, 3, 4", std::nullopt, "found 5"},
        {"1.0, 0, 0, 0", std::nullopt, "not an integer: \"1.0\" in field 1"},
        // Eighteen bytes that are not digits (nine two-byte letters).
        {"ÄÄÄÄÄÄÄÄÄ, 0, 0, 0", std::nullopt, "not an integer: \"ÄÄÄÄÄÄÄÄÄ\" in field 1"},
        {", 0, 0, 0", std::nullopt, "not an integer: \"\" in field 1"},
        {"5, 0, U, 0", std::nullopt, "not a number: \" U\" in field 3"},
        {"6, , 0, 0", std::nullopt, "not a number: \" \" in field 2"},
        {"6, 1 2, 0, 0", std::nullopt, "not a number: \" 1 2\" in field 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new model for each case keeps lists from growing across cases; the sizes of 1 checked
        // below depend on that.
        CONVERTER model;
        auto failure = failure_of(model, "*NODE, NSET=NALL\n" + c.line + "\n");
        if (!c.coords) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find(c.message), std::string::npos) << *failure;
            EXPECT_EQ(model.inp_error_log.count, 2);
            // After a failure the content of the model is not defined by this test, so nothing
            // more is checked.
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << *failure;
        ASSERT_EQ(model.nodes_coord.size(), 1u);
        EXPECT_EQ(model.nodes_coord[0], *c.coords);
        ASSERT_EQ(model.node_id.size(), 1u);
        ASSERT_EQ(model.node_id[0].size(), 1u);
        ASSERT_EQ(model.ngrp.size(), 1u);
        // NSET= on the keyword sends the node number to two places, the block's own list and the
        // group. Both must hold the same number.
        EXPECT_EQ(members_of(model.ngrp[0]), std::vector<Member>{model.node_id[0][0]});
    }
}

TEST(Readers, NodeBlocksShareOneCoordinateList) {
    auto model = read_deck(
        "*NODE, NSET=A\n1, 1, 0, 0\n2, 2, 0, 0\n*NODE\n10, 3, 0, 0\n*NODE, NSET=B\n11, 4, 0, 0\n");
    // One list of numbers for each *NODE block, with or without a set name, while the coordinates
    // run on through all blocks. Node 10 is the third node read, so its coordinates are at index
    // 2.
    ASSERT_EQ(model->node_id.size(), 3u);
    EXPECT_EQ(model->node_id[0], (NumberList{1, 2}));
    EXPECT_EQ(model->node_id[1], (NumberList{10}));
    EXPECT_EQ(model->node_id[2], (NumberList{11}));
    ASSERT_EQ(model->nodes_coord.size(), 4u);
    EXPECT_EQ(model->nodes_coord[2][0], 3.0);
    // The block without NSET= adds nothing to a group.
    ASSERT_EQ(model->ngrp.size(), 2u);
    // Group indexes do not follow block indexes: set B comes from the third block but is the
    // second group.
    EXPECT_EQ(members_of(model->ngrp[0]), (std::vector<Member>{1, 2}));
    EXPECT_EQ(members_of(model->ngrp[1]), (std::vector<Member>{11}));
}

// ---- elements ----

struct ElemCase {
    std::string name;
    std::string deck;                   // after the *ELEMENT line
    std::vector<std::string> texts;     // expected element texts
    NumberList numbers;  // expected element numbers
};

TEST(Readers, ElementLines) {
    // The solver's order differs from the deck's in the first three mid-side nodes: the fifth,
    // sixth and seventh node 15, 16, 17 become 16, 17, 15. The others keep their places.
    const std::string one_line_tet10 = "1, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20";
    const std::string reordered_tet10 = "1, 11, 12, 13, 14, 16, 17, 15, 18, 19, 20";
    // Continued lines are joined as they stand, with nothing added: "4," and "5, 6" become "4,5,
    // 6", while a blank at the start of the next line is kept. The reordering goes by the count of
    // 11 fields, not by the element type, so it also applies in a C3D8 block. Fields keep their
    // blanks in the stored text, and only the number in front is parsed.
    const std::vector<ElemCase> cases = {
        {"tet10 on one line is reordered",
         "*ELEMENT, TYPE=C3D10, ELSET=E1\n" + one_line_tet10,
         {reordered_tet10},
         {1}},
        {"tet10 over two lines equals the one-line form",
         "*ELEMENT, TYPE=C3D10, ELSET=E1\n1, 11, 12, 13, 14, 15,\n 16, 17, 18, 19, 20",
         {reordered_tet10},
         {1}},
        {"tet10 over three lines",
         "*ELEMENT, TYPE=C3D10, ELSET=E1\n1, 11, 12,\n 13, 14, 15, 16,\n 17, 18, 19, 20\n"
         "2,1,2,3,4,5,6,7,8,9,10",
         {reordered_tet10, "2,1,2,3,4,6,7,5,8,9,10"},
         {1, 2}},
        {"blanks of the deck are kept",
         "*ELEMENT, TYPE=C3D4, ELSET=E1\n101, 1, 2, 3, 4\n102,5,6,7,8",
         {"101, 1, 2, 3, 4", "102,5,6,7,8"},
         {101, 102}},
        {"an 11-field line is reordered in any block",
         "*ELEMENT, TYPE=C3D8, ELSET=E1\n" + one_line_tet10,
         {reordered_tet10},
         {1}},
        {"a longer line is taken as it is",
         "*ELEMENT, TYPE=C3D4, ELSET=E1\n5, 1, 2, 3, 4, 99",
         {"5, 1, 2, 3, 4, 99"},
         {5}},
        {"hexahedron over two lines",
         "*ELEMENT, TYPE=C3D8R, ELSET=E1\n7, 1, 2, 3, 4,\n5, 6, 7, 8\n8, 1, 2, 3, 4, 5, 6, 7, 8",
         {"7, 1, 2, 3, 4,5, 6, 7, 8", "8, 1, 2, 3, 4, 5, 6, 7, 8"},
         {7, 8}},
        {"wedge",
         "*ELEMENT, TYPE=C3D6, ELSET=E1\n 9 , 1, 2, 3, 4, 5, 6",
         {" 9 , 1, 2, 3, 4, 5, 6"},
         {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = read_deck(c.deck + "\n");
        ASSERT_EQ(model->elems.size(), 1u);
        EXPECT_EQ(texts_of(model->elems[0]), c.texts);
        ASSERT_EQ(model->elem_id.size(), 1u);
        // The numbers are kept beside the texts, one for each element and not one for each deck
        // line: a tet10 over three lines adds a single number.
        EXPECT_EQ(model->elem_id[0], c.numbers);
        ASSERT_EQ(model->egrp.size(), 1u);
        // Group members are of type Member, so the expected numbers are converted before the
        // comparison.
        std::vector<Member> members(c.numbers.begin(), c.numbers.end());
        EXPECT_EQ(members_of(model->egrp[0]), members);
        // The buffer for a continued element must be empty once the element is complete; anything
        // left in it would be joined to the next line.
        EXPECT_TRUE(model->pending_elem.empty());
    }
}

TEST(Readers, ElementContinuationEqualsOneLine) {
    // The first line ends in a comma and the second starts with a blank, so joining them gives
    // exactly the one-line text, and the reordering then treats both alike.
    auto two = read_deck("*ELEMENT, TYPE=C3D10\n4, 1, 2, 3, 4, 5,\n 6, 7, 8, 9, 10\n");
    auto one = read_deck("*ELEMENT, TYPE=C3D10\n4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n");
    EXPECT_EQ(texts_of(two->elems[0]), texts_of(one->elems[0]));
    EXPECT_EQ(two->elem_id, one->elem_id);
    EXPECT_TRUE(two->egrp.empty());  // no ELSET=: no group

    // A short line that does not end in a comma is an element of its own, as written.
    auto short_line = read_deck("*ELEMENT, TYPE=C3D4\n1, 2, 3\n2, 4, 5, 6, 7\n");
    // C3D4 has four nodes and the first line gives two, yet it is stored: the node count is not
    // checked for an element on a single line. The next line must not be joined to it.
    EXPECT_EQ(texts_of(short_line->elems[0]),
              (std::vector<std::string>{"1, 2, 3", "2, 4, 5, 6, 7"}));
}

struct ElemFailureCase {
    std::string name;
    std::string deck;
    std::string message;
    std::int64_t line;     // the line the record names
    std::string raw_line;  // its raw text
};

TEST(Readers, ElementFailures) {
    // An unfinished element is noticed only at the next keyword or at the end of the deck, so the
    // record names that later line and not the one where the element began. A bad element number
    // is reported at the element's first line. In the last case 2 nodes are joined with the 5
    // fields of the next line, which gives the 7 nodes of the message.
    const std::vector<ElemFailureCase> cases = {
        {"number not an integer", "*ELEMENT, TYPE=C3D4\nA, 1, 2, 3, 4\n",
         "not an integer: \"A\" in field 1", 2, "A, 1, 2, 3, 4\n"},
        {"continued element without a number", "*ELEMENT, TYPE=C3D10\n1.5, 1, 2,\n3\n",
         "not an integer: \"1.5\" in field 1", 2, "1.5, 1, 2,\n"},
        {"incomplete at the next keyword",
         "*ELEMENT, TYPE=C3D10\n1, 2, 3, 4, 5,\n*NODE\n1, 0, 0, 0\n",
         "element 1 is incomplete: it has 4 of its 10 nodes", 3, "*NODE\n"},
        {"incomplete at the end of the deck",
         "*ELEMENT, TYPE=C3D10\n1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n 12, 2, 3, 4, 5, 6,\n7",
         "element 12 is incomplete: it has 6 of its 10 nodes", 4, "7"},
        {"joined lines with too many nodes", "*ELEMENT, TYPE=C3D4\n1, 2, 3,\n2, 4, 5, 6, 7\n",
         "element 1 continues over several lines to 7 nodes; its element type has 4", 3,
         "2, 4, 5, 6, 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONVERTER model;
        auto failure = failure_of(model, c.deck);
        ASSERT_TRUE(failure.has_value());
        // The whole message is compared, so a change to its wording has to be made here too.
        EXPECT_EQ(*failure, c.message);
        EXPECT_EQ(model.inp_error_log.count, c.line);
        // The recorded text is the raw line with its line break. The deck that ends without one
        // therefore gives a bare "7".
        EXPECT_EQ(model.inp_error_log.text, c.raw_line);
    }
}

// ---- sets ----

TEST(Readers, SetLines) {
    struct Case {
        std::string line;
        std::vector<Member> members;
    };
    // A line becomes numbers only if all its fields are integers. One other field, even an empty
    // one, keeps the whole line as a single text: "1, 2, A" is one member, not three. Names are
    // not split at this stage, so "A, B" is also one member.
    const std::vector<Case> cases = {
        {"5", {5}},
        {"1, 2, 3", {1, 2, 3}},
        {" -4 ,+6", {-4, 6}},
        {"1, 10, 1", {1, 10, 1}},  // a generated set's three numbers are stored as they are
        {"1, 2, A", {std::string("1, 2, A")}},
        {"1,,2", {std::string("1,,2")}},
        {"A, B", {std::string("A, B")}},
        {"1.0", {std::string("1.0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The same line goes through the node set and the element set reader, which must agree.
        auto model =
            read_deck("*NSET, NSET=N1\n" + c.line + "\n*ELSET, ELSET=E1\n" + c.line + "\n");
        ASSERT_EQ(model->ngrp.size(), 1u);
        ASSERT_EQ(model->egrp.size(), 1u);
        EXPECT_EQ(members_of(model->ngrp[0]), c.members);
        EXPECT_EQ(members_of(model->egrp[0]), c.members);
    }
    // Lines add up in order, numbers and texts mixed.
    auto model = read_deck("*NSET, NSET=N1\n1, 2\nA\n3\n");
    // Each line is judged by itself: the text A in the second line does not change how the first
    // and third are stored.
    EXPECT_EQ(members_of(model->ngrp[0]), (std::vector<Member>{1, 2, std::string("A"), 3}));
}

// ---- boundary conditions ----

TEST(Readers, BoundaryLines) {
    struct Case {
        std::string line;
        std::optional<Row> row;  // nullopt: dropped with a log line, or a failure
        std::string failure;     // non-empty: the line is a failure with this message
    };
    // A line with three fields gets the value "0.0". Blanks are removed even inside a field, so "N
    // 1" becomes "N1" and "1 . 5" becomes "1.5", and further fields are kept. A line is dropped
    // when its first or its last degree of freedom is above 3; "1, 6" is dropped whole and not cut
    // down to 1 to 3.
    const std::vector<Case> cases = {
        {"NALL, 1, 3", Row{"NALL", "1", "3", "0.0"}, ""},
        {"NALL, 1, 3, 0.5", Row{"NALL", "1", "3", "0.5"}, ""},
        {"N 1 , 2 , 2 , 1 . 5 , X", Row{"N1", "2", "2", "1.5", "X"}, ""},
        {"7, 0, -1", Row{"7", "0", "-1", "0.0"}, ""},
        {"NALL, 4, 6", std::nullopt, ""},
        {"NALL, 1, 6", std::nullopt, ""},
        {"NALL, 5, 1, 0.0", std::nullopt, ""},
        {"NALL, 1", std::nullopt, "found 2"},
        {"NALL, ENCASTRE", std::nullopt, "found 2"},
        {"NALL, U, 3", std::nullopt, "not an integer: \"U\" in field 2"},
        {"NALL, 1, 3.0", std::nullopt, "not an integer: \"3.0\" in field 3"},
        {"NALL, 1, , 0.1", std::nullopt, "not an integer: \"\" in field 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LoggedModel logged;
        CONVERTER& model = logged.model;
        // *BOUNDARY is refused outside a step, so *STEP has to come first for the line to reach
        // the reader.
        auto failure = failure_of(model, "*STEP\n*BOUNDARY\n" + c.line + "\n");
        // Read before the outcome is looked at, because both kinds of case that succeed need the
        // text and log_text() works only once.
        std::string log = logged.log_text();
        // The keyword opens the block, so it exists even when its line was dropped or failed.
        ASSERT_EQ(model.boundary.size(), 1u);
        if (!c.failure.empty()) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find(c.failure), std::string::npos) << *failure;
            EXPECT_EQ(model.inp_error_log.text, c.line + "\n");
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << *failure;
        if (c.row) {
            EXPECT_EQ(model.boundary[0].rows, std::vector<Row>{*c.row});
            // An accepted line leaves no trace in the log.
            EXPECT_EQ(log, "");
        } else {
            EXPECT_TRUE(model.boundary[0].rows.empty());
            // The log quotes the line as the deck has it, blanks included, so that a user can find
            // it again.
            EXPECT_EQ(log, "NOT SUPPORTED DOF:" + c.line + "\n");
        }
    }
}

// ---- distributed loads ----

TEST(Readers, DistributedLoadLines) {
    struct Case {
        std::string line;
        Row row;
    };
    // For CENTRIF the third field is the squared speed, and the row gets its square root with six
    // significant digits: 10000 becomes 100, 2 becomes 1.41421 and 1E12 becomes 1e+06. Blanks are
    // removed first, so " 1 0 0" is 100 and gives 10. Other load types keep their fields as text,
    // and two fields are enough for them.
    const std::vector<Case> cases = {
        {"EALL, CENTRIF, 10000, 0, 0, 0, 0, 0, 1",
         {"EALL", "CENTRIF", "100", "0", "0", "0", "0", "0", "1"}},
        {"EALL,CENTRIF,2", {"EALL", "CENTRIF", "1.41421"}},
        {"EALL,CENTRIF,1E12", {"EALL", "CENTRIF", "1e+06"}},
        {"EALL,CENTRIF,1.E6", {"EALL", "CENTRIF", "1000"}},
        {"EALL,CENTRIF,0", {"EALL", "CENTRIF", "0"}},
        {"EALL,CENTRIF,-4", {"EALL", "CENTRIF", "nan"}},
        {"EALL,CENTRIF, 1 0 0", {"EALL", "CENTRIF", "10"}},
        {"EALL, GRAV, 9.81, 0, 0, -1", {"EALL", "GRAV", "9.81", "0", "0", "-1"}},
        {"S1, P1 , 2.5", {"S1", "P1", "2.5"}},
        {"S1, P", {"S1", "P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // As with boundary lines, the load keyword is accepted only inside a step.
        auto model = read_deck("*STEP\n*DLOAD\n" + c.line + "\n");
        ASSERT_EQ(model->dload.size(), 1u);
        EXPECT_EQ(model->dload[0].header, "!DLOAD,GRPID=1");
        EXPECT_EQ(model->dload[0].rows, std::vector<Row>{c.row});
    }
}

// ---- a whole deck ----

TEST(Readers, DeckUsingEveryReader) {
    LoggedModel logged;
    CONVERTER& m = logged.model;
    // The order matters: sets, materials and contact data come before *STEP, conditions inside it.
    // Several keywords get two data lines on purpose, to show which readers collect their lines
    // and which keep only the last.
    read_into(m,
              "*HEADING\n"
              "Test model\n"
              "*NODE, NSET=NALL\n"
              "1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n"
              "*ELEMENT, TYPE=C3D4, ELSET=EALL\n"
              "1, 1, 2, 3, 4\n"
              "*NSET, NSET=FIX\n"
              "1, 2\n"
              "*ELSET, ELSET=ESUB\n"
              "EALL\n"
              "*SURFACE, NAME=S1\n"
              "EALL, S1\n"
              "*SURFACE INTERACTION, NAME=SI\n"
              "*FRICTION\n"
              "0.1\n"
              "0.3\n"
              "*CONTACT PAIR, INTERACTION=SI\n"
              "S1, S2\n"
              "*TIE, NAME=T1\n"
              "S3, S4\n"
              "*MATERIAL, NAME=STEEL\n"
              "*ELASTIC\n"
              "210000, 0.3\n"
              "*DENSITY\n"
              "7.85E-9\n"
              "*AMPLITUDE, NAME=A1\n"
              "0, 0, 1, 1\n"
              "2, 0.5\n"
              "*TRANSFORM, NSET=FIX, TYPE=C\n"
              "1, 0, 0, 0, 1, 0\n"
              "0, 0, 1, 1, 1, 1\n"
              "*INITIAL CONDITIONS, TYPE=TEMPERATURE\n"
              "NALL, 20.0\n"
              "*STEP\n"
              "*STATIC\n"
              "0.1, 1.0\n"
              "0.2, 1.0\n"
              "*BOUNDARY\n"
              "FIX, 1, 3\n"
              "FIX, 4, 6\n"
              "*TEMPERATURE\n"
              "NALL, 100.0\n"
              "*CLOAD\n"
              "3, 2, -1.5\n"
              "*DLOAD\n"
              "EALL, CENTRIF, 1.E6, 0, 0, 0, 0, 0, 1\n"
              "*END STEP\n");

    EXPECT_EQ(m.node_id, (std::vector<NumberList>{{1, 2, 3, 4}}));
    ASSERT_EQ(m.nodes_coord.size(), 4u);
    EXPECT_EQ(m.nodes_coord[3], (Vec3{0, 0, 1}));
    EXPECT_EQ(texts_of(m.elems.at(0)), std::vector<std::string>{"1, 1, 2, 3, 4"});
    ASSERT_EQ(m.ngrp.size(), 2u);
    EXPECT_EQ(members_of(m.ngrp[0]), (std::vector<Member>{1, 2, 3, 4}));
    // Groups follow the deck: NALL from the *NODE line comes first, then FIX from *NSET.
    EXPECT_EQ(members_of(m.ngrp[1]), (std::vector<Member>{1, 2}));
    ASSERT_EQ(m.egrp.size(), 2u);
    EXPECT_EQ(members_of(m.egrp[0]), (std::vector<Member>{1}));
    // The set names another set and keeps that name after reading; putting in the members is the
    // work of redirect_set.
    EXPECT_EQ(members_of(m.egrp[1]), (std::vector<Member>{std::string("EALL")}));
    // The surface line is stored whole. It is split into set and face, and checked, only in
    // get_SGROUP.
    EXPECT_EQ(m.surfaces, (std::vector<std::vector<std::string>>{{"EALL, S1"}}));
    // find gives a pointer that is null for an unknown name, so it is checked before the next line
    // follows it.
    ASSERT_NE(m.contact_info.find("SI"), nullptr);
    EXPECT_EQ(*m.contact_info.find("SI"), 0.3);  // the later friction line wins
    ASSERT_EQ(m.cpairs.size(), 1u);
    EXPECT_EQ(m.cpairs[0].interaction, "SI");
    EXPECT_EQ(m.cpairs[0].lines, std::vector<std::string>{"S1, S2"});
    EXPECT_EQ(m.tied, std::vector<std::string>{"S3, S4"});
    ASSERT_EQ(m.materials.size(), 1u);
    // Material rows are split at the commas but keep their blanks, hence " 0.3"; boundary and load
    // rows lose theirs.
    EXPECT_EQ(m.materials[0].at("!ELASTIC"), (std::vector<Row>{{"210000", " 0.3"}}));
    EXPECT_EQ(m.materials[0].at("!DENSITY"), (std::vector<Row>{{"7.85E-9"}}));
    // All lines of an amplitude run into one flat list: four values from the first line and two
    // from the second make six.
    EXPECT_EQ(m.amp, (std::vector<std::vector<double>>{{0, 0, 1, 1, 2, 0.5}}));
    ASSERT_EQ(m.transform.size(), 1u);
    EXPECT_EQ(m.transform[0].type, "C");
    EXPECT_EQ(m.transform[0].nset, "FIX");
    // Each line of six numbers gives two points, so the two lines give four vectors in deck order.
    EXPECT_EQ(m.transform[0].vectors,
              (std::vector<Vec3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
    ASSERT_EQ(m.initial_conditions.size(), 1u);
    EXPECT_EQ(m.initial_conditions[0].lines, std::vector<std::string>{"NALL, 20.0"});
    ASSERT_EQ(m.steps.size(), 1u);
    // The second line under *STATIC replaces the first, and it is kept as text.
    EXPECT_EQ(m.steps[0].increment, std::optional<std::string>("0.2, 1.0"));
    ASSERT_EQ(m.boundary.size(), 1u);
    // The line for 4 to 6 was dropped, so one row remains and the block is not empty.
    EXPECT_EQ(m.boundary[0].rows, (std::vector<Row>{{"FIX", "1", "3", "0.0"}}));
    EXPECT_EQ(m.temperature.at(0).rows, (std::vector<Row>{{"NALL", "100.0"}}));
    EXPECT_EQ(m.cload.at(0).rows, (std::vector<Row>{{"3", "2", "-1.5"}}));
    // 1.E6 is the squared speed; its root 1000 is stored and the remaining fields pass unchanged.
    EXPECT_EQ(m.dload.at(0).rows,
              (std::vector<Row>{{"EALL", "CENTRIF", "1000", "0", "0", "0", "0", "0", "1"}}));
    // Fetched last, since this closes the log. The check only looks for the line in it and does
    // not rule out other entries.
    const std::string log = logged.log_text();
    EXPECT_NE(log.find("NOT SUPPORTED DOF:FIX, 4, 6\n"), std::string::npos) << log;
}

// ---- a malformed line of each failing reader ----

TEST(Readers, MalformedLinesFailNamingTheLine) {
    struct Case {
        std::string name;
        std::string deck;     // the last line is the failing one
        std::string message;  // the whole message
    };
    // Material B in the fifth case has no property keyword yet. The property *ELASTIC of material
    // A must be forgotten when B begins, or 7800 would be filed under the wrong property without a
    // word. For CENTRIF a third field is required, although two fields are enough for other loads.
    const std::vector<Case> cases = {
        {"node", "*NODE\n1, 0, 0",
         "a node line needs 4 fields (node number, x, y, z), found 3; give the node number and all "
         "three coordinates (z = 0 for a model drawn in the x-y plane)"},
        {"element", "*ELEMENT, TYPE=C3D8\nE1, 1, 2, 3, 4, 5, 6, 7, 8",
         "not an integer: \"E1\" in field 1"},
        {"material without a property", "*MATERIAL, NAME=M1\n210000, 0.3",
         "a data line of the material \"M1\" stands before its first property keyword "
         "(*ELASTIC, *PLASTIC, *DENSITY or *EXPANSION)"},
        {"material whose property belongs to the one before",
         "*MATERIAL, NAME=A\n*ELASTIC\n1, 2\n*MATERIAL, NAME=B\n7800",
         "a data line of the material \"B\" stands before its first property keyword "
         "(*ELASTIC, *PLASTIC, *DENSITY or *EXPANSION)"},
        {"amplitude", "*AMPLITUDE, NAME=A\n0, 0, 1, X", "not a number: \" X\" in field 4"},
        {"boundary", "*STEP\n*BOUNDARY\nNALL, ENCASTRE",
         "a boundary line needs at least 3 fields (node or node set, first and last degree of "
         "freedom), found 2; give the first and the last degree of freedom as numbers, for "
         "example \"NALL, 1, 3\" for the three translations"},
        {"distributed load", "*STEP\n*DLOAD\nEALL",
         "a distributed load line needs at least 2 fields (element or set, load type), found 1"},
        {"centrifugal load without speed", "*STEP\n*DLOAD\nEALL, CENTRIF",
         "a CENTRIF load line needs the squared rotation speed in field 3, found 2 fields"},
        {"centrifugal load with a name", "*STEP\n*DLOAD\nEALL, CENTRIF, OMEGA",
         "not a number: \"OMEGA\" in field 3"},
        {"friction with two values", "*SURFACE INTERACTION, NAME=SI\n*FRICTION\n0.2, 1000",
         "a friction line takes one value, the friction coefficient; found 2 fields; remove the "
         "values after the coefficient (the stick slope): the solver model takes the friction "
         "coefficient alone"},
        {"friction not a number", "*SURFACE INTERACTION, NAME=SI\n*FRICTION\nMU",
         "not a number: \"MU\" in field 1"},
        {"friction before any interaction", "*FRICTION\n0.2",
         "a friction line stands before any *SURFACE INTERACTION"},
        {"transform with nine values", "*TRANSFORM, NSET=N1\n1, 0, 0, 0, 1, 0, 0, 0, 1",
         "a transform line needs 6 numbers (two points a and b), found 9 fields"},
        {"transform with a name", "*TRANSFORM, NSET=N1\n1, 0, 0, 0, Y, 0",
         "not a number: \" Y\" in field 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONVERTER model;
        // The comment line in front takes part in the line count, so a count that skipped comments
        // would be noticed.
        auto failure = failure_of(model, "** a comment\n" + c.deck + "\n");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.message);
        // The failing line is the last one of the deck text, so it is cut out behind the last line
        // break.
        const std::string last_line = c.deck.substr(c.deck.rfind('\n') + 1);
        EXPECT_EQ(model.inp_error_log.text, last_line + "\n");
        EXPECT_EQ(model.inp_error_log.count,
                  static_cast<std::int64_t>(std::count(c.deck.begin(), c.deck.end(), '\n') + 2));
    }
}

// The forms of decks that the conversion refuses and users often write: each failure
// says what to change.
TEST(Readers, RefusedDeckFormsSayWhatToChange) {
    const std::string move_into_step =
        " stands before the first *STEP; move it into the *STEP block (between *STEP and *END "
        "STEP) of the step it belongs to";
    const std::string name_a_set = "write each face as an element set name and a face label";
    struct Case {
        const char* deck;
        std::string hint;
    };
    // The first five are keywords that belong to a step, refused where no *STEP has come yet. The
    // example in the boundary hint is built from the user's own line: "N1, 2" gives "N1, 2, 2",
    // which can be copied into the deck.
    const Case cases[] = {
        {"*BOUNDARY\nNALL, 1, 3", "the keyword *BOUNDARY" + move_into_step},
        {"*TEMPERATURE\nNALL, 20.0", "the keyword *TEMPERATURE" + move_into_step},
        {"*CLOAD\n1, 2, 10.0", "the keyword *CLOAD" + move_into_step},
        {"*DLOAD\nEALL, P1, 1.0", "the keyword *DLOAD" + move_into_step},
        {"*STATIC\n1.0, 1.0", "the keyword *STATIC" + move_into_step},
        {"*SURFACE, NAME=TOP\n3, S5",
         "\"3\" is not an element set name but an element number; " + name_a_set},
        {"*SURFACE, NAME=TOP, TYPE=NODE\nNTOP",
         "is not an element set and a face label; " + name_a_set},
        {"*SURFACE INTERACTION, NAME=SI\n*FRICTION\n0.2, 5000", "(the stick slope)"},
        {"*STEP\n*BOUNDARY\nN1, 2",
         "a single degree of freedom is written as first and last: \"N1, 2, 2\""},
        {"*NODE\n1, 0.0, 1.0", "give the node number and all three coordinates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck);
        CONVERTER model;
        std::optional<std::string> failure = failure_of(model, std::string(c.deck) + "\n");
        // Surface lines are read without a check, so those two decks get through reading and are
        // refused only by get_SGROUP. The other decks have failed already and must keep their
        // first message.
        if (!failure) {
            try {
                model.get_SGROUP();  // surfaces are checked when they are resolved
            } catch (const Failure& e) {
                failure = e.what();
            }
        }
        // A deck that passes both stages was not refused at all, and its case fails here.
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find(c.hint), std::string::npos) << *failure;
    }
}

// A reader called without the block its keyword opens fails instead of touching an
// empty container.
TEST(Readers, ReadersWithoutTheirBlockFail) {
    using Reader = void (CONVERTER::*)(std::string_view);
    // All the readers share one signature, a single data line, so a table of member pointers can
    // drive them. A new reader that relies on an open block should be added here.
    const std::vector<std::pair<const char*, Reader>> readers = {
        {"input_node", &CONVERTER::input_node},
        {"input_elem", &CONVERTER::input_elem},
        {"input_nset", &CONVERTER::input_nset},
        {"input_elset", &CONVERTER::input_elset},
        {"input_surface", &CONVERTER::input_surface},
        {"input_contact", &CONVERTER::input_contact},
        {"input_material", &CONVERTER::input_material},
        {"input_amp", &CONVERTER::input_amp},
        {"input_temprature", &CONVERTER::input_temprature},
        {"input_boundary", &CONVERTER::input_boundary},
        {"input_cload", &CONVERTER::input_cload},
        {"input_dload", &CONVERTER::input_dload},
        {"input_friction", &CONVERTER::input_friction},
        {"input_transform", &CONVERTER::input_transform},
        {"input_step", &CONVERTER::input_step},
        {"input_icond", &CONVERTER::input_icond},
    };
    for (const auto& [name, reader] : readers) {
        SCOPED_TRACE(name);
        // Nothing has been read into this model, so no keyword has opened a block and the lists
        // are empty.
        CONVERTER model;
        // Six numbers are a valid line for the transform reader and long enough for the boundary
        // reader, so there the Failure has to come from the absent block. Another exception type,
        // such as one from a container, would not pass.
        EXPECT_THROW((model.*reader)("1, 1, 3, 0, 0, 0"), Failure);
    }
    // A node block that names a set, but whose group is missing.
    CONVERTER model;
    // Sets up by hand a state with an open block and the set flag on but no group in ngrp. The
    // line below is a valid node line, so only the absent group can make it fail.
    model.node_id.emplace_back();
    model.nset_flag = true;
    EXPECT_THROW(model.input_node("1, 0, 0, 0"), Failure);
}
