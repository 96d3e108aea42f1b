// Reading the solver's ASCII result files into the result tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "functions/errors.h"
#include "functions/textops.h"
#include "test_results_model.h"

namespace {

// The element side that every layout case ends with: one kind of six components.
constexpr const char* kElementSide =
    " 6\n"
    "ElementalSTRESS\n"
    "5\n"
    " 1 2 3 4 5\n"
    " 6\n";

std::string result_file(const std::string& counts, const std::string& nodal_side,
                        const std::string& element_side = kElementSide) {
    return "*fstrresult 2.0\n*global\n1\n1\nTOTALTIME\n 1.0\n*data\n" + counts + "\n" + nodal_side +
           element_side;
}

class ResultsReader : public ::testing::Test {
protected:
    void SetUp() override {
        fill_small_model(model);
        model.resfile_name = "fstrRES/STEP1/job.res.0.1";
    }
    void read(const std::string& text) {
        texts.push_back(text);
        model.read_resfile(split_view(texts.back(), '\n'));
        model.newstep = false;
    }
    std::vector<double> node_row(std::int64_t number) {
        const auto& t = model.node_res;
        const double* row = t.row(static_cast<std::size_t>(model.node_order[number]));
        return {row, row + t.cols};
    }
    std::vector<double> elem_row(std::int64_t number) {
        const auto& t = model.elem_res;
        const double* row = t.row(static_cast<std::size_t>(model.elem_order[number]));
        return {row, row + t.cols};
    }

