// The frd result file: header, mesh blocks and each step's result blocks, written by the
// conversion driver from the solver's step folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "functions/errors.h"
#include "functions/frd_format.h"
#include "functions/textops.h"
#include "support.h"
#include "test_results_model.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Reference data is found through the source folder compiled into the test, so the tests don't
// depend on the working directory.
const fs::path kData = fs::path(SOLVANTO_SOURCE_DIR) / "tests" / "data" / "results";
// Nine characters long, which is the offset step_heads skips to reach the step field.
constexpr const char* kStepHeadMark = "  100CL  ";

// A deck "small.inp" in a fresh folder, with the small model filled in.
struct Conversion {
    // The order of these members matters: they are initialised from top to bottom, w and frd are
    // built from dir, and results is built from w.out_dir. The fixed DateTime keeps the date and
    // time lines of the header the same on every run, which the byte comparison needs.
    TempDir dir;
    WRITER w{(dir / "small.inp").string(), dir.str(), DateTime{2024, 3, 7, 9, 5, 2}};
    fs::path results = fs::path(w.out_dir) / "fstrRES";
    fs::path frd = dir / "small.frd";

    Conversion() { fill_small_model(w); }

    // A result file whose only value is node 1's first displacement component, which
    // equals the analysis time, so that the order of the steps shows in the frd file.
    void write_step(const std::string& folder, const std::string& time,
                    const std::string& file = "job.res.0.1") {
        fs::create_directories(results / folder);
        write_file(results / folder / file, "*global\nTOTALTIME\n" + time +
                                                "\n*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n1\n " +
                                                time + " 0 0\n\n");
    }
    // The step field and the time field of every second line of a block header.
    std::vector<std::string> step_heads() {
        std::vector<std::string> heads;
        std::string text = read_file(frd);
        for (std::size_t at = text.find(kStepHeadMark); at != std::string::npos;
             at = text.find(kStepHeadMark, at + 1)) {
            // Fifteen characters are three of the step field and twelve of the time field. They
            // may touch: step 103 at time 10 reads "10310.000000000".
            heads.push_back(text.substr(at + 9, 15));
        }
        return heads;
    }
};

// Gives the header and mesh part. A text without any step header comes back whole, because find
// then returns npos and substr takes that as "to the end".
std::string until_first_step(const std::string& text) {
    return text.substr(0, text.find("    1PSTEP"));
}

TEST(ResultsFrd, WholeFileOfTwoStepsMatchesByteForByte) {
    Conversion c;
    fs::copy(kData / "small", c.results, fs::copy_options::recursive);
    c.w.make_frd();
    EXPECT_EQ(read_file(c.frd), read_file(kData / "small_model.frd"));
    // Two steps with a nodal and an element header each make four headers.
    EXPECT_EQ(c.w.totalnum, 4);
}

// Each expected step appears twice in heads, once for its nodal header and once for its element
// header.
struct OrderCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> folders;  // name, analysis time
    std::vector<std::string> heads;
};

// The time identifies the folder and the step field gives its number, which is 100 plus the
// position in the sorted list. STEP0 takes position 0 without being written, so its 9.0 must not
// appear and STEP1 becomes 101. As text STEP10 would sort before STEP2; here it has to come last,
// as 103.
TEST(ResultsFrd, StepFoldersInNumberOrder) {
    const std::vector<OrderCase> cases = {
        {"STEP0 skipped but counted",
         {{"STEP0", "9.0"}, {"STEP1", "1.0"}, {"STEP2", "2.0"}},
         {"101 1.000000000", "101 1.000000000", "102 2.000000000", "102 2.000000000"}},
        {"without STEP0 numbered from 0",
         {{"STEP1", "1.0"}, {"STEP2", "2.0"}},
         {"100 1.000000000", "100 1.000000000", "101 2.000000000", "101 2.000000000"}},
        {"STEP10 after STEP9 and STEP2",
         {{"STEP10", "10.0"}, {"STEP2", "2.0"}, {"STEP9", "9.0"}, {"STEP1", "1.0"}},
         {"100 1.000000000", "100 1.000000000", "101 2.000000000", "101 2.000000000",
          "102 9.000000000", "102 9.000000000", "10310.000000000", "10310.000000000"}},
    };
    for (const auto& oc : cases) {
        SCOPED_TRACE(oc.name);
        // A new object and folder for each case, since folders, held results and the header count
        // would otherwise carry over.
        Conversion c;
        for (const auto& [folder, time] : oc.folders) c.write_step(folder, time);
        c.w.make_frd();
        EXPECT_EQ(c.step_heads(), oc.heads);
    }
}

