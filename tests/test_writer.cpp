// The solver model writer: whole model folders against hand-written expected files,
// the worked examples of the single files, and the step text.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "support.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using testing_support::KeepWorkingDir;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// Root of the expected output, with one subfolder for each name given to expect_folder_matches.
// That helper runs after out_msh has moved the working folder, so the path must not depend on the
// working folder.
const fs::path kGoldenRoot = fs::path(SOLVANTO_SOURCE_DIR) / "tests/data/writer";

// Keeps the values in the given order, duplicates included: {1, 5, 1} stays three members, as the
// GENERATE group of fill_full needs.
Group numbers(std::initializer_list<std::int64_t> values) {
    Group g;
    for (auto v : values) g.push_int(v);
    return g;
}

// Both ends belong to the range, and a first above last gives an empty group. At ten members to a
// line, 1 to 23 takes three lines and 1 to 10 exactly fills one.
Group number_range(std::int64_t first, std::int64_t last) {
    Group g;
    for (auto v = first; v <= last; ++v) g.push_int(v);
    return g;
}

// Leaves the boundary and load numbers at their defaults, which stand for a step without groups of
// its own. Callers set them afterwards where the step text should name a group.
StepRecord static_step(const std::string& type, std::int64_t substeps, const std::string& inc) {
    StepRecord s;
    s.type = type;
    s.substeps = substeps;
    s.increment = inc;
    return s;
}

// Every file below the folder, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
    // A sorted set, because the order in which a directory is walked is unspecified and two
    // folders could not be compared by it.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are passed over, so an empty folder on one side alone goes unnoticed.
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).string());
    }
    return names;
}

// A writer for a deck "beam.inp" in a fresh folder; the working folder is restored
// after each test.
class WriterFolder : public ::testing::Test {
protected:
    // Creates no beam.inp: the tests fill the writer's members directly. The output folder is
    // expected beside the deck under the deck's name without its extension, with the include
    // folder inside it.
    WriterFolder()
        : writer((dir / "beam.inp").string(), dir.str(), DateTime{}),
          out(dir / "beam"),
          inc(dir / "beam" / "include") {}

    // The smallest model: one block of four nodes, one tetrahedron, one static step.
    void fill_minimal() {
        // Headers and number lists run in parallel, one entry for each block, whereas nodes_coord
        // is a single flat list over all blocks.
        writer.node_key = {"!NODE"};
        writer.node_id = {{1, 2, 3, 4}};
        // The values 0.00001 and -0.0 put a small number and a negative zero through the number
        // formatting.
        writer.nodes_coord = {
            {0.0, 0.0, 0.0}, {1.5, 0.0, 0.00001}, {0.0, 1.0, 0.0}, {0.25, -0.0, 1.0}};
        writer.elem_key = {"!ELEMENT,TYPE=341"};
        // One text list for each element header. The lists must exist before lines are added by
        // index.
        writer.elems.resize(1);
        writer.elems[0].push_back("1,1,2,3,4");
        writer.elem_id = {{1}};
        writer.steps = {static_step("AUTO", 100, "1, 1.0, 1.0e-5, 1")};
    }

