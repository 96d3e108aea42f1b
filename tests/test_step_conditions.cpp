// Decks of several steps: the conditions in force in each step, as the written model
// gives them (the groups that the step block in STEP.msh names, and their rows in the
// condition files).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main.h"
#include "support.h"

namespace fs = std::filesystem;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Two bricks side by side: nodes 1-4 at x = 0, 5-8 at x = 1, 9-12 at x = 2.
const std::string kMesh =
    "*NODE, NSET=NALL\n"
    "1, 0, 0, 0\n2, 0, 1, 0\n3, 0, 1, 1\n4, 0, 0, 1\n"
    "5, 1, 0, 0\n6, 1, 1, 0\n7, 1, 1, 1\n8, 1, 0, 1\n"
    "9, 2, 0, 0\n10, 2, 1, 0\n11, 2, 1, 1\n12, 2, 0, 1\n"
    "*ELEMENT, TYPE=C3D8, ELSET=EALL\n"
    "1, 1, 5, 6, 2, 4, 8, 7, 3\n"
    "2, 5, 9, 10, 6, 8, 12, 11, 7\n"
    "*NSET, NSET=FIX\n1, 2, 3, 4\n"
    "*NSET, NSET=TIP\n9, 10, 11, 12\n"
    "*SURFACE, NAME=SURF\nEALL, S2\n"
    "*MATERIAL, NAME=STEEL\n*ELASTIC\n210000., 0.3\n"
    "*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n"
    "*AMPLITUDE, NAME=A1\n0., 0., 1., 1.\n";

// The body is joined directly to "*END STEP", so it must be empty or end with a line end. step("")
// gives a step that states no condition of its own, which is how the cases ask what carries over
// by itself.
std::string step(const std::string& body) {
    return "*STEP\n*STATIC\n" + body + "*END STEP\n";
}