// A step folder without result files repeats what the folder before it left.
TEST(ResultsFrd, EmptyStepFolderRepeatsThePreviousStep) {
    Conversion c;
    c.write_step("STEP1", "1.5");
    fs::create_directories(c.results / "STEP2");
    c.w.make_frd();
    std::string text = read_file(c.frd);
    // STEP2 has no time of its own, so 1.5 is still held, but the step field moves on from 100 to
    // 101.
    EXPECT_EQ(c.step_heads(), (std::vector<std::string>{"100 1.500000000", "100 1.500000000",
                                                        "101 1.500000000", "101 1.500000000"}));
    const std::string disp_of_node1 = " -1         1 1.50000E+00 0.00000E+00 0.00000E+00\n";
    // First and last occurrence differ only if the line is there at least twice. A missing line
    // fails too, as both searches then return npos.
    EXPECT_NE(text.find(disp_of_node1), text.rfind(disp_of_node1));
}

// The first folder of a fresh object without result files: the two headers only.
TEST(ResultsFrd, FirstStepWithoutResultsHasHeadersOnly) {
    Conversion c;
    fs::create_directories(c.results / "STEP1");
    c.w.make_frd();
    std::string text = read_file(c.frd);
    // With nothing held, the time is 0 and no value blocks follow. The 10 and the 2 are the node
    // and element counts of the small model; the 1 and 2 in the 1PSTEP lines are the running
    // header count.
    EXPECT_EQ(text.substr(until_first_step(text).size()),
              "    1PSTEP                         1           0           1          \n"
              "  100CL  100 0.000000000          10                     0    0           1\n"
              "    1PSTEP                         2           0           1          \n"
              "  100CL  100 0.000000000           2                     0    0           1\n");
}

TEST(ResultsFrd, SplitRunFilesOfOneStepFillOneTable) {
    Conversion c;
    c.write_step("STEP1", "1.0", "job.res.0.1");
    fs::create_directories(c.results / "STEP1");
    // The second file gives a value for node 12 only and carries no time, so the table is right
    // only if the values of both files end up in it.
    write_file(c.results / "STEP1" / "job.res.1.1",
               "*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n12\n 3 4 5\n\n");
    c.w.make_frd();
    std::string text = read_file(c.frd);
    // Node 1 keeps the value from the first file, and the row of node 2 follows although neither
    // file mentions that node.
    EXPECT_NE(text.find(" -1         1 1.00000E+00 0.00000E+00 0.00000E+00\n -1         2"),
              std::string::npos);
    // Node 12 is the last row: the block's end mark comes directly after it.
    EXPECT_NE(text.find(" -1        12 3.00000E+00 4.00000E+00 5.00000E+00\n -3\n"),
              std::string::npos);
    EXPECT_FALSE(c.w.newstep);
}

// The header count lives in the object and is not reset: the first run uses 1 and 2, the second 3
// and 4. The file itself is replaced, so it still holds two step headers and not four.
TEST(ResultsFrd, SecondConversionCountsHeadersOn) {
    Conversion c;
    c.write_step("STEP1", "1.0");
    c.w.make_frd();
    c.w.make_frd();
    std::string text = read_file(c.frd);
    EXPECT_EQ(c.step_heads().size(), 2u);  // the file is written anew
    EXPECT_NE(text.find("    1PSTEP                         3           0"), std::string::npos);
    EXPECT_NE(text.find("    1PSTEP                         4           0"), std::string::npos);
}