    // A model with every kind of include file.
    void fill_full() {
        // Sets up its whole model itself and does not build on fill_minimal.
        WRITER& w = writer;
        w.node_key = {"!NODE,NGRP=NALL", "!NODE"};
        w.node_id = {{1, 2, 3}, {4, 5}};
        // The rows follow the nodes across both blocks: the first three belong to nodes 1 to 3,
        // the last two to nodes 4 and 5. A missing row would shift the coordinates of every later
        // node.
        w.nodes_coord = {{0.0, 0.0, 0.0},
                         {1.5, 0.0, 0.00001},
                         {0.0, 1.0, 0.0},
                         {0.0, 0.0, 1.0},
                         {-0.0, 2.5e16, 0.1}};
        w.elem_key = {"!ELEMENT,TYPE=341,EGRP=EALL"};
        w.elems.resize(1);
        w.elems[0].push_back("1,1,2,3,4");
        w.elems[0].push_back("2,2,3,4,5");
        w.elem_id = {{1, 2}};

        w.ngrp = {number_range(1, 5), number_range(1, 23), numbers({1, 5, 1})};
        // Each entry holds the index into ngrp and the header line. The header is empty where the
        // node block itself makes the group, as "!NODE,NGRP=NALL" does, and such a group is not
        // written out again.
        w.ngrp_dict.set("NALL", {0, ""});
        w.ngrp_dict.set("N1", {1, "!NGROUP,NGRP=N1"});
        w.ngrp_dict.set("NG", {2, "!NGROUP,NGRP=NG,GENERATE"});
        w.egrp = {numbers({1, 2}), number_range(1, 10)};
        // Element groups keep their headers in a list parallel to egrp, and the dictionary holds
        // just the index, unlike the node groups above.
        w.egrp_header = {"", "!EGROUP,EGRP=E1"};
        w.egrp_dict.set("EALL", 0);
        w.egrp_dict.set("E1", 1);
        w.surfaces = {{"E1,S1"}, {"E2,S4"}};
        // SURF1 has eleven pairs, one more than fits on a line, so 3,3 has to go on a second line.
        // SURF2 has a single pair.
        w.sgrp = {{{1, 1},
                   {1, 2},
                   {1, 3},
                   {1, 4},
                   {2, 1},
                   {2, 2},
                   {2, 3},
                   {2, 4},
                   {3, 1},
                   {3, 2},
                   {3, 3}},
                  {{2, 4}}};
        w.sgrp_dict.set("SURF1", 0);
        w.sgrp_dict.set("SURF2", 1);

        w.cpairs = {{"FRIC", {"SURF1,SURF2"}}, {"SLIDE", {"SURF2,SURF1", "IGNORED,LINE"}}};
        // The friction coefficient is found by the interaction name, so these names must match the
        // first member of each contact pair.
        w.contact_info.set("FRIC", 0.2);
        w.contact_info.set("SLIDE", 0.0);
        w.tied = {"TS1,TM1", "TS2,TM2"};

        w.materials.resize(2);
        w.materials[0].set("!ELASTIC", {{"210000.", "0.3"}});
        w.materials[0].set("!DENSITY", {{"7.85E-9"}});
        // The third field in these rows makes the property depend on temperature. The steel above
        // has rows without it, so both forms occur in one model.
        w.materials[1].set("!PLASTIC", {{"250.", "0.", "20."}, {"300.", "0.1", "20."}});
        w.materials[1].set("!ELASTIC", {{"70000.", "0.33", "20."}, {"68000.", "0.33", "100."}});
        w.materials[1].set("!EXPANSION", {{"2.3E-5"}});
        w.mat_dict.set("STEEL", 0);
        w.mat_dict.set("ALU", 1);
        w.sections = {"!SECTION,TYPE=SOLID,EGRP=EALL,MATERIAL=STEEL",
                      "!SECTION,TYPE=SOLID,EGRP=E1,MATERIAL=ALU"};

        // Rows of different lengths and targets: an empty target, a group name and a plain node
        // number. The empty one is replaced by ALL during writing.
        w.temperature = {
            {"!TEMPERATURE,GRPID=1", {{"", "20.0"}, {"N1", "25.0"}, {"5", "1", "30.0"}}}};
        w.boundary = {{"!BOUNDARY,GRPID=1", {{"N1", "1", "3", "0.0"}, {"", "1", "1", "0.0"}}},
                      {"!BOUNDARY,AMP=A1,GRPID=2", {{"5", "2", "2", "0.5"}}}};
        w.cload = {{"!CLOAD,GRPID=1", {{"", "2", "100.0"}, {"3", "1", "-5.0"}}}};
        // Holds what out_msh rewrites in distributed loads: an empty target, the CENTRIF type, and
        // a DSLOAD block with type P on surfaces.
        w.dload = {{"!DLOAD,GRPID=1",
                    {{"EALL", "GRAV", "9810.", "0.", "0.", "-1."},
                     {"", "CENTRIF", "1.0E6", "0.", "0.", "0.", "0.", "0.", "1."}}},
                   {"!DSLOAD,GRPID=2", {{"SURF1", "P", "5.0"}, {"SURF2", "P", "7.0"}}}};
        w.amp = {{0.0, 0.0, 1.0, 0.5}, {0.0, 1.0, 2.0, 0.00001}};
        w.amp_dict.set("!AMPLITUDE,NAME=A1", 0);
        w.amp_dict.set("!AMPLITUDE,NAME=A2", 1);
        w.initial_conditions = {{"!INITIAL_CONDITION,TYPE=TEMPERATURE", {"NALL,20.0", "N1,30.0"}},
                                {"!INITIAL_CONDITION,TYPE=TEMPERATURE", {"5,40.0"}}};
        // Empty texts stand before and after the one real equation. A list with nothing but empty
        // texts is covered by a test of its own below.
        w.equation = {"", "!EQUATION\n 2\n 4,1,1.0,4,2,-1.0\n", ""};

        StepRecord first = static_step("AUTO", 100, "1, 1.0, 1.0e-5, 1");
        // These numbers refer to the GRPID values in the condition headers above: the first step
        // takes the groups numbered 1, the second those numbered 2.
        first.boundary = 1;
        first.load = 1;
        StepRecord second = static_step("FIXED", 10, "0.1, 1.0");
        second.boundary = 2;
        second.load = 2;
        w.steps = {first, second};
    }

