// The condition include files: temperatures, boundary conditions, concentrated and
// distributed loads, amplitudes, initial conditions and equations. Some writers settle
// the deck's shorthand in the model's rows as they go (an empty node field means all
// nodes, a surface load and a centrifugal load take the solver's names).
#include <string>

#include "functions/errors.h"
#include "functions/numtext.h"
#include "functions/textops.h"
#include "writer/writer.h"

namespace {

constexpr const char* kAllNodes = "ALL";
constexpr const char* kSurfaceLoadKeyword = "!DSLOAD";
constexpr const char* kLoadKeyword = "!DLOAD";
constexpr const char* kSurfaceLoadType = "S";
constexpr const char* kDeckCentrifugal = "CENTRIF";
constexpr const char* kSolverCentrifugal = "CENT";
constexpr const char* kBlockLineSeparator = "\n ";
// In a deck of several steps a boundary value is the displacement from the undeformed
// model, reached from where the step starts: without this parameter the solver reads
// it as an increment and applies it again in every step that names its group.
constexpr const char* kTotalValues = ",TOTAL";

// Puts commas between the fields only and leaves the line's end to the caller.
void add_fields(ModelFileOut& out, const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != 0) out.add(',');
        out.add(row[i]);
    }
}

// The fields of a row after its first, each behind a ",": the part of a line that the
// rows of a RowAtEach share.
std::string fields_after_first(const Row& row) {
    std::string text;
    for (std::size_t i = 1; i < row.size(); ++i) {
        text += ',';
        text += row[i];
    }
    return text;
}

// The lines of the rows that stand for one line at each of their numbers, each line
// begun with lead: the number, then the rest of the line from rest(row).
template <typename Rest>
void add_rows_at_each(ModelFileOut& out, const std::vector<RowAtEach>& rows, const char* lead,
                      Rest rest) {
    for (const RowAtEach& row : rows) {
        const std::string tail = rest(row.fields);
        for (const std::int64_t number : row.numbers) {
            out.add(lead);
            out.add_int(number);
            out.add(tail);
            out.end_line();
        }
    }
}

// A row's first field: a Failure naming the block and the row when it has none.
std::string& first_field(Row& row, const std::string& header, std::size_t row_index) {
    // Calling front() on an empty row would be undefined. The result refers into the row, so a
    // caller that assigns to it changes the model.
    if (row.empty()) {
        throw Failure("row " + std::to_string(row_index + 1) + " of the block \"" + header +
                      "\" has no fields");
    }
    return row.front();
}

}  // namespace

void WRITER::write_temp_file() {
    ModelFileOut out(model_file::kTemp);
    for (CondBlock& block : temperature) {
        // The blank stands before the block's first row only.
        out.add(block.header);
        out.add(kBlockLineSeparator);
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            Row& row = block.rows[r];
            std::string& node = first_field(row, block.header, r);
            if (node.empty()) node = kAllNodes;
            // The node and its temperature; fields between them are not written.
            out.add(node);
            out.add(',');
            out.add(row.back());
            out.end_line();
        }
        add_rows_at_each(out, block.rows_at_each, "", [](const Row& row) {
            return row.empty() ? std::string() : "," + row.back();
        });
    }
    out.close();
}

void WRITER::write_bc_file() {
    ModelFileOut out(model_file::kBc);
    const bool total_values = steps.size() > 1;
    for (const CondBlock& block : boundary) {
        out.add(block.header);
        if (total_values) out.add(kTotalValues);
        out.end_line();
        for (const Row& row : block.rows) {
            out.add(' ');
            add_fields(out, row);
            out.end_line();
        }
        add_rows_at_each(out, block.rows_at_each, " ", fields_after_first);
    }
    out.close();
}

void WRITER::write_cload_file() {
    ModelFileOut out(model_file::kCload);
    for (CondBlock& block : cload) {
        out.add(block.header);
        out.end_line();
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            Row& row = block.rows[r];
            std::string& node = first_field(row, block.header, r);
            if (node.empty()) node = kAllNodes;
            out.add(' ');
            add_fields(out, row);
            out.end_line();
        }
        add_rows_at_each(out, block.rows_at_each, " ", fields_after_first);
    }
    out.close();
}

void WRITER::write_dload_file() {
    ModelFileOut out(model_file::kDload);
    for (CondBlock& block : dload) {
        const bool surface_load = contains(block.header, kSurfaceLoadKeyword);
        if (surface_load)
            block.header = replace_all(block.header, kSurfaceLoadKeyword, kLoadKeyword);
        out.add(block.header);
        out.end_line();
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
            Row& row = block.rows[r];
            std::string& target = first_field(row, block.header, r);
            if (surface_load) {
                if (row.size() < 2) {
                    throw Failure("row " + std::to_string(r + 1) + " of the surface load \"" +
                                  block.header + "\" has no load type field");
                }
                row[1] = kSurfaceLoadType;
            }
            if (target.empty()) target = kAllNodes;
            if (row.size() >= 2 && row[1] == kDeckCentrifugal) row[1] = kSolverCentrifugal;
            out.add(' ');
            add_fields(out, row);
            out.end_line();
        }
        add_rows_at_each(out, block.rows_at_each, " ", [&](const Row& fields) {
            Row row = fields;
            if (surface_load && row.size() >= 2) row[1] = kSurfaceLoadType;
            if (row.size() >= 2 && row[1] == kDeckCentrifugal) row[1] = kSolverCentrifugal;
            return fields_after_first(row);
        });
    }
    out.close();
}

void WRITER::write_amp_file() {
    ModelFileOut out(model_file::kAmp);
    // The dictionary gives each header the index of its table in amp, and its order is the order
    // of the file.
    for (const auto& [header, index] : amp_dict) {
        out.add(header);
        out.end_line();
        // Guards the lookup below; a failure here leaves the function before out.close().
        if (index >= amp.size()) {
            throw Failure("the amplitude \"" + header + "\" has no table of values");
        }
        const std::vector<double>& table = amp[index];
        // The table is flat, time then value, so each step takes two numbers: 0, 1, 2, 5 gives the
        // pairs 1,0 and 5,2.
        for (std::size_t i = 0; i < table.size(); i += 2) {
            // With three numbers the first pair is written, then i = 2 finds no partner and fails
            // instead of reading past the end.
            if (i + 1 >= table.size()) {
                throw Failure("the amplitude \"" + header + "\" has an odd count of numbers (" +
                              std::to_string(table.size()) + "): the time " +
                              plain_number(table[i]) + " has no value");
            }
            // The solver reads the value first, then the time.
            out.add(' ');
            out.add_number(table[i + 1]);
            out.add(',');
            out.add_number(table[i]);
            out.end_line();
        }
    }
    out.close();
}

void WRITER::write_init_file() {
    ModelFileOut out(model_file::kInit);
    for (const InitialConditionBlock& block : initial_conditions) {
        out.add(block.header);
        out.add(kBlockLineSeparator);
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            // The separator after the header already opened the first line, so only later lines
            // need one: A and B come out as the header, " A" and " B", and end_line closes the
            // last.
            if (i != 0) out.add(kBlockLineSeparator);
            out.add(block.lines[i]);
        }
        out.end_line();
    }
    out.close();
}

void WRITER::write_equation_file() {
    ModelFileOut out(model_file::kEquation);
    // Nothing is added between the texts, so each must carry its own line breaks.
    for (const std::string& text : equation) out.add(text);
    out.close();
}