// Without a result folder the conversion succeeds, and its output equals the reference file up to
// the first step header.
TEST(ResultsFrd, WithoutResultFolderHeaderAndMeshOnly) {
    Conversion c;
    c.w.make_frd();
    std::string expected = until_first_step(read_file(kData / "small_model.frd"));
    EXPECT_EQ(read_file(c.frd), expected);
}

TEST(ResultsFrd, FrdFileBesideTheDeckWithOnlyTheLastExtensionReplaced) {
    TempDir dir;
    // The folder name contains ".inp" as well, so replacing the first match in the path would
    // point to a different folder.
    fs::create_directories(dir / "run.inp.d");
    std::string deck = (dir / "run.inp.d" / "deck.inp").string();
    WRITER w(deck, (dir / "run.inp.d").string(), DateTime{});
    fill_small_model(w);
    w.make_frd();
    EXPECT_TRUE(fs::exists(dir / "run.inp.d" / "deck.frd"));
}

// A failing step ends the conversion and leaves the file as written so far.
TEST(ResultsFrd, FailureKeepsTheFinishedStepsAndNamesTheFile) {
    Conversion c;
    c.write_step("STEP1", "1.0");
    fs::create_directories(c.results / "STEP2");
    const fs::path bad = c.results / "STEP2" / "job.res.0.2";
    write_file(bad, "*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n1\n 1.0 abc 0\n\n");
    try {
        c.w.make_frd();
        // FAIL records the failure and returns from the test, so the checks after the catch run
        // only when the expected exception came.
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + bad.string() + "\", line 7:"),
                  std::string::npos)
            << e.what();
    }
    // Step 2 leaves no header at all, so its results are read before anything of that step is
    // written.
    EXPECT_EQ(c.step_heads(), (std::vector<std::string>{"100 1.000000000", "100 1.000000000"}));
    // Step 1 had no element kinds: its element header is the file's last line.
    const std::string last =
        "  100CL  100 1.000000000           2                     0    0           1\n";
    std::string text = read_file(c.frd);
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// The first result file is read while the mesh blocks are written, yet the failures
// come in the file's order: a mesh that cannot be written fails first and leaves the
// results state as it was; a bad first file fails after the whole mesh was written; a
// first file without a time keeps the time held before.
TEST(ResultsFrd, FirstResultFileFailsAfterTheMeshAndTheMeshFirst) {
    struct Case {
        const char* name;
        bool bad_mesh;
        bool bad_result;
        bool without_time = false;
    };
    for (const Case& k : {Case{"bad mesh", true, false}, Case{"bad first file", false, true},
                          Case{"both", true, true}, Case{"no time", false, false, true}}) {
        SCOPED_TRACE(k.name);
        Conversion c;
        if (k.bad_mesh) {
            // Replaces the whole first element block with one element whose third node field is
            // not a number.
            c.w.elems[0] = TextList();
            c.w.elems[0].push_back("1,1,2,x,4");
        }
        c.write_step("STEP1", "7.0");
        const fs::path file = c.results / "STEP1" / "job.res.0.1";
        if (k.bad_result) {
            write_file(file,
                       "*global\nTOTALTIME\n7.0\n*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n"
                       "1\n 1.0 abc 0\n\n");
        }
        if (k.without_time) {
            write_file(file, "*data\n 1 0\n 1 0\n 3\nDISPLACEMENT\n1\n 1.0 0 0\n\n");
        }
        // A held time that differs from the file's 7.0 shows afterwards whether the file's time
        // was taken over.
        c.w.ttime = 3.0;
        std::string failure;
        try {
            c.w.make_frd();
        } catch (const Failure& e) {
            failure = e.what();
        }
        const std::string text = read_file(c.frd);
        if (k.without_time) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(c.step_heads(),
                      (std::vector<std::string>{"100 3.000000000", "100 3.000000000"}));
        } else if (k.bad_mesh) {
            EXPECT_NE(failure.find("the field \"x\" is not an integer"), std::string::npos)
                << failure;
            // Only the file header was written, no part of the mesh. In the "both" case the mesh
            // failure is the one reported, and the time 7.0 read from the file must not reach the
            // object.
            EXPECT_EQ(text, c.w.frd_header(c.w.date_now, c.w.heading));
            EXPECT_EQ(c.w.ttime, 3.0);
            EXPECT_TRUE(c.w.nflags.empty());
            EXPECT_EQ(c.w.node_res.rows, 0u);
        } else {
            EXPECT_NE(failure.find("\"" + file.string() + "\", line 10:"), std::string::npos)
                << failure;
            // No step header was written, and the text ends with the end mark of the last mesh
            // block, so the mesh is complete.
            EXPECT_EQ(text, until_first_step(text));
            EXPECT_EQ(text.substr(text.size() - 4), " -3\n");
            EXPECT_EQ(c.w.ttime, 7.0);
            EXPECT_EQ(c.w.nflags, std::vector<std::string>{"DISPLACEMENT"});
        }
    }
}