    // The output folder holds exactly the expected files, byte for byte.
    void expect_folder_matches(const std::string& golden_set) {
        const fs::path golden = kGoldenRoot / golden_set;
        const std::set<std::string> expected = files_below(golden);
        // With no expected files the loop below would compare nothing. The assertion leaves just
        // this helper, so the calling test still runs its remaining checks.
        ASSERT_FALSE(expected.empty()) << golden;
        // Comparing the sets in both directions catches a surplus file as well as a missing one.
        EXPECT_EQ(files_below(out), expected);
        for (const std::string& name : expected) {
            // A missing file has already been reported by the set comparison, so it is not read
            // here.
            if (!fs::exists(out / name)) continue;
            EXPECT_EQ(read_file(out / name), read_file(golden / name)) << name;
        }
    }

    std::string include_file(const std::string& name) { return read_file(inc / name); }

    // The order of these members matters. This one comes first, so it is set up before the writer
    // exists and destroyed last. The folder must come before the writer and the two paths, whose
    // initializers use it.
    KeepWorkingDir keep_cwd;
    TempDir dir;
    WRITER writer;
    fs::path out;
    fs::path inc;
};

// Besides the files, this fixes two side effects of out_msh: the working folder ends up in the
// output folder, and the control file includes PLASTIC.msh even though this model has no
// materials.
TEST_F(WriterFolder, MinimalModelWritesTheFixedFilesAndTheBareJobFiles) {
    fill_minimal();
    writer.out_msh();
    expect_folder_matches("minimal");
    EXPECT_EQ(fs::current_path(), fs::absolute(out));
    EXPECT_EQ(writer.model_files, "");
    EXPECT_EQ(writer.control_files, "!INCLUDE, INPUT=include/PLASTIC.msh\n");
}

// The file comparison shows the output, and the checks after it show that the same rewriting is
// left in the writer's own rows. Code that reads the model after out_msh sees the changed values.
TEST_F(WriterFolder, FullModelWritesEveryIncludeFileAndChangesConditionRowsInPlace) {
    fill_full();
    writer.out_msh();
    expect_folder_matches("full");
    EXPECT_EQ(fs::current_path(), fs::absolute(out));

    // The deck's shorthand is settled in the model too.
    EXPECT_EQ(writer.temperature[0].rows[0][0], "ALL");
    // Boundary rows are the exception: their empty target stays empty, where temperature, CLOAD
    // and DLOAD rows get ALL.
    EXPECT_EQ(writer.boundary[0].rows[1][0], "");
    EXPECT_EQ(writer.cload[0].rows[0][0], "ALL");
    EXPECT_EQ(writer.dload[0].rows[1][0], "ALL");
    EXPECT_EQ(writer.dload[0].rows[1][1], "CENT");
    // The DSLOAD keyword turns into DLOAD while the group number is kept, and the load type P of
    // its rows turns into S.
    EXPECT_EQ(writer.dload[1].header, "!DLOAD,GRPID=2");
    EXPECT_EQ(writer.dload[1].rows[0][1], "S");
}

TEST_F(WriterFolder, RelativeDeckFolderStillNamesBothFolders) {
    // The deck's folder given relative to the working folder.
    fs::current_path(dir.path());
    // A second writer, because the fixture's own was built with the full folder path. This model
    // has no elements and no steps, and node.msh and job.cnt are still written.
    WRITER relative("beam2.inp", ".", DateTime{});
    relative.node_key = {"!NODE"};
    relative.node_id = {{1}};
    relative.nodes_coord = {{1.0, 2.0, 3.0}};
    relative.out_msh();
    // Read through the fixture's folder, since the working folder is now beam2 itself and a path
    // relative to the earlier one would miss the file.
    EXPECT_EQ(read_file(dir / "beam2/include/node.msh"), "!NODE\n 1, 1.0,2.0,3.0\n");
    EXPECT_TRUE(fs::exists(dir / "beam2/job.cnt"));
    EXPECT_EQ(fs::current_path(), fs::absolute(dir / "beam2"));
}