    CONVERTER model;
    std::vector<std::string> texts;  // the views handed to the reader point here
};

struct LayoutCase {
    const char* name;
    std::string counts;  // "nn ne\nnres eres"
    std::string nodal_side;
    std::vector<double> node2;
    std::vector<double> node12;
};

// The number of count lines is floor(kinds / 10) + 1 and of value lines floor(S / 5) + 1,
// exact multiples included: reading one line too few or too many shifts every line after.
TEST_F(ResultsReader, LineCountsAtExactMultiples) {
    const std::vector<LayoutCase> cases = {
        {"ten kinds: two count lines",
         " 2 1\n 10 1",
         " 3 1 1 1 1 1 1 1 1\n 3\n"
         "DISPLACEMENT\nK1\nK2\nK3\nK4\nK5\nK6\nK7\nK8\nREACTION_FORCE\n"
         "2\n 1 2 3 0 0\n 0 0 0 0 0\n 0 4 5 6\n"
         "12\n 7 8 9 0 0\n 0 0 0 0 0\n 0 1 1 1\n",
         {1, 2, 3, 4, 5, 6},
         {7, 8, 9, 1, 1, 1}},
        {"S = 5: two value lines",
         " 2 1\n 2 1",
         " 3 2\nDISPLACEMENT\nOTHER\n"
         "2\n 1 2 3 0 0\n\n"
         "12\n 4 5 6 0 0\n\n",
         {1, 2, 3},
         {4, 5, 6}},
        {"S = 10: three value lines",
         " 2 1\n 3 1",
         " 3 4 3\nDISPLACEMENT\nOTHER\nREACTION_FORCE\n"
         "2\n 1 2 3 0 0\n 0 0 4 5 6\n\n"
         "12\n 7 8 9 0 0\n 0 0 1 2 3\n\n",
         {1, 2, 3, 4, 5, 6},
         {7, 8, 9, 1, 2, 3}},
        {"S = 0: still one value line",
         " 2 1\n 1 1",
         " 0\nOTHER\n"
         "2\n\n"
         "12\n\n",
         {},
         {}},
        {"no nodal kinds: one count line, one value line",
         " 2 1\n 0 1",
         "\n"
         "2\n\n"
         "12\n\n",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONVERTER fresh;
        fill_small_model(fresh);
        std::string text = result_file(c.counts, c.nodal_side);
        ASSERT_NO_THROW(fresh.read_resfile(split_view(text, '\n')));
        const auto& t = fresh.node_res;
        ASSERT_EQ(t.cols, c.node2.size());
        ASSERT_EQ(t.rows, 10u);
        EXPECT_EQ(std::vector<double>(t.row(1), t.row(1) + t.cols), c.node2);
        EXPECT_EQ(std::vector<double>(t.row(9), t.row(9) + t.cols), c.node12);
        const auto& e = fresh.elem_res;
        ASSERT_EQ(e.cols, 6u);
        EXPECT_EQ(std::vector<double>(e.row(1), e.row(1) + 6),
                  (std::vector<double>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(fresh.eflags, std::vector<std::string>{"ElementalSTRESS"});
    }
}

TEST_F(ResultsReader, SelectsKnownKindsInFixedOrderAtTheirStarts) {
    read(result_file(" 1 1\n 3 1",
                     " 3 6 3\nREACTION_FORCE\nNodalSTRESS\nDISPLACEMENT\n"
                     "12\n 1 2 3 0 0\n 0 0 0 0 4\n 5 6\n"));
    EXPECT_EQ(model.nflags, (std::vector<std::string>{"DISPLACEMENT", "REACTION_FORCE"}));
    EXPECT_EQ(node_row(12), (std::vector<double>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(node_row(1), (std::vector<double>(6, 0.0)));
    EXPECT_EQ(elem_row(5), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(elem_row(1), (std::vector<double>(6, 0.0)));
    EXPECT_EQ(model.ttime, 1.0);
}

TEST_F(ResultsReader, LabelsAreComparedWhole) {
    read(result_file(" 0 0\n 3 0", " 3 3 3\nDISPLACEMENT \n displacement\nDisplacement\n", "\n"));
    EXPECT_TRUE(model.nflags.empty());
    EXPECT_EQ(model.node_res.cols, 0u);
    EXPECT_EQ(model.node_res.rows, 10u);
}

TEST_F(ResultsReader, AnalysisTimeFromTheLastNumberLine) {
    read("*global\nTOTALTIME\n1\n1.5E+00\n*data\n 0 0\n 0 0\n\n\n");
    EXPECT_EQ(model.ttime, 1.5);
    // A file without the time keeps the previous one; a "*data" line ends the header
    // even when it also holds "TOTALTIME".
    read("*global\n*data TOTALTIME\n 0 0\n 0 0\n\n\n");
    EXPECT_EQ(model.ttime, 1.5);
}

// A split run: the files of one step each fill their own rows of the same tables.
TEST_F(ResultsReader, SplitRunFillsOneTable) {
    model.newstep = true;
    read(result_file(" 2 1\n 1 1", " 3\nDISPLACEMENT\n1\n 1 1 1\n12\n 2 2 2\n"));
    read(result_file(" 2 1\n 1 1", " 3\nDISPLACEMENT\n9\n 3 3 3\n12\n 4 4 4\n",
                     " 6\nElementalSTRESS\n1\n 7 7 7 7 7\n 7\n"));
    EXPECT_EQ(node_row(1), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(node_row(9), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(node_row(12), (std::vector<double>{4, 4, 4}));  // the file read last wins
    EXPECT_EQ(node_row(2), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(elem_row(5), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(elem_row(1), (std::vector<double>(6, 7.0)));
}

// The selection only grows within a step: a later file that selects more kinds than
// the step's first file has no columns for them.
TEST_F(ResultsReader, LaterFileOfStepCannotAddKinds) {
    model.newstep = true;
    read(result_file(" 1 1\n 1 1", " 3\nDISPLACEMENT\n1\n 1 1 1\n"));
    try {
        read(result_file(" 1 1\n 2 1", " 3 3\nDISPLACEMENT\nREACTION_FORCE\n2\n 1 1 1 2 2\n 2\n"));
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("job.res.0.1\", line 13: node 2:"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("columns"), std::string::npos) << e.what();
    }
}

struct BadCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;  // parts of the failure's message
};

std::vector<BadCase> malformed_cases() {
    const std::string nodal = " 3\nDISPLACEMENT\n";
    return {
        {"truncated in a record",
         result_file(" 1 1\n 1 1", nodal + "2", ""),
         {"job.res.0.1\" ends after line 12", "a line of result values"}},
        {"no data line",
         "*global\nTOTALTIME\n 1.0",
         {"job.res.0.1\" has no line containing \"*data\""}},
        {"empty file", "", {"has no line containing \"*data\""}},
        {"one count on the counts line",
         result_file(" 1\n 1 1", nodal),
         {"job.res.0.1\", line 8:", "must be two integers", "\" 1\""}},
        {"three kinds counts", result_file(" 1 1\n 1 1 1", nodal), {"line 9:", "two integers"}},
        {"negative count", result_file(" -1 1\n 1 1", nodal), {"line 8:", "negative"}},
        {"not an integer count",
         result_file(" 1 1\n 1 1", " 3.0\nDISPLACEMENT\n"),
         {"line 10:", "component counts must hold integers", "\"3.0\""}},
        {"fewer counts than labels",
         result_file(" 0 0\n 2 0", " 3\nDISPLACEMENT\nREACTION_FORCE\n", "\n"),
         {"line 12:", "2 result labels but only 1 component counts"}},
        {"value not a number",
         result_file(" 1 1\n 1 1", nodal + "2\n 1.0 2.0x 3.0\n"),
         {"line 13:", "a result value must be a number", "\"2.0x\""}},
        {"empty time line", "TOTALTIME\n\n*data\n", {"job.res.0.1\", line 2:", "analysis time"}},
        {"time not a number", "x\nTOTALTIME\n1.0\nabc\n*data\n", {"line 4:", "\"abc\""}},
        {"empty line for a node number",
         result_file(" 1 1\n 1 1", nodal + "\n 1 2 3\n"),
         {"line 12:", "a node number is needed, found \"\""}},
        {"record too short for its kind",
         result_file(" 1 1\n 1 1", nodal + "2\n 1 2\n"),
         {"line 12: node 2:", "holds 2 values", "DISPLACEMENT"}},
        {"number that no node has",
         result_file(" 1 1\n 1 1", nodal + "10\n 1 2 3\n"),
         {"line 12:", "node number 10 is no node of the model"}},
        {"negative node number",
         result_file(" 1 1\n 1 1", nodal + "-1\n 1 2 3\n"),
         {"line 12:", "node number -1 is no node"}},
        {"node number above the largest",
         result_file(" 1 1\n 1 1", nodal + "13\n 1 2 3\n"),
         {"node number 13 is no node"}},
        {"element number that no element has",
         result_file(" 0 1\n 1 1", nodal, " 6\nElementalSTRESS\n2\n 1 2 3 4 5\n 6\n"),
         {"line 14:", "element number 2 is no element of the model"}},
        {"huge element number",
         result_file(" 0 1\n 1 1", nodal, " 6\nElementalSTRESS\n9223372036854775807\n"),
         {"element number 9223372036854775807 is no element"}},
    };
}

TEST_F(ResultsReader, MalformedFilesFailNamingFileAndLine) {
    const std::vector<BadCase> cases = malformed_cases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONVERTER fresh;
        fill_small_model(fresh);
        fresh.resfile_name = "fstrRES/STEP1/job.res.0.1";
        try {
            fresh.read_resfile(split_view(c.text, '\n'));
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            for (const auto& part : c.expected) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
                    << "\"" << part << "\" not in: " << e.what();
            }
        }
    }
}

// What a reading leaves: the failure's message (or nothing), the time, the selected
// kinds and the tables.
struct ReadOutcome {
    std::string failure;
    double ttime = 0.0;
    std::vector<std::string> nflags, eflags;
    std::vector<double> node_cells, elem_cells;
};

ReadOutcome read_outcome(CONVERTER& m, const std::string& text, bool whole_text) {
    ReadOutcome r;
    try {
        if (whole_text) {
            m.read_resfile_text(text);
        } else {
            m.read_resfile(split_view(text, '\n'));
        }
    } catch (const Failure& e) {
        r.failure = e.what();
    }
    r.ttime = m.ttime;
    r.nflags = m.nflags;
    r.eflags = m.eflags;
    r.node_cells.assign(m.node_res.cells.begin(), m.node_res.cells.end());
    r.elem_cells.assign(m.elem_res.cells.begin(), m.elem_res.cells.end());
    return r;
}

void expect_same_outcome(const ReadOutcome& text, const ReadOutcome& lines) {
    EXPECT_EQ(text.failure, lines.failure);
    EXPECT_EQ(text.ttime, lines.ttime);
    EXPECT_EQ(text.nflags, lines.nflags);
    EXPECT_EQ(text.eflags, lines.eflags);
    // Compared whole, printed only as a verdict: the large tables hold many rows.
    EXPECT_TRUE(text.node_cells == lines.node_cells);
    EXPECT_TRUE(text.elem_cells == lines.elem_cells);
}

// The file's whole text, cut into lines as they are read, reads as its table of lines
// does: the same tables, and every failure at the same line with the same message.
TEST(ResultsTextReader, SmallFilesReadAsTheirLineTables) {
    std::vector<BadCase> cases = malformed_cases();
    cases.push_back({"good, with a line end at the end",
                     result_file(" 2 1\n 1 1", " 3\nDISPLACEMENT\n1\n 1 2 3\n12\n 4 5 6\n"),
                     {}});
    cases.push_back({"good, without a line end at the end",
                     result_file(" 2 1\n 1 1", " 3\nDISPLACEMENT\n1\n 1 2 3\n12\n 4 5 6\n",
                                 " 6\nElementalSTRESS\n5\n 1 2 3 4 5\n 6"),
                     {}});
    cases.push_back({"values of every form",
                     result_file(" 1 0\n 1 0", " 3\nDISPLACEMENT\n1\n +1.5 -2.5E-400 1E400\n"),
                     {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CONVERTER by_text, by_lines;
        for (CONVERTER* m : {&by_text, &by_lines}) {
            fill_small_model(*m);
            m->resfile_name = "fstrRES/STEP1/job.res.0.1";
        }
        expect_same_outcome(read_outcome(by_text, c.text, true),
                            read_outcome(by_lines, c.text, false));
    }
}

TEST(ResultsTables, EmptyLineListFails) {
    CONVERTER model;
    fill_small_model(model);
    EXPECT_THROW(model.read_resfile({}), Failure);
}

// A model of n nodes numbered 1 to n and one tetrahedron: enough node records for a
// result file to be read on several threads.
void fill_counting_model(CONVERTER& model, std::int64_t n) {
    model.node_id = {{}};
    for (std::int64_t k = 1; k <= n; ++k) {
        model.node_id[0].push_back(k);
        model.nodes_coord.push_back({0, 0, 0});
    }
    model.elems.resize(1);
    model.elems[0].push_back("1, 1, 2, 3, 4");
    model.elem_id = {{1}};
    model.get_order();
}

}  // namespace

TEST(ResultsReaderLarge, ManyRecordsReadApartLandInTheirRowsAndFailAtTheFirstBadLine) {
    // Enough node records to be read on several threads; the last record of a number
    // given twice wins, as when the file is read from the start.
    const std::int64_t n = 70000;
    CONVERTER m;
    fill_counting_model(m, n);
    auto file = [&](std::int64_t bad_record) {
        std::string text = "*data\n" + std::to_string(n + 1) + " 0\n1 0\n3\nDISPLACEMENT\n";
        for (std::int64_t r = 1; r <= n + 1; ++r) {
            const std::int64_t number = r <= n ? r : 17;  // node 17 again at the end
            text += std::to_string(number) + "\n";
            text += r == bad_record ? "1.0 x 3.0\n" : std::to_string(r) + ".0 0.5 -1E-3\n";
        }
        return text + "1\n\n";
    };
    std::string good = file(-1);
    m.read_resfile(split_view(good, '\n'));
    ASSERT_EQ(m.node_res.cols, 3u);
    for (std::int64_t k : {1, 2, 35000, 69999, 70000}) {
        const double* row = m.node_res.row(static_cast<std::size_t>(m.node_order[k]));
        EXPECT_EQ(row[0], static_cast<double>(k));
        EXPECT_EQ(row[2], -1e-3);
    }
    EXPECT_EQ(m.node_res.row(static_cast<std::size_t>(m.node_order[17]))[0], n + 1.0);

    std::string bad = file(52345);
    try {
        m.newstep = true;
        m.read_resfile(split_view(bad, '\n'));
        FAIL() << "no failure";
    } catch (const Failure& e) {
        // Line 5 is the last label; record r takes lines 5 + 2r - 1 and 5 + 2r.
        EXPECT_NE(std::string(e.what()).find("line " + std::to_string(5 + 2 * 52345)),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("\"x\""), std::string::npos) << e.what();
    }
}

// A file of several megabytes is read in windows of records on several threads, each
// window found from the line ends counted in its piece of the text: records that cross
// pieces, pieces in which no record begins and failures far into the file read as the
// table of lines reads them.
TEST(ResultsTextReaderLarge, WindowsOfALargeFileReadAsItsLineTable) {
    const std::int64_t n = 70000;

    struct Variant {
        const char* name;
        std::int64_t record = -1;     // the record (from 1) that the variant changes
        std::string number_line;      // its number line, when not empty
        std::string value_line;       // its value line, when not empty
        std::size_t header_line = 0;  // a header line of this many characters
        bool final_line_end = true;
        std::size_t cut_at = 0;  // the text ends after this many bytes, when not 0
        // A header line that makes a piece begin exactly where a record begins (1) or
        // where a record's value line begins (2).
        int piece_starts_line = 0;
    };
    const std::string long_blank(std::size_t{3} << 19, ' ');
    const std::vector<Variant> variants = {
        {"good", -1, "", ""},
        {"value that is no number", 40000, "", " 1.0 2.0E-01x 3.0"},
        {"number line that is no number", 52345, "x", ""},
        {"number of no node", 30000, "999999", ""},
        {"record too short for its kind", 61000, "", " 1.0 2.0"},
        {"header line longer than a piece", -1, "", "", std::size_t{5} << 19},
        {"value line longer than a piece", 20000, "", " 1.0" + long_blank + "2.0 3.0"},
        {"no line end at the end", -1, "", "", 0, false},
        {"ends inside a record", -1, "", "", 0, true, std::size_t{3} << 20},
        {"piece that begins with a record", -1, "", "", 0, true, 0, 1},
        {"piece that begins with a value line", -1, "", "", 0, true, 0, 2},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        std::string records;
        std::vector<std::size_t> line_starts[2];  // of the number lines, of the value lines
        for (std::int64_t r = 1; r <= n + 1; ++r) {
            // Node 17 again at the end: the record read last wins.
            line_starts[0].push_back(records.size());
            records += r == v.record && !v.number_line.empty() ? v.number_line
                                                               : std::to_string(r <= n ? r : 17);
            records += "\n";
            line_starts[1].push_back(records.size());
            records += r == v.record && !v.value_line.empty()
                           ? v.value_line
                           : " " + std::to_string(r) +
                                 ".0000000000000000E+00 -2.5000000000000000E-01"
                                 "  1.2345678901234567E-03";
            records += "\n";
        }
        const std::string head = "*fstrresult 2.0\n*comment\n";
        const std::string rest = "\n*global\nTOTALTIME\n 2.5000000000000000E+00\n*data\n" +
                                 std::to_string(n + 1) + " 0\n1 0\n3\nDISPLACEMENT\n";
        std::size_t header_line = v.header_line;
        if (v.piece_starts_line > 0) {
            // The last such line that begins before 2 MiB, moved onto 2 MiB.
            const std::size_t target = (std::size_t{2} << 20) - head.size() - rest.size() - 1;
            const auto& starts = line_starts[v.piece_starts_line - 1];
            const std::size_t start = *(std::upper_bound(starts.begin(), starts.end(), target) - 1);
            header_line = target - start + 1;
        }
        std::string text = head + std::string(header_line, 'c') + rest + records;
        text += "1\n";
        if (!v.final_line_end) text += "0";
        if (v.cut_at > 0) text.resize(v.cut_at);
        CONVERTER by_text, by_lines;
        fill_counting_model(by_text, n);
        fill_counting_model(by_lines, n);
        const ReadOutcome read_as_text = read_outcome(by_text, text, true);
        expect_same_outcome(read_as_text, read_outcome(by_lines, text, false));
        const bool good = v.record < 0 || v.record == 20000;
        EXPECT_EQ(read_as_text.failure.empty(), good && v.cut_at == 0) << read_as_text.failure;
    }
}