// A folder named STEP without a number after it is an error and is not skipped, even beside a
// valid STEP1.
TEST(ResultsFrd, StepFolderWithoutNumberFails) {
    Conversion c;
    c.write_step("STEP1", "1.0");
    fs::create_directories(c.results / "STEPx");
    EXPECT_THROW(c.w.make_frd(), Failure);
}

TEST(ResultsFrd, MeshBlocksRejectElementsTheFileCannotHold) {
    // The first field is the element number and the rest are nodes, so the first text has five. A
    // trailing comma counts as one more, empty field and is not dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,1,2,3,4,5", "has 5 nodes"},
        {"1,1,2,x,4", "the field \"x\" is not an integer"},
        {"1,1,2,3,4,", "the field \"\" is not an integer"},
    };
    for (const auto& [text, expected] : cases) {
        CONVERTER m;
        fill_small_model(m);
        m.elems[0] = TextList();
        m.elems[0].push_back(text);
        try {
            (void)m.model_write();
            // ADD_FAILURE does not return, unlike FAIL, so the remaining cases are still checked.
            ADD_FAILURE() << text;
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

// Tables large enough for the value lines to be formatted on several threads still give
// every row once, in row order.
TEST(ResultsFrd, LargeTableRowsInOrder) {
    TempDir dir;
    CONVERTER m;
    const std::int64_t n = 70001;
    // The node numbers run downwards, from 70001 to 1, so output sorted by number would differ
    // from output in row order.
    for (std::int64_t i = 0; i < n; ++i) m.gl_node_id.push_back(n - i);
    m.nnode = n;
    m.nflags = {"DISPLACEMENT"};
    m.node_res.rows = static_cast<std::size_t>(n);
    m.node_res.cols = 3;
    // Cells lie row after row: row i, column c is cell 3i + c with value 0.5 (3i + c). Row 0 holds
    // 0, 0.5 and 1, row 1 holds 1.5, 2 and 2.5.
    for (std::int64_t i = 0; i < 3 * n; ++i)
        m.node_res.cells.push_back(0.5 * static_cast<double>(i));
    const std::string path = (dir / "large.frd").string();
    m.write_frd(path, 1);
    std::string text = read_file(path);
    std::string expected;
    for (std::int64_t i = 0; i < n; ++i) {
        expected += " -1  ";
        append_int_right(expected, n - i, 8);
        for (int c = 0; c < 3; ++c) append_e_form(expected, 0.5 * static_cast<double>(3 * i + c));
        expected += '\n';
    }
    std::size_t first = text.find("1ALL\n") + 5;
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first, expected.size()), expected);
    // The end mark directly after the last expected row shows that no extra rows were written.
    EXPECT_EQ(text.substr(first + expected.size(), 4), " -3\n");
}