// Whether a group file is written and included depends on groups being present, not on there being
// text for it. EALL comes from its element block and has no header, so EGRP.msh is empty, yet
// job.msh still names it.
TEST_F(WriterFolder, GroupsMadeOnlyByBlocksStillWriteEmptyGroupFiles) {
    fill_minimal();
    writer.node_key = {"!NODE,NGRP=NALL"};
    writer.ngrp = {number_range(1, 4)};
    writer.ngrp_dict.set("NALL", {0, ""});
    writer.elem_key = {"!ELEMENT,TYPE=341,EGRP=EALL"};
    writer.egrp = {numbers({1})};
    writer.egrp_header = {""};
    writer.egrp_dict.set("EALL", 0);
    // A group without members gives its header line alone.
    writer.ngrp.push_back(Group{});
    // Index 1 is the empty group just appended behind NALL at index 0.
    writer.ngrp_dict.set("EMPTY", {1, "!NGROUP,NGRP=EMPTY"});
    writer.out_msh();
    EXPECT_EQ(include_file("NGRP.msh"), "!NGROUP,NGRP=EMPTY\n");
    EXPECT_EQ(include_file("EGRP.msh"), "");
    EXPECT_EQ(read_file(out / "job.msh"),
              "!INCLUDE, INPUT=include/node.msh\n"
              "!INCLUDE, INPUT=include/elem.msh\n"
              "!INCLUDE, INPUT=include/MATSEC.msh\n"
              "!INCLUDE, INPUT=include/NGRP.msh\n"
              "!INCLUDE, INPUT=include/EGRP.msh\n");
}

// A text member counts as one place like a number: 1 to 9 and N7 fill the first line, and 11
// starts the second.
TEST_F(WriterFolder, TextMembersAndLongGroupsKeepTenToALine) {
    fill_minimal();
    Group mixed = number_range(1, 9);
    mixed.push_text("N7");
    mixed.push_int(11);
    writer.egrp = {mixed};
    writer.egrp_header = {"!EGROUP,EGRP=MIX"};
    writer.egrp_dict.set("MIX", 0);
    writer.out_msh();
    EXPECT_EQ(include_file("EGRP.msh"), "!EGROUP,EGRP=MIX\n 1,2,3,4,5,6,7,8,9,N7\n 11\n");
}

// A block's opening blank is written before its rows. Without rows it is left over, so "
// !TEMPERATURE,GRPID=2" and " !MATERIAL, NAME=B" begin with a blank. These odd blanks are part of
// the expected output.
TEST_F(WriterFolder, EmptyBlocksLeaveTheirOpeningBlankOnTheNextLine) {
    fill_minimal();
    // A temperature block without rows, an elastic property without rows.
    writer.temperature = {{"!TEMPERATURE,GRPID=1", {}}, {"!TEMPERATURE,GRPID=2", {{"N1", "5.0"}}}};
    writer.materials.resize(2);
    writer.materials[0].set("!ELASTIC", {});
    writer.materials[1].set("!ELASTIC", {{"1.0", "0.3"}});
    writer.mat_dict.set("A", 0);
    writer.mat_dict.set("B", 1);
    writer.sections = {"!SECTION,TYPE=SOLID,EGRP=E,MATERIAL=B"};
    writer.out_msh();
    EXPECT_EQ(include_file("TEMP.msh"), "!TEMPERATURE,GRPID=1\n !TEMPERATURE,GRPID=2\n N1,5.0\n");
    // The row of B has two blanks, the block's opening one and the row's own.
    EXPECT_EQ(include_file("MATSEC.msh"),
              "!MATERIAL, NAME=A, ITEM=1\n!ITEM=1, SUBITEM=2\n !MATERIAL, NAME=B, ITEM=1\n"
              "!ITEM=1, SUBITEM=2\n  1.0,0.3\n!SECTION,TYPE=SOLID,EGRP=E,MATERIAL=B\n");
    // The control side writes the same empty property without a leftover blank, so the two files
    // differ here on purpose of the expectation.
    EXPECT_EQ(include_file("PLASTIC.msh"),
              "!MATERIAL, NAME=A\n!ELASTIC,CAUCHY\n!MATERIAL, NAME=B\n!ELASTIC,CAUCHY\n 1.0,0.3\n");
}

// Three fields in the first row of a plastic table add ",DEPENDENCIES=1", and two fields add
// nothing. The number of rows makes no difference, as the last case with its single row shows.
TEST_F(WriterFolder, PlasticDependsOnTemperatureOnlyByItsFirstRow) {
    fill_minimal();
    const std::vector<std::pair<std::vector<Row>, std::string>> cases = {
        {{{"250.", "0.", "20."}, {"300.", "0.1", "20."}}, ",DEPENDENCIES=1"},
        {{{"250.", "0."}, {"300.", "0.1"}}, ""},
        {{{"250.", "0.", "20."}}, ",DEPENDENCIES=1"},
    };
    writer.materials.resize(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        writer.materials[i].set("!PLASTIC", cases[i].first);
        writer.materials[i].set("!ELASTIC", {{"1.0", "0.3"}});
        writer.mat_dict.set("M" + std::to_string(i), i);
    }
    writer.out_msh();
    const std::string plastic = include_file("PLASTIC.msh");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The line break at the end matters: without it the case with no dependency would also
        // match a line that goes on with ",DEPENDENCIES=1".
        const std::string head = "!MATERIAL, NAME=M" + std::to_string(i) +
                                 "\n!PLASTIC,YIELD=MISES,HARDEN=MULTILINEAR" + cases[i].second +
                                 "\n";
        EXPECT_NE(plastic.find(head), std::string::npos) << head;
    }
}