// What one step has in force: its group lines ("B1 L2": BOUNDARY,1 and LOAD,2; "-" for
// none) and the rows of those groups, each as its block's header without its group
// parameter (",TOTAL" stays), a blank, and the data line.
struct InForce {
    std::string groups;
    // A multiset, so the order in which rows are written does not matter, but a row written twice
    // differs from a row written once.
    std::multiset<std::string> rows;
    // Lets EXPECT_EQ compare whole vectors of steps: a step matches only when both its group
    // numbers and its rows do.
    bool operator==(const InForce&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InForce; without it a failed comparison would print raw bytes. A step prints as {B1 L1: [!CLOAD
// 9,3,-1.0]}.
std::ostream& operator<<(std::ostream& out, const InForce& step) {
    out << "{" << step.groups << ":";
    for (const std::string& row : step.rows) out << " [" << row << "]";
    return out << "}";
}

// The rows of a condition file by group: blocks begin with a "!" line ending in
// ",GRPID=<group>"; the data lines follow (with or without their leading blank).
std::map<int, std::multiset<std::string>> rows_by_group(const fs::path& file) {
    std::map<int, std::multiset<std::string>> groups;
    // A missing condition file counts as a file without rows, so a deck with no load of some kind
    // needs no special handling in the callers.
    if (!fs::exists(file)) return groups;
    std::istringstream lines(read_file(file));
    std::string line, header;
    int group = -1;
    while (std::getline(lines, line)) {
        if (line.starts_with("!")) {
            // Every "!" line must hold ",GRPID=" followed by a number, as the position found here
            // is used unchecked. In "!BOUNDARY,GRPID=1,TOTAL" it is 9, stoi reads from 16 and
            // stops after one digit, and the header becomes "!BOUNDARY" plus the tail from 17,
            // ",TOTAL". Counting the digits keeps the tail right for group numbers of two digits
            // too.
            const std::size_t at = line.rfind(",GRPID=");
            std::size_t digits = 0;
            group = std::stoi(line.substr(at + 7), &digits);
            header = line.substr(0, at) + line.substr(at + 7 + digits);
            continue;
        }
        if (line.starts_with(" ")) line.erase(0, 1);
        // The map entry comes into being with the first data line, so a header without rows leaves
        // no group behind. The header is repeated in front of each row because the rows of several
        // kinds are later mixed in one set, where "9,3,-1.0" alone would not tell its kind or
        // amplitude.
        if (!line.empty()) groups[group].insert(header + " " + line);
    }
    return groups;
}

// Each step block's group lines and the rows of its groups.
std::vector<InForce> steps_in_force(const fs::path& include) {
    const auto boundary = rows_by_group(include / "BC.msh");
    // Point loads, distributed loads and temperatures share one LOAD number in the step block, so
    // their files are kept side by side and looked up with the same group.
    std::vector<std::map<int, std::multiset<std::string>>> loads;
    for (const char* file : {"CLOAD.msh", "DLOAD.msh", "TEMP.msh"}) {
        loads.push_back(rows_by_group(include / file));
    }
    std::vector<InForce> steps;
    // The groups named so far in the block being read; an empty one means that the step has no
    // such line and prints as "-".
    std::optional<int> b, l;
    // Closes the step being read. It captures b and l by reference, so it has to run before they
    // are reset for the next block.
    auto finish = [&] {
        InForce step;
        step.groups =
            (b ? "B" + std::to_string(*b) : "-") + " " + (l ? "L" + std::to_string(*l) : "-");
        // A group number without rows in the file is still shown in the group text but adds no
        // rows, so a step that names a group nobody wrote does not match its expected rows.
        if (b && boundary.count(*b)) step.rows = boundary.at(*b);
        for (const auto& kind : loads) {
            if (l && kind.count(*l)) step.rows.insert(kind.at(*l).begin(), kind.at(*l).end());
        }
        steps.push_back(step);
    };
    std::istringstream lines(read_file(include / "STEP.msh"));
    std::string line;
    bool open = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("!STEP")) {
            // A block has no end mark of its own here: the next "!STEP" line closes it, and the
            // call after the loop closes the last one. The open flag keeps the first "!STEP" from
            // adding an empty step in front.
            if (open) finish();
            open = true;
            // Without the resets a step that names no group would seem to keep the group of the
            // step before, and the expected "- L1" could not be told from "B1 L1".
            b.reset();
            l.reset();
        } else if (line.starts_with(" BOUNDARY,")) {
            b = std::stoi(line.substr(10));
        } else if (line.starts_with(" LOAD,") && line != " LOAD,99") {
            // The line " LOAD,99" does not get here, so a step with no other load line reads as
            // "-". The offset 6 is the length of " LOAD,", as 10 above is that of " BOUNDARY,".
            l = std::stoi(line.substr(6));
        }
    }
    if (open) finish();
    return steps;
}

// Converts the deck with the no-window pass object and writes its model folder.
fs::path write_model(const TempDir& dir, const std::string& deck) {
    // The folder "deck" in the returned path comes from the name of this file, so the two must
    // change together. Exceptions from the conversion or the writing pass through to the caller;
    // the last test relies on this for its refused deck.
    write_file(dir / "deck.inp", deck);
    auto app = std::make_shared<Solvanto>((dir / "deck.inp").string(), dir.str(),
                                          SOLVANTO_STANDIN_DIR, NoGuiOption{true}, false);
    app->convert();
    app->log_file->close();
    app->log_file.reset();
    app->out_msh();
    return dir / "deck" / "include";
}

// These blocks end with a line end so that they can be joined to each other and to further cards
// inside step().
const std::string kSupports = "*BOUNDARY\nFIX, 1, 3\n";
const std::string kTipLoad = "*CLOAD\n9, 3, -1.0\n";
// The row that kSupports gives in a deck of several steps: blanks dropped, the omitted value
// written as 0.0, and TOTAL in the header. A deck of one step has no TOTAL, so those cases spell
// out "!BOUNDARY FIX,1,3,0.0" instead.
const std::string kFixRows = "!BOUNDARY,TOTAL FIX,1,3,0.0";
const std::string kTipRow = "!CLOAD 9,3,-1.0";

// A step names one group per kind, so a group has to hold everything of its kind in force, carried
// rows included. Its number is that of the step that last changed the kind: when step 2 adds a
// load and leaves the supports alone, the expected groups are B1 and L2, and L2 repeats the load
// of step 1.
TEST(StepConditions, EachStepsGroupsHoldWhatIsInForceInIt) {
    struct Case {
        const char* what;
        std::string steps;
        std::vector<InForce> expected;
    };
    // A later value displaces only what it overlaps, and the rest of the old row must survive.
    // With FIX (nodes 1 to 4) held in 1 to 3 and node 2 given 0.01 in direction 2, nodes 1, 3 and
    // 4 keep their full range, node 2 keeps directions 1 and 3, and the new row follows. Likewise
    // a pressure on SURF, replaced on element 1, stays on element 2 as face P2.
    const Case cases[] = {
        {"a load added at another node keeps the first one, its amplitude too",
         step(kSupports + "*CLOAD, AMPLITUDE=A1\n9, 3, -1.0\n") + step("*CLOAD\n10, 3, -2.0\n"),
         {{"B1 L1", {kFixRows, "!CLOAD,AMP=A1 9,3,-1.0"}},
          {"B1 L2", {kFixRows, "!CLOAD,AMP=A1 9,3,-1.0", "!CLOAD 10,3,-2.0"}}}},
        {"a prescribed displacement added beside the supports",
         step(kSupports + kTipLoad) + step("*BOUNDARY\n10, 3, 3, 0.01\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B2 L1", {kFixRows, "!BOUNDARY,TOTAL 10,3,3,0.01", kTipRow}}}},
        {"a value replaced at the same node and degree of freedom",
         step(kSupports + kTipLoad) + step("*CLOAD\n9, 3, -3.0\n"),
         {{"B1 L1", {kFixRows, kTipRow}}, {"B1 L2", {kFixRows, "!CLOAD 9,3,-3.0"}}}},
        {"one degree of freedom of a range changed, at every node of the set",
         step(kSupports + kTipLoad) + step("*BOUNDARY\nFIX, 3, 3, 0.01\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B2 L1", {"!BOUNDARY,TOTAL FIX,1,2,0.0", "!BOUNDARY,TOTAL FIX,3,3,0.01", kTipRow}}}},
        {"one degree of freedom of a range changed at one node of the set",
         step(kSupports + kTipLoad) + step("*BOUNDARY\n2, 2, 2, 0.01\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B2 L1",
           {"!BOUNDARY,TOTAL 1,1,3,0.0", "!BOUNDARY,TOTAL 3,1,3,0.0", "!BOUNDARY,TOTAL 4,1,3,0.0",
            "!BOUNDARY,TOTAL 2,1,1,0.0", "!BOUNDARY,TOTAL 2,3,3,0.0", "!BOUNDARY,TOTAL 2,2,2,0.01",
            kTipRow}}}},
        {"a set's value replaced at one of its nodes",
         step(kSupports + "*CLOAD\nTIP, 3, -1.0\n") + step("*CLOAD\n10, 3, -5.0\n"),
         {{"B1 L1", {kFixRows, "!CLOAD TIP,3,-1.0"}},
          {"B1 L2",
           {kFixRows, "!CLOAD 9,3,-1.0", "!CLOAD 11,3,-1.0", "!CLOAD 12,3,-1.0",
            "!CLOAD 10,3,-5.0"}}}},
        {"a temperature kept while the loads are restated",
         step(kSupports + kTipLoad + "*TEMPERATURE\nNALL, 20.0\n") + step("*CLOAD\n9, 3, -2.0\n"),
         {{"B1 L1", {kFixRows, kTipRow, "!TEMPERATURE NALL,20.0"}},
          {"B1 L2", {kFixRows, "!CLOAD 9,3,-2.0", "!TEMPERATURE NALL,20.0"}}}},
        {"gravity added, then OP=NEW of the point loads keeps gravity",
         step(kSupports + kTipLoad) + step("*DLOAD\nEALL, GRAV, 9810., 0., 0., -1.\n") +
             step("*CLOAD, OP=NEW\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B1 L2", {kFixRows, kTipRow, "!DLOAD EALL,GRAV,9810.,0.,0.,-1."}},
          {"B1 L3", {kFixRows, "!DLOAD EALL,GRAV,9810.,0.,0.,-1."}}}},
        {"OP=NEW of the supports keeps the loads; a step with nothing left has no group",
         step(kSupports + kTipLoad) + step("*BOUNDARY, OP=NEW\n"),
         {{"B1 L1", {kFixRows, kTipRow}}, {"- L1", {kTipRow}}}},
        {"a surface's pressure replaced on one element face",
         step(kSupports + "*DSLOAD\nSURF, P, 1.0\n") + step("*DLOAD\n1, P2, 3.0\n"),
         {{"B1 L1", {kFixRows, "!DLOAD SURF,S,1.0"}},
          {"B1 L2", {kFixRows, "!DLOAD 2,P2,1.0", "!DLOAD 1,P2,3.0"}}}},
        {"every condition restated under empty OP=NEW lines",
         step(kSupports + kTipLoad) +
             step("*BOUNDARY, OP=NEW\n" + kSupports + "*CLOAD, OP=NEW\n*CLOAD\n9, 3, -2.0\n"),
         {{"B1 L1", {kFixRows, kTipRow}}, {"B2 L2", {kFixRows, "!CLOAD 9,3,-2.0"}}}},
        {"a step that gives nothing keeps the groups of the step before",
         step(kSupports + kTipLoad) + step(""),
         {{"B1 L1", {kFixRows, kTipRow}}, {"B1 L1", {kFixRows, kTipRow}}}},
        {"three steps carrying on",
         step(kSupports + kTipLoad) + step("*CLOAD\n10, 3, -2.0\n") + step("*CLOAD\n9, 3, -4.0\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B1 L2", {kFixRows, kTipRow, "!CLOAD 10,3,-2.0"}},
          {"B1 L3", {kFixRows, "!CLOAD 10,3,-2.0", "!CLOAD 9,3,-4.0"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, since every case writes the same deck.inp and the same output
        // folder name.
        KeepWorkingDir keep;
        TempDir dir;
        // Comparing the vectors also checks the number of step blocks, so a step lost or added
        // fails even if the others match.
        EXPECT_EQ(steps_in_force(write_model(dir, kMesh + c.steps)), c.expected);
    }
}

// A deck that restates its conditions under empty OP=NEW lines, or gives each kind in one
// step only, keeps the condition files that name only the deck's own rows.
TEST(StepConditions, DecksThatCarryNothingWriteOnlyTheirOwnRows) {
    struct Case {
        const char* what;
        std::string steps;
        // The expected files as whole texts, so block order, leading blanks and any extra row
        // count here, unlike in steps_in_force.
        std::string bc, cload;
    };
    // In the first case group 2 must hold only the restated rows, with nothing carried from group
    // 1. In the second the supports stay in force in step 2 without a second block, and the load,
    // first given in step 2, gets GRPID=2 with no group 1 before it.
    const Case cases[] = {
        {"restated under empty OP=NEW lines",
         step(kSupports + kTipLoad) +
             step("*BOUNDARY, OP=NEW\n*BOUNDARY\nFIX, 1, 2\n*CLOAD, OP=NEW\n*CLOAD\n10, 3, "
                  "-2.0\n"),
         "!BOUNDARY,GRPID=1,TOTAL\n FIX,1,3,0.0\n!BOUNDARY,GRPID=2,TOTAL\n FIX,1,2,0.0\n",
         "!CLOAD,GRPID=1\n 9,3,-1.0\n!CLOAD,GRPID=2\n 10,3,-2.0\n"},
        {"each kind in one step", step(kSupports) + step(kTipLoad),
         "!BOUNDARY,GRPID=1,TOTAL\n FIX,1,3,0.0\n", "!CLOAD,GRPID=2\n 9,3,-1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeepWorkingDir keep;
        TempDir dir;
        const fs::path include = write_model(dir, kMesh + c.steps);
        EXPECT_EQ(read_file(include / "BC.msh"), c.bc);
        EXPECT_EQ(read_file(include / "CLOAD.msh"), c.cload);
    }
}

// The header lines of the elastic properties in PLASTIC.msh, in order.
std::vector<std::string> elastic_headers(const fs::path& include) {
    std::vector<std::string> headers;
    std::istringstream lines(read_file(include / "PLASTIC.msh"));
    std::string line;
    while (std::getline(lines, line)) {
        // The whole line is kept, because the parameters after the keyword are what the cases
        // compare.
        if (line.starts_with("!ELASTIC")) headers.push_back(line);
    }
    return headers;
}

// How the solver reads the model of a deck of several steps: boundary values as totals
// from the undeformed model, no updated formulation of elastic materials where the deck
// gives temperatures, temperatures ended by OP=NEW back at their initial values, rows
// under OP=NEW lines read; and the local-system displacements it cannot hold refused.
TEST(StepConditions, ModelFilesGiveEachStepWhatTheDeckMeans) {
    // A second material with two temperature rows, added to the STEEL of the mesh. Decks with it
    // therefore expect two headers, STEEL's first and then this one with DEPENDENCIES=1; decks
    // without it expect one.
    const std::string two_rows =
        "*MATERIAL, NAME=HOT\n*ELASTIC\n210000., 0.3, 20.\n"
        "200000., 0.3, 100.\n";
    const std::string pull = "*BOUNDARY\n10, 1, 1, 0.01\n";
    const std::string tip_hot = "*TEMPERATURE\nTIP, 10.0\n";
    // The cylinder's axis runs from (0, 0.5, 0.5) to (1, 0.5, 0.5), parallel to global x. Local
    // direction 3 is thus global 1, which is why a load on TIP in direction 3 is expected as
    // "!CLOAD TIP,1,-1.0".
    const std::string tip_cylinder = "*TRANSFORM, NSET=TIP, TYPE=C\n0., 0.5, 0.5, 1., 0.5, 0.5\n";
    // Expected for a deck of one step, with or without temperatures, and for several steps without
    // any. Only several steps together with a temperature call for the plain headers below.
    const std::vector<std::string> cauchy = {"!ELASTIC,CAUCHY", "!ELASTIC,CAUCHY,DEPENDENCIES=1"};
    const std::vector<std::string> total_lagrange = {"!ELASTIC", "!ELASTIC,DEPENDENCIES=1"};
    struct Case {
        const char* what;
        std::string model;  // model lines after the mesh
        std::string steps;
        std::vector<InForce> expected;
        std::vector<std::string> elastic;
        std::string failure;  // a part of the conversion's failure; "" for none
    };
    // For temperatures ended by OP=NEW, the rows expected depend on the initial values: TIP stays
    // one row when its nodes all start at 5.0, and is split when node 9 starts at 7.0, the later
    // line overriding NALL. Nodes that the step gives itself are left out of the reset, as node 10
    // with 30.0. In a cylindrical system only the nonzero displacement is refused; the zero
    // support converts.
    const Case cases[] = {
        {"a prescribed displacement of step 1 is a total in step 2 too",
         two_rows,
         step(kSupports + pull + kTipLoad) + step("*CLOAD\n9, 3, -2.0\n"),
         {{"B1 L1", {kFixRows, "!BOUNDARY,TOTAL 10,1,1,0.01", kTipRow}},
          {"B1 L2", {kFixRows, "!BOUNDARY,TOTAL 10,1,1,0.01", "!CLOAD 9,3,-2.0"}}},
         cauchy,
         ""},
        {"the front-end form, 0.01 then 0.02",
         two_rows,
         step(kSupports + pull) +
             step("*BOUNDARY, OP=NEW\n" + kSupports + "*BOUNDARY\n10, 1, 1, 0.02\n"),
         {{"B1 -", {kFixRows, "!BOUNDARY,TOTAL 10,1,1,0.01"}},
          {"B2 -", {kFixRows, "!BOUNDARY,TOTAL 10,1,1,0.02"}}},
         cauchy,
         ""},
        {"a deck of one step",
         two_rows,
         step(kSupports + pull + kTipLoad + tip_hot),
         {{"B1 L1",
           {"!BOUNDARY FIX,1,3,0.0", "!BOUNDARY 10,1,1,0.01", kTipRow, "!TEMPERATURE TIP,10.0"}}},
         cauchy,
         ""},
        {"several steps with a temperature",
         two_rows,
         step(kSupports + tip_hot) + step(kTipLoad),
         {{"B1 L1", {kFixRows, "!TEMPERATURE TIP,10.0"}},
          {"B1 L2", {kFixRows, kTipRow, "!TEMPERATURE TIP,10.0"}}},
         total_lagrange,
         ""},
        {"several steps without a temperature",
         two_rows,
         step(kSupports) + step(kTipLoad),
         {{"B1 -", {kFixRows}}, {"B1 L2", {kFixRows, kTipRow}}},
         cauchy,
         ""},
        {"temperatures ended by OP=NEW go back to their initial value",
         "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, 5.0\n",
         step(kSupports + tip_hot) + step("*TEMPERATURE, OP=NEW\n"),
         {{"B1 L1", {kFixRows, "!TEMPERATURE TIP,10.0"}},
          {"B1 L2", {kFixRows, "!TEMPERATURE TIP,5.0"}}},
         {"!ELASTIC"},
         ""},
        {"... to 0 without initial conditions, and to the step's own rows where it gives them",
         "",
         step(kSupports + tip_hot) + step("*TEMPERATURE, OP=NEW\n10, 30.0\n"),
         {{"B1 L1", {kFixRows, "!TEMPERATURE TIP,10.0"}},
          {"B1 L2",
           {kFixRows, "!TEMPERATURE 9,0.0", "!TEMPERATURE 11,0.0", "!TEMPERATURE 12,0.0",
            "!TEMPERATURE 10,30.0"}}},
         {"!ELASTIC"},
         ""},
        {"... each node to its own initial value where the set's nodes start apart",
         "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, 5.0\n9, 7.0\n",
         step(kSupports + tip_hot) + step("*TEMPERATURE, OP=NEW\n") + step(kTipLoad),
         {{"B1 L1", {kFixRows, "!TEMPERATURE TIP,10.0"}},
          {"B1 L2",
           {kFixRows, "!TEMPERATURE 9,7.0", "!TEMPERATURE 10,5.0", "!TEMPERATURE 11,5.0",
            "!TEMPERATURE 12,5.0"}},
          {"B1 L3",
           {kFixRows, kTipRow, "!TEMPERATURE 9,7.0", "!TEMPERATURE 10,5.0", "!TEMPERATURE 11,5.0",
            "!TEMPERATURE 12,5.0"}}},
         {"!ELASTIC"},
         ""},
        {"rows under OP=NEW lines in a deck of one step",
         "",
         step("*BOUNDARY, OP=NEW\nFIX, 1, 3\n*CLOAD, OP=NEW\n9, 3, -1.0\n"),
         {{"B1 L1", {"!BOUNDARY FIX,1,3,0.0", kTipRow}}},
         {"!ELASTIC,CAUCHY"},
         ""},
        {"rows under OP=NEW lines in step 2 end the earlier rows of their kind",
         "",
         step(kSupports + kTipLoad) + step("*BOUNDARY, OP=NEW\nFIX, 1, 2\n*CLOAD, OP=NEW\n"
                                           "10, 3, -2.0\n"),
         {{"B1 L1", {kFixRows, kTipRow}},
          {"B2 L2", {"!BOUNDARY,TOTAL FIX,1,2,0.0", "!CLOAD 10,3,-2.0"}}},
         {"!ELASTIC,CAUCHY"},
         ""},
        {"a displacement in a cylindrical system, in a deck of two steps",
         tip_cylinder,
         step(kSupports + "*BOUNDARY\nTIP, 1, 1, 0.01\n") + step("*CLOAD\nTIP, 3, -1.0\n"),
         {},
         {},
         "the boundary line \"TIP, 1, 1, 0.01\" of step 1 prescribes the displacement 0.01 in "
         "the local coordinate system of the node set \"TIP\" (*TRANSFORM); in a deck of "
         "several steps the solver would apply it again in every step: give the displacement "
         "in the global system, or run the steps as decks of one step"},
        {"a support in a cylindrical system, in a deck of two steps",
         tip_cylinder,
         step(kSupports + "*BOUNDARY\nTIP, 1, 1, 0.0\n") + step("*CLOAD\nTIP, 3, -1.0\n"),
         // (the load along the system's axis is a load in x)
         {{"B1 -", {kFixRows}}, {"B1 L2", {kFixRows, "!CLOAD TIP,1,-1.0"}}},
         {"!ELASTIC,CAUCHY"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeepWorkingDir keep;
        TempDir dir;
        // Declared outside the try block because the checks below need it; only the conversion is
        // inside.
        fs::path include;
        try {
            include = write_model(dir, kMesh + c.model + c.steps);
        } catch (const std::exception& e) {
            // This also covers cases that expect success: their failure text is empty, so the
            // message of an unexpected exception shows up as the difference. There is no model to
            // check afterwards, hence the continue.
            EXPECT_EQ(e.what(), c.failure);
            continue;
        }
        // Reached only when nothing was thrown, so a case that expects a refusal fails here and
        // prints the message that did not come.
        EXPECT_EQ(c.failure, "");
        EXPECT_EQ(steps_in_force(include), c.expected);
        EXPECT_EQ(elastic_headers(include), c.elastic);
        // Every data line was read.
        const std::string log = read_file(dir / "deck" / "convert.log");
        // Guards against a row that is dropped with only a note in the log; the whole log is
        // printed on failure to show which line it was.
        EXPECT_EQ(log.find("input is skipped"), std::string::npos) << log;
    }
}

}  // namespace