// The stand-in solver's result files of the small model converted end to end.
TEST(ResultsFrd, StandInSolverResultsConverted) {
    Conversion c;
    const fs::path run = c.w.out_dir;
    // The control file names the mesh, the analysis control and the result files, and turns on the
    // subfolders in which the conversion looks for steps.
    write_file(run / "hecmw_ctrl.dat",
               "!MESH, NAME=fstrMSH, TYPE=HECMW-ENTIRE\njob.msh\n"
               "!CONTROL, NAME=fstrCNT\njob.cnt\n"
               "!RESULT, NAME=fstrRES, IO=OUT\njob.res\n"
               "!SUBDIR, ON\n");
    write_file(run / "job.msh",
               "!NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n5, 0.5, 0, 0\n"
               "6, 0.5, 0.5, 0\n7, 0, 0.5, 0\n8, 0, 0, 0.5\n9, 0.5, 0, 0.5\n"
               "12, -1.5, 123456.5, 1e-5\n"
               "!ELEMENT, TYPE=341\n1, 1, 2, 3, 4\n"
               "!ELEMENT, TYPE=342\n5, 1, 2, 3, 4, 6, 7, 5, 8, 9, 12\n");
    write_file(run / "job.cnt", "!SOLUTION, TYPE=STATIC\n!STEP\n!STEP\n!END\n");
    auto solver = testing_support::run_program((fs::path(SOLVANTO_STANDIN_DIR) / "fistr1").string(),
                                               {"-t", "1"}, run.string());
    // Assertions that stop the test, because without a finished solver run the conversion checks
    // below would say nothing.
    ASSERT_EQ(solver.status, 0) << solver.err;
    ASSERT_NE(solver.out.find("FrontISTR Completed !!"), std::string::npos) << solver.out;
    // STEP0 exists and is counted but not written, which is why the step fields below start at
    // 101.
    ASSERT_TRUE(fs::exists(c.results / "STEP0" / "job.res.0.0"));

    c.w.make_frd();
    EXPECT_EQ(c.step_heads(), (std::vector<std::string>{"101 1.000000000", "101 1.000000000",
                                                        "102 2.000000000", "102 2.000000000"}));
    std::string text = read_file(c.frd);
    // Step 2: displacement 0.002 (x, y, z), reaction force 0.2 id (1, -1, 0), strain
    // 2e-4 k, stress 40 k + element number.
    const std::string step2 = text.substr(text.find("  100CL  102"));
    EXPECT_NE(step2.find(" -1        12-3.00000E-03 2.46913E+02 2.00000E-08\n"), std::string::npos);
    EXPECT_NE(step2.find(" -1        12 2.40000E+00-2.40000E+00 0.00000E+00\n"), std::string::npos);
    EXPECT_NE(step2.find(" -1         5 2.00000E-04 4.00000E-04 6.00000E-04 8.00000E-04"
                         " 1.00000E-03 1.20000E-03\n"),
              std::string::npos);
    EXPECT_NE(step2.find(" -1         5 4.50000E+01 8.50000E+01 1.25000E+02 1.65000E+02"
                         " 2.05000E+02 2.45000E+02\n"),
              std::string::npos);
    EXPECT_EQ(c.w.totalnum, 4);
}

// An empty heading adds no heading line after 1C. The date is written month first.
TEST(ResultsFrd, HeaderWithoutHeading) {
    templates t("job");
    EXPECT_EQ(t.frd_header(DateTime{1999, 12, 31, 23, 59, 58}, ""),
              "    1C\n    1U\n    1UDATE              12.31.1999\n"
              "    1UTIME              23:59:58\n");
}

}  // namespace