// Five characters are a minimum, not a limit: 0.15 gives "0.150" in five, while 12.5 and -0.1 take
// six as "12.500" and "-0.100" and are not cut.
TEST_F(WriterFolder, FrictionIsWrittenWithThreeDecimalsInFiveCharacters) {
    fill_minimal();
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.000"}, {0.15, "0.150"}, {12.5, "12.500"}, {-0.1, "-0.100"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "I" + std::to_string(i);
        writer.cpairs.push_back({name, {"A,B"}});
        writer.contact_info.set(name, cases[i].first);
    }
    writer.out_msh();
    std::string lines;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The parameter names count the pairs from 1 in their order, so the second pair, with
        // 0.15, gives " CP2, 0.150, 1.0e3".
        lines += " CP" + std::to_string(i + 1) + ", " + cases[i].second + ", 1.0e3\n";
    }
    const std::string contact = include_file("CONTACT.msh");
    // Guards the subtraction below: with a shorter file the unsigned difference would wrap round
    // and substr would throw instead of reporting a failed check.
    ASSERT_GE(contact.size(), lines.size());
    EXPECT_EQ(contact.substr(contact.size() - lines.size()), lines);
}

// Neither the file nor an include line for it may appear, since an include line without its file
// would point to nothing.
TEST_F(WriterFolder, EquationTextsThatAreAllEmptyWriteNoFile) {
    fill_minimal();
    writer.equation = {"", ""};
    writer.out_msh();
    EXPECT_FALSE(fs::exists(inc / "EQUATION.msh"));
    EXPECT_EQ(writer.model_files, "");
}

// The writer does not clear the include folder. The leftover has no effect through job.msh, which
// names the files of the present model and not whatever lies in the folder.
TEST_F(WriterFolder, FilesOfAnEarlierRunStayInTheIncludeFolder) {
    fill_minimal();
    testing_support::write_file(inc / "CPAIR.msh", "old\n");
    writer.out_msh();
    EXPECT_EQ(include_file("CPAIR.msh"), "old\n");
    EXPECT_EQ(read_file(out / "job.msh").find("CPAIR"), std::string::npos);
}

// The step text alone, on a writer that is never asked to write.
class StepText : public ::testing::Test {
protected:
    // Declared before the writer, whose initializer uses it. This fixture does not save the
    // working folder, so its tests must not call out_msh, which changes it.
    TempDir dir;
    WRITER writer{(dir / "deck.inp").string(), dir.str(), DateTime{}};
};

// Stands once before the step blocks. It defines AP1, the name that automatic steps refer to with
// AUTOINCPARAM=AP1.
const std::string kStepHead =
    "#!SECTION,SECNUM=1,FORM341=FI/SELECTIVE_ESNS\n"
    "#!SECTION,SECNUM=1,FORM361=FI/IC/FBAR/BBAR\n"
    "!AUTOINC_PARAM, NAME=AP1\n"
    " 0.75, 10, 20, 5, 1\n"
    " 1.25,  5, 15, 3, 1\n"
    " 0.25,  5\n";
const std::string kStepTail = "### Solver Control\n!SOLVER,METHOD=MUMPS\n";
// Common to every step line. MAXCONTITER and AUTOINCPARAM follow it in that order, depending on
// contact and on the step type.
const std::string kStepSettings = "MAXITER=25,CONVERG=1.0e-4,CONVERG_DDISP=1.0e-4,MAXRES=1.0e5";

TEST_F(StepText, NoStepGivesTheHeadAndTheTail) {
    EXPECT_EQ(writer.make_step_form(), kStepHead + kStepTail);
}

TEST_F(StepText, BlocksForAutomaticAndFixedStepsWithAndWithoutContact) {
    StepRecord with_groups = static_step("AUTO", 100, "1, 1.0, 1.0e-5, 1");
    with_groups.boundary = 1;
    with_groups.load = 1;
    // Has a load but no boundary number, so its blocks must show a LOAD line and no BOUNDARY line.
    StepRecord fixed = static_step("FIXED", 20, "0.05, 1.0");
    fixed.load = 2;

    // The flags decide which list gets an entry. Contact pairs add MAXCONTITER=10 and " CONTACT,
    // 1"; ties add " CONTACT, 2" alone. " LOAD,99" ends each block, even for a step without
    // groups.
    struct Case {
        const char* what;
        std::vector<StepRecord> steps;
        bool contact, ties;
        std::string blocks;
    };
    const std::vector<Case> cases = {
        {"automatic step without contact",
         {with_groups},
         false,
         false,
         "!STEP,INC_TYPE=AUTO,SUBSTEPS=100," + kStepSettings +
             ",AUTOINCPARAM=AP1\n 1, 1.0, 1.0e-5, 1\n BOUNDARY,1\n LOAD,1\n LOAD,99\n"},
        {"fixed step with contact",
         {fixed},
         true,
         false,
         "!STEP,INC_TYPE=FIXED,SUBSTEPS=20," + kStepSettings +
             ",MAXCONTITER=10\n 0.05, 1.0\n LOAD,2\n CONTACT, 1\n LOAD,99\n"},
        {"automatic step with contact and ties, no groups of its own",
         {static_step("AUTO", 5, "0.2, 1.0")},
         true,
         true,
         "!STEP,INC_TYPE=AUTO,SUBSTEPS=5," + kStepSettings +
             ",MAXCONTITER=10,AUTOINCPARAM=AP1\n 0.2, 1.0\n CONTACT, 1\n CONTACT, 2\n"
             " LOAD,99\n"},
        {"fixed step with ties only",
         {fixed},
         false,
         true,
         "!STEP,INC_TYPE=FIXED,SUBSTEPS=20," + kStepSettings +
             "\n 0.05, 1.0\n LOAD,2\n CONTACT, 2\n LOAD,99\n"},
    };
    for (const Case& c : cases) {
        writer.steps = c.steps;
        // The writer is shared by the cases. Without clearing, the pair from the third case would
        // still be there in the fourth, which expects ties and no contact.
        writer.cpairs.clear();
        writer.tied.clear();
        if (c.contact) writer.cpairs.push_back({"I", {"A,B"}});
        if (c.ties) writer.tied.push_back("C,D");
        EXPECT_EQ(writer.make_step_form(), kStepHead + c.blocks + kStepTail) << c.what;
    }
}