// A mesh of several blocks, large enough to be formatted on several threads in windows
// that cross the blocks, gives every node and element line in order, each as the line
// a model of that one node or element gives.
TEST(ResultsFrd, LargeMeshOfSeveralBlocksLineByLine) {
    // The sizes are uneven on purpose of the check: 14001 nodes and 10100 elements, with very
    // small blocks between large ones, so block borders fall at irregular places.
    const std::vector<std::size_t> node_blocks = {5000, 1, 9000};
    const std::vector<std::size_t> elem_blocks = {4097, 3, 6000};
    auto node_xyz = [](std::int64_t i) {
        return Vec3{0.1 * static_cast<double>(i), -static_cast<double>(i),
                    1e-7 * static_cast<double>(i)};
    };
    // Element e uses nodes e + 1 to e + 4, whether or not the model has them. The one-element
    // models below hold only node 1, so writing must not depend on the nodes being present.
    auto elem_text = [](std::int64_t e) {
        return std::to_string(e) + "," + std::to_string(e + 1) + "," + std::to_string(e + 2) + "," +
               std::to_string(e + 3) + "," + std::to_string(e + 4);
    };
    CONVERTER m;
    std::int64_t count = 0;
    for (std::size_t size : node_blocks) {
        m.node_id.emplace_back();
        // count runs on across the blocks, so the numbers and coordinates of a later block
        // continue those of the one before.
        for (std::size_t k = 0; k < size; ++k, ++count) {
            m.node_id.back().push_back(3 * count + 1);
            m.nodes_coord.push_back(node_xyz(count));
        }
    }
    const std::int64_t nodes = count;
    count = 0;
    for (std::size_t size : elem_blocks) {
        m.elems.emplace_back();
        for (std::size_t k = 0; k < size; ++k, ++count) m.elems.back().push_back(elem_text(count));
    }
    const std::int64_t elements = count;
    const std::string whole = m.model_write();
    const std::vector<std::string_view> lines = split_view(whole, '\n');
    // One node block header, the node lines, an end mark and the element block header, two lines
    // for each element, an end mark, and the empty piece after the final newline: 34206 in all.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(1 + nodes + 2 + 2 * elements + 1 + 1));
    for (std::int64_t i = 0; i < nodes; ++i) {
        CONVERTER one;
        one.node_id = {{3 * i + 1}};
        one.nodes_coord = {node_xyz(i)};
        // Kept in a variable because split_view returns views into the text, which must outlive
        // them.
        const std::string text = one.model_write();
        ASSERT_EQ(lines[static_cast<std::size_t>(1 + i)], split_view(text, '\n').at(1)) << i;
    }
    for (std::int64_t e = 0; e < elements; ++e) {
        CONVERTER one;
        one.node_id = {{1}};
        one.nodes_coord = {Vec3{}};
        one.elems.emplace_back().push_back(elem_text(e));
        const std::string text = one.model_write();
        const std::vector<std::string_view> own = split_view(text, '\n');
        const auto at = static_cast<std::size_t>(1 + nodes + 2 + 2 * e);
        ASSERT_EQ(lines[at], own.at(4)) << e;
        ASSERT_EQ(lines[at + 1], own.at(5)) << e;
    }
    // The first element that cannot be written is the one named, wherever it lies.
    m.elems[2] = TextList();
    for (std::int64_t e = 0; e < 6000; ++e) {
        // Two bad elements, 94500 and 95900, lie far apart in the last block. The earlier one must
        // be reported even if another thread meets the later one first.
        m.elems[2].push_back(e == 4500 || e == 5900 ? "9" + std::to_string(e) + ",1,x,3,4"
                                                    : elem_text(e));
    }
    try {
        (void)m.model_write();
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("\"94500,1,x,3,4\""), std::string::npos) << e.what();
    }
}