// Decks of several steps, read and prepared, against the step text they give: a step
// without conditions of a kind of its own keeps the group of the step before, up to an
// OP=NEW line of that kind.
TEST_F(StepText, StepsKeepTheConditionsOfTheStepBeforeUntilOpNew) {
    // The *STATIC line is given no data, so every step comes out with the same defaults: AUTO, 100
    // substeps and "1, 1.0, 1.0e-5, 1". The expected text below relies on this.
    const auto step = [](const std::string& body) {
        return "*STEP\n*STATIC\n" + body + "*END STEP\n";
    };
    const std::string supports = "*BOUNDARY\nFIX, 1, 3\n";
    const std::string load = "*CLOAD\nTIP, 3, -250.0\n";
    const std::string larger_load = "*CLOAD\nTIP, 3, -500.0\n";
    const std::string temperature = "*TEMPERATURE\nNALL, 20.0\n";
    struct Case {
        const char* what;
        std::string deck;
        std::vector<std::string> groups;  // the group lines of each step block
    };
    // A step's own conditions get the step's number as group number, and a carried kind keeps the
    // number of the step it came from. With supports in step 1 and a new load in step 2, step 2
    // shows BOUNDARY,1 and LOAD,2. Temperatures, concentrated and distributed loads share the one
    // LOAD number, so a step that changes one of them gets a new LOAD group for what remains of
    // the others too.
    const Case cases[] = {
        {"supports in step 1 only",
         step(supports + load) + step(larger_load),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n LOAD,2\n"}},
        {"loads in step 1 only",
         step(supports + load) + step(supports),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,2\n LOAD,1\n"}},
        {"carried over two steps, the supports from step 1, the load from step 2",
         step(supports + load) + step(larger_load) + step(""),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n LOAD,2\n", " BOUNDARY,1\n LOAD,2\n"}},
        {"an empty OP=NEW line ends the supports for the later steps too",
         step(supports + load) + step("*BOUNDARY, OP=NEW\n" + larger_load) + step(""),
         {" BOUNDARY,1\n LOAD,1\n", " LOAD,2\n", " LOAD,2\n"}},
        {"an OP=NEW line of one load keyword ends that kind only",
         step(supports + load + temperature) + step("*TEMPERATURE, OP=NEW\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n LOAD,2\n"}},
        {"OP=NEW lines of every load keyword end every load (the temperatures back at their "
         "initial values, in a group of the step)",
         step(supports + load + temperature) +
             step("*TEMPERATURE, OP=NEW\n*CLOAD, OP=NEW\n*DLOAD, OP=NEW\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n LOAD,2\n"}},
        {"OP=NEW lines of the loads, the temperature never given",
         step(supports + load) + step("*TEMPERATURE, OP=NEW\n*CLOAD, OP=NEW\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n"}},
        {"step 2 with blocks of its own",
         step(supports + load) + step(supports + "*DSLOAD\nSURF1, P, 5.0\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,2\n LOAD,2\n"}},
        {"step 2 with a temperature only keeps the load of step 1 in its group",
         step(supports + load) + step(temperature),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,1\n LOAD,2\n"}},
        {"step 2 with a boundary block whose rows were all dropped",
         step(supports + load) + step("*BOUNDARY\nFIX, 4, 6\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,2\n LOAD,1\n"}},
        {"every condition restated after empty OP=NEW lines",
         step(supports + load) + step("*BOUNDARY, OP=NEW\n" + supports + "*CLOAD, OP=NEW\n" +
                                      larger_load + "*DLOAD, OP=NEW\n"),
         {" BOUNDARY,1\n LOAD,1\n", " BOUNDARY,2\n LOAD,2\n"}},
        {"the first step has nothing to take",
         step(load) + step(supports),
         {" LOAD,1\n", " BOUNDARY,2\n LOAD,1\n"}},
        {"one step", step(supports + load), {" BOUNDARY,1\n LOAD,1\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh writer for each case, so that no steps or conditions of the deck before remain.
        // The deck text is handed over directly, and deck.inp serves as a name.
        WRITER w{(dir / "deck.inp").string(), dir.str(), DateTime{}};
        w.log_file = std::make_unique<TextWriter>((dir / "convert.log").string());
        DeckLines lines;
        lines.append(c.deck, (dir / "deck.inp").string(), -1);
        // The three calls must come in this order and before make_step_form. That one prints the
        // group numbers it finds in the step records, so without the carrying a later step would
        // lack the lines of the step before.
        w.main_process(lines);
        w.del_empty_cond();
        w.carry_conditions();
        std::string blocks;
        for (const std::string& groups : c.groups) {
            blocks += "!STEP,INC_TYPE=AUTO,SUBSTEPS=100," + kStepSettings +
                      ",AUTOINCPARAM=AP1\n 1, 1.0, 1.0e-5, 1\n" + groups + " LOAD,99\n";
        }
        EXPECT_EQ(w.make_step_form(), kStepHead + blocks + kStepTail);
        w.log_file->close();
    }
}

TEST_F(StepText, StepWithoutStaticSettingsNamesItsNumber) {
    writer.steps = {static_step("AUTO", 100, "1, 1.0, 1.0e-5, 1"), StepRecord{}};
    // With the substeps given, the failure has to come from the missing type and increment. The
    // message counts steps from 1, so index 1 is "step 2".
    writer.steps[1].substeps = 100;
    try {
        writer.make_step_form();
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("step 2"), std::string::npos) << e.what();
    }
}

// The first checks show what is ready after construction. The text from make_template takes in
// model_files and control_files as they are at the call, so both must be filled before it.
TEST(Templates, FixedTextsAndTheAccumulatorsInTheirPlaces) {
    templates t("job");
    EXPECT_EQ(t.title, "job");
    EXPECT_EQ(t.model_files, "");
    EXPECT_EQ(t.control_files, "");
    EXPECT_EQ(t.tied_cparam,
              "!CONTACT_PARAM, NAME=CPARAM_TIED\n 1.0e-4, 5.0e-3, 1.0e-2, 1.0e-4\n"
              " 1.0e0, -1.0e-6, 1.0,   -1.0e-8, 1.5\n!CONTACT_ALGO,TYPE=SLAGRANGE\n");
    t.model_files = "!INCLUDE, INPUT=include/AMP.msh\n";
    t.control_files = "!INCLUDE, INPUT=include/BC.msh\n";
    t.make_template();
    EXPECT_EQ(t.msh_format,
              "!INCLUDE, INPUT=include/node.msh\n!INCLUDE, INPUT=include/elem.msh\n"
              "!INCLUDE, INPUT=include/MATSEC.msh\n!INCLUDE, INPUT=include/AMP.msh\n");
    // The control file's own include lines stand between SPRING.msh and the step part.
    EXPECT_NE(t.cnt_format.find("include/SPRING.msh\n!INCLUDE, INPUT=include/BC.msh\n##### STEP\n"),
              std::string::npos);
    EXPECT_EQ(t.cparam_format,
              "!CONTACT_PARAM, NAME=CPARAM1\n 1.0e-4,  5.0e-3,  1.0e-2,  1.0e-4\n"
              " 1.0e-6, -1.0e-6,  1.0,    -1.0e-8,  1.05\n");
    EXPECT_EQ(t.contact_format,
              "!CONTACT_ALGO,TYPE=SLAGRANGE\n"
              "!CONTACT, GRPID=1,INTERACTION=FSLID, CONTACTPARAM=CPARAM1\n");
    // The last 15 characters, which shows that this text ends without a line break, while
    // output_format below ends with one.
    EXPECT_EQ(t.output_text.substr(t.output_text.size() - 15), " PL_ESTRAIN,OFF");
    EXPECT_EQ(t.output_format.substr(t.output_format.size() - 13), " ESTRAIN, ON\n");
}

}  // namespace

namespace {

// The first block is large and the second has three nodes, so both a long run and a short rest are
// checked along with the header between them.
TEST_F(WriterFolder, LargeNodeBlocksKeepEveryLineInOrder) {
    // Enough nodes for several rounds of batches, in two blocks, the second one short.
    const std::size_t first = 1'234'567, second = 3;
    writer.node_key = {"!NODE,NGRP=NALL", "!NODE"};
    writer.node_id.resize(2);
    std::string expected = "!NODE,NGRP=NALL\n";
    for (std::size_t i = 0; i < first + second; ++i) {
        if (i == first) expected += "!NODE\n";
        // Numbers in steps of three differ from the position: i = 2 gives node 7 with first
        // coordinate 2.0. A number paired with the wrong coordinates would therefore show.
        const auto id = static_cast<std::int64_t>(i * 3 + 1);
        writer.node_id[i < first ? 0 : 1].push_back(id);
        // The position in the first coordinate shows any line out of its place.
        writer.nodes_coord.push_back({static_cast<double>(i), 0.5, -2.0});
        expected += ' ';
        expected += std::to_string(id);
        expected += ", ";
        expected += std::to_string(i);
        expected += ".0,0.5,-2.0\n";
    }
    writer.out_msh();
    const std::string written = include_file("node.msh");
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a truth value, because EXPECT_EQ would print both texts of more than a million
    // lines on a failure. The size check above gives a first hint instead.
    EXPECT_TRUE(written == expected);
}

TEST_F(WriterFolder, LargeElementGroupAndSurfaceFilesKeepEveryLineInOrder) {
    // Enough elements, members and pairs for their lines to be formatted on several
    // threads: every line once, in order, text members and short last lines included.
    fill_minimal();
    // Neither count is a round number, so an even split into equal parts cannot hide a lost or
    // doubled line at a block's end.
    const std::size_t first = 9001, second = 8203;
    writer.elem_key = {"!ELEMENT,TYPE=341,EGRP=A", "!ELEMENT,TYPE=341"};
    // Replaces the single list from fill_minimal with two empty ones, one for each header.
    writer.elems.assign(2, TextList());
    std::string elem_expected = "!ELEMENT,TYPE=341,EGRP=A\n";
    for (std::size_t e = 0; e < first + second; ++e) {
        if (e == first) elem_expected += "!ELEMENT,TYPE=341\n";
        const std::string text = std::to_string(e + 1) + ", " + std::to_string(e % 97) + ",2,3,4";
        writer.elems[e < first ? 0 : 1].push_back(text);
        elem_expected += " " + text + "\n";
    }
    Group members;
    std::string group_expected = "!NGROUP,NGRP=BIG\n";
    // Three more than a multiple of ten, so the last line holds three members. The text member at
    // 54321 is the second on its line, well inside the group.
    const std::size_t count = 100'003;
    for (std::size_t i = 0; i < count; ++i) {
        // A line opens with a blank and goes on with commas, and it ends after the tenth member or
        // after the last of all.
        group_expected += i % 10 == 0 ? " " : ",";
        if (i == 54'321) {
            members.push_text("SET7");
            group_expected += "SET7";
        } else {
            members.push_int(static_cast<std::int64_t>(7 * i));
            group_expected += std::to_string(7 * i);
        }
        if (i % 10 == 9 || i + 1 == count) group_expected += "\n";
    }
    writer.ngrp = {members};
    writer.ngrp_dict.set("BIG", NodeGroupEntry{0, "!NGROUP,NGRP=BIG"});
    std::vector<SurfacePair> pairs;
    std::string surface_expected = "!SGROUP, SGRP=TOP\n";
    // The last line holds one pair. Ten pairs, not ten numbers, go on a line, so the first runs
    // from 1,1 and 2,2 through 6,6 and 7,1 to 10,4.
    const std::size_t pair_count = 90'001;
    for (std::size_t i = 0; i < pair_count; ++i) {
        pairs.push_back({static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(i % 6 + 1)});
        surface_expected +=
            (i % 10 == 0 ? " " : ",") + std::to_string(i + 1) + "," + std::to_string(i % 6 + 1);
        if (i % 10 == 9 || i + 1 == pair_count) surface_expected += "\n";
    }
    writer.sgrp = {pairs};
    // A surface group has no stored header: its line "!SGROUP, SGRP=TOP" is made from the name,
    // while the node group above brings its header along.
    writer.sgrp_dict.set("TOP", 0);
    writer.out_msh();
    EXPECT_TRUE(include_file("elem.msh") == elem_expected);
    EXPECT_TRUE(include_file("NGRP.msh") == group_expected);
    EXPECT_TRUE(include_file("SGRP.msh") == surface_expected);
}

}  // namespace
