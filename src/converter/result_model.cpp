// The model's side of the result conversion: the mesh blocks of the frd file, the
// reader of the solver's ASCII result files, and the writer of one step's result
// blocks.
#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

#include "converter/converter.h"
#include "functions/frd_format.h"
#include "functions/numtext.h"
#include "functions/parallel_text.h"
#include "functions/textio.h"
#include "functions/textops.h"

namespace {

// Markers of the result file's header part.
constexpr std::string_view kDataMark = "*data";
constexpr std::string_view kTimeMark = "TOTALTIME";

// Lines of the frd mesh blocks.
constexpr std::string_view kNodeBlockHead = "    2C";
constexpr std::string_view kElemBlockHead = "    3C";
constexpr std::string_view kRecordLine = " -1";
constexpr std::string_view kNodeListLine = " -2";
constexpr std::string_view kBlockEnd = " -3\n";
constexpr std::string_view kElemLineTail = "    0    1";

// Lines of the frd result blocks.
constexpr std::string_view kNameLine = " -4  ";
constexpr std::string_view kComponentLine = " -5  ";
constexpr std::string_view kValueLine = " -1  ";
constexpr std::string_view kNodalNameTail = "    4    1";
constexpr std::string_view kNodalComponentMid = "          1    2";
constexpr std::string_view kNodalComponentTail = "    0";
constexpr std::string_view kNodalAllLine = " -5  ALL         1    2    0    0    1ALL\n";
constexpr std::string_view kElemNameTail = "    6    1";
constexpr std::string_view kElemComponentMid = "         1    4";

struct TensorComponent {
    std::string_view name;
    int first;
    int second;
};
constexpr std::array<TensorComponent, 6> kTensorComponents = {{
    {"XX", 1, 1},
    {"YY", 2, 2},
    {"ZZ", 3, 3},
    {"XY", 1, 2},
    {"YZ", 2, 3},
    {"ZX", 3, 1},
}};

// frd element type by the number of nodes of the element.
int frd_element_type(std::size_t nodes) {
    switch (nodes) {
        case 8:
            return 1;
        case 6:
            return 2;
        case 4:
            return 3;
        case 10:
            return 6;
        default:
            return 0;
    }
}

// Fields k of a stored 10-node element list come from these positions: the reader
// moved the deck's fifth to seventh nodes, and the frd file wants the deck's order back.
constexpr std::array<std::size_t, 11> kTet10DeckOrder = {0, 1, 2, 3, 4, 7, 5, 6, 8, 9, 10};

constexpr std::size_t kChunkSize = 1 << 20;
// Value lines are formatted in windows of this many rows, one window per thread.
constexpr std::size_t kRowWindow = 1 << 14;
constexpr std::size_t kMaxFormatThreads = 8;

// Writes the text of rows 0 to rows - 1, made by format_row(i, out), in row order, after
// what chunk holds; large tables are formatted on several threads (the text is the same).
template <class RowFormatter>
void write_rows(TextWriter& file, std::string& chunk, std::size_t rows,
                const RowFormatter& format_row) {
    file.write(chunk);
    chunk.clear();
    format_in_order(
        rows, kRowWindow, kMaxFormatThreads,
        [&](std::size_t begin, std::size_t end, std::string& text) {
            for (std::size_t i = begin; i < end; ++i) format_row(i, text);
        },
        [&](const std::string& text) { file.write(text); });
}

// A line for a failure message: quoted, cut short when long.
std::string quoted(std::string_view line) {
    constexpr std::size_t kShown = 80;
    if (line.size() <= kShown) return "\"" + std::string(line) + "\"";
    return "\"" + std::string(line.substr(0, kShown)) + "...\"";
}

// The lines of one result file, consumed from the front; every failure names the
// file and the line.
class ResultLines {
public:
    ResultLines(const std::vector<std::string_view>& lines, std::size_t next,
                const std::string& file)
        : lines_(lines), next_(next), file_(file) {}

    // The next line; what names the line the layout needs there.
    std::string_view take(std::string_view what) {
        if (next_ >= lines_.size()) {
            throw Failure(file_text() + " ends after line " + std::to_string(lines_.size()) +
                          ", where " + std::string(what) + " was expected");
        }
        return lines_[next_++];
    }

    // A failure at the line taken last, or at the given line (counting from 1).
    [[noreturn]] void fail(const std::string& message) const { fail_at(next_, message); }
    [[noreturn]] void fail_at(std::size_t line, const std::string& message) const {
        throw Failure(file_text() + ", line " + std::to_string(line) + ": " + message);
    }
    // The number of the line taken last (counting from 1).
    std::size_t line_number() const { return next_; }
    // Goes on at the given position (counting from 0).
    void skip_to(std::size_t next) { next_ = next; }

    // A line of integer fields, appended to out.
    void take_integers(std::string_view what, std::vector<std::int64_t>& out) {
        std::string_view line = take(what);
        for_each_space_field(line, [&](std::string_view field) {
            auto value = parse_integer(field);
            if (!value) fail(std::string(what) + " must hold integers, found " + quoted(field));
            out.push_back(*value);
        });
    }

    // Two integer fields that count something; negative counts are no counts.
    std::array<std::int64_t, 2> take_two_counts(std::string_view what) {
        std::vector<std::int64_t> fields;
        std::string_view line = take(what);
        std::size_t n = 0;
        for_each_space_field(line, [&](std::string_view field) {
            ++n;
            if (auto value = parse_integer(field)) fields.push_back(*value);
        });
        if (n != 2 || fields.size() != 2) {
            fail(std::string(what) + " must be two integers, found " + quoted(line));
        }
        if (fields[0] < 0 || fields[1] < 0) {
            fail(std::string(what) + " cannot be negative: " + quoted(line));
        }
        return {fields[0], fields[1]};
    }

    std::string file_text() const {
        if (file_.empty()) return "the result file";
        return "the result file \"" + file_ + "\"";
    }

private:
    const std::vector<std::string_view>& lines_;
    std::size_t next_;
    const std::string& file_;
};

// The component counts of one side (floor(kinds / 10) + 1 lines) and their sum.
std::int64_t take_component_counts(ResultLines& in, std::int64_t kinds,
                                   std::vector<std::int64_t>& nums) {
    nums.clear();
    const std::int64_t lines = kinds / 10 + 1;
    std::int64_t sum = 0;
    for (std::int64_t k = 0; k < lines; ++k) {
        std::size_t before = nums.size();
        in.take_integers("a line of component counts", nums);
        for (std::size_t i = before; i < nums.size(); ++i) {
            if (nums[i] < 0)
                in.fail("a component count cannot be negative: " + std::to_string(nums[i]));
            if (__builtin_add_overflow(sum, nums[i], &sum)) in.fail("component counts too large");
        }
    }
    return sum;
}

}  // namespace

namespace {

// For item i counted over all blocks in order: the block that holds it and its place
// in that block.
template <class Blocks>
std::pair<std::size_t, std::size_t> place_of(const Blocks& blocks, std::size_t i) {
    std::size_t b = 0;
    while (b < blocks.size() && i >= blocks[b].size()) {
        i -= blocks[b].size();
        ++b;
    }
    return {b, i};
}

// One element's two lines of the frd element block.
void append_element_lines(std::string& out, std::string_view text,
                          std::vector<std::int64_t>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view field = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto value = parse_integer(field);
        if (!value) {
            throw Failure("element " + quoted(text) + ": the field " + quoted(field) +
                          " is not an integer");
        }
        fields.push_back(*value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    int type = frd_element_type(fields.size() - 1);
    if (type == 0) {
        throw Failure("element " + quoted(text) + " has " + std::to_string(fields.size() - 1) +
                      " nodes; the frd file takes elements of 4, 6, 8 or 10 nodes");
    }
    out += kRecordLine;
    append_int_right(out, fields[0], 10);
    append_int_right(out, type, 5);
    out += kElemLineTail;
    out += '\n';
    out += kNodeListLine;
    for (std::size_t k = 1; k < fields.size(); ++k) {
        std::size_t from = fields.size() == kTet10DeckOrder.size() ? kTet10DeckOrder[k] : k;
        append_int_right(out, fields[from], 10);
    }
    out += '\n';
}

// Mesh lines are formatted in windows of this many nodes or elements.
constexpr std::size_t kMeshWindow = 1 << 12;

}  // namespace

std::vector<std::string> CONVERTER::model_write_pieces() {
    std::size_t node_count = 0;
    for (const auto& block : node_id) node_count += block.size();
    if (node_count != nodes_coord.size()) {
        throw Failure("the model holds " + std::to_string(node_count) + " node numbers but " +
                      std::to_string(nodes_coord.size()) + " coordinate triples");
    }
    std::size_t elem_count = 0;
    for (const auto& block : elems) elem_count += block.size();

    std::vector<std::string> pieces;
    auto keep = [&](std::string& text) { pieces.push_back(std::move(text)); };
    std::string head(kNodeBlockHead);
    append_int_right(head, static_cast<std::int64_t>(node_count), 30);
    head.append(37, ' ');
    head += "1\n";
    keep(head);
    // The node and element lines on several threads, in windows kept in order: the
    // pieces are handed on only when every element could be written.
    format_in_order(
        node_count, kMeshWindow, kMaxFormatThreads,
        [&](std::size_t begin, std::size_t end, std::string& text) {
            auto [b, k] = place_of(node_id, begin);
            for (std::size_t i = begin; i < end; ++i, ++k) {
                while (k >= node_id[b].size()) {
                    ++b;
                    k = 0;
                }
                text += kRecordLine;
                append_int_right(text, node_id[b][k], 10);
                for (double c : nodes_coord[i]) append_e_form(text, c);
                text += '\n';
            }
        },
        keep);

    head = kBlockEnd;
    head += kElemBlockHead;
    append_int_right(head, static_cast<std::int64_t>(elem_count), 30);
    head.append(37, ' ');
    head += "1\n";
    keep(head);
    format_in_order(
        elem_count, kMeshWindow, kMaxFormatThreads,
        [&](std::size_t begin, std::size_t end, std::string& text) {
            std::vector<std::int64_t> fields;
            auto [b, k] = place_of(elems, begin);
            for (std::size_t i = begin; i < end; ++i, ++k) {
                while (k >= elems[b].size()) {
                    ++b;
                    k = 0;
                }
                append_element_lines(text, elems[b][k], fields);
            }
        },
        keep);
    head = kBlockEnd;
    keep(head);
    return pieces;
}

std::string CONVERTER::model_write() {
    std::vector<std::string> pieces = model_write_pieces();
    std::size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (const std::string& piece : pieces) out += piece;
    return out;
}

namespace {

// The records of one side of a result file, read into deck numbers' rows and values.
struct ParsedRecords {
    std::vector<std::int64_t> rows;       // table row of each record
    std::vector<std::int64_t> numbers;    // deck number of each record
    std::vector<std::size_t> id_lines;    // line number of each record's number line
    std::vector<std::size_t> value_ends;  // end of each record's values in values
    std::vector<double> values;
    std::exception_ptr failure;  // the first record that could not be read
};

// Reads records [first, last) of a side whose records each take 1 + value_lines lines.
void parse_records(ResultLines& in, std::int64_t first, std::int64_t last, std::int64_t value_lines,
                   const std::vector<std::int64_t>& order, bool nodal, ParsedRecords& out) {
    const char* what = nodal ? "node" : "element";
    try {
        for (std::int64_t r = first; r < last; ++r) {
            std::string_view id_line = in.take(nodal ? "a node number" : "an element number");
            auto number = parse_integer(id_line);
            if (!number) {
                in.fail(std::string(nodal ? "a " : "an ") + what + " number is needed, found " +
                        quoted(id_line));
            }
            std::int64_t idx = -1;
            if (*number >= 0 && static_cast<std::uint64_t>(*number) < order.size()) {
                idx = order[static_cast<std::size_t>(*number)];
            }
            if (idx < 0) {
                in.fail(std::string(what) + " number " + std::to_string(*number) + " is no " +
                        what + " of the model");
            }
            out.id_lines.push_back(in.line_number());
            for (std::int64_t k = 0; k < value_lines; ++k) {
                std::string_view line = in.take("a line of result values");
                for_each_space_field(line, [&](std::string_view field) {
                    // Most fields are plain numbers; signs, far exponents and bad fields
                    // go through the strict reader.
                    double value = 0.0;
                    auto res = std::from_chars(field.data(), field.data() + field.size(), value);
                    if (res.ec != std::errc() || res.ptr != field.data() + field.size()) {
                        auto strict = parse_number(field);
                        if (!strict) {
                            in.fail("a result value must be a number, found " + quoted(field));
                        }
                        value = *strict;
                    }
                    out.values.push_back(value);
                });
            }
            out.rows.push_back(idx);
            out.numbers.push_back(*number);
            out.value_ends.push_back(out.values.size());
        }
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Records of a side at least this many are read on several threads.
constexpr std::int64_t kParallelRecords = 1 << 15;

}  // namespace

void CONVERTER::read_resfile(const std::vector<std::string_view>& texts) {
    nflags.clear();
    eflags.clear();

    // Header: the analysis time is the last number line after the TOTALTIME line.
    std::size_t data_line = texts.size();
    bool after_time = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string_view line = texts[i];
        if (contains(line, kDataMark)) {
            data_line = i;
            break;
        }
        if (contains(line, kTimeMark)) {
            after_time = true;
            continue;
        }
        if (after_time) {
            auto value = parse_number(line);
            if (!value) {
                ResultLines(texts, i + 1, resfile_name)
                    .fail("the analysis time after the TOTALTIME line must be a number, found " +
                          quoted(line));
            }
            ttime = *value;
        }
    }
    ResultLines in(texts, data_line + 1, resfile_name);
    if (data_line == texts.size()) {
        throw Failure(in.file_text() + " has no line containing \"*data\"");
    }

    auto [nn, ne] = in.take_two_counts("the counts of node and element records");
    auto [nres, eres] = in.take_two_counts("the counts of nodal and element result kinds");

    std::vector<std::int64_t> nums;
    std::vector<std::string> names;
    std::vector<double> data;
    for (int mode = 0; mode < 2; ++mode) {
        const bool nodal = mode == 0;
        const std::int64_t kinds = nodal ? nres : eres;
        const std::int64_t records = nodal ? nn : ne;
        const auto& order = nodal ? node_order : elem_order;
        const char* what = nodal ? "node" : "element";

        std::int64_t sum = take_component_counts(in, kinds, nums);
        names.clear();
        for (std::int64_t k = 0; k < kinds; ++k) {
            names.emplace_back(in.take("a result label"));
        }
        try {
            get_result_dict(nums, names, mode);
        } catch (const Failure& e) {
            in.fail(e.what());
        }
        extract_result(mode);
        allocate_resarray(nodal ? nnode : nelem, mode);

        const std::int64_t value_lines = sum / 5 + 1;
        // Every record takes the same number of lines, so ranges of records can be read
        // apart, on several threads for a large file, and are applied in file order.
        const std::int64_t span = 1 + value_lines;
        const std::size_t start = in.line_number();
        std::size_t parts = 1;
        // Only a file that holds all the records' lines is split (a shorter one fails at
        // its end, as read from the start).
        const std::size_t available = start < texts.size() ? texts.size() - start : 0;
        if (records >= kParallelRecords &&
            static_cast<std::uint64_t>(records) <= available / static_cast<std::uint64_t>(span)) {
            parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
        }
        std::vector<ParsedRecords> parsed(parts);
        {
            std::vector<std::jthread> threads;
            for (std::size_t p = 0; p < parts; ++p) {
                const std::int64_t first =
                    records * static_cast<std::int64_t>(p) / static_cast<std::int64_t>(parts);
                const std::int64_t last =
                    records * static_cast<std::int64_t>(p + 1) / static_cast<std::int64_t>(parts);
                auto read = [&, p, first, last] {
                    ResultLines part(texts, start + static_cast<std::size_t>(first * span),
                                     resfile_name);
                    parse_records(part, first, last, value_lines, order, nodal, parsed[p]);
                };
                if (p + 1 == parts) {
                    read();
                } else {
                    threads.emplace_back(read);
                }
            }
        }
        for (ParsedRecords& part : parsed) {
            std::size_t begin = 0;
            for (std::size_t r = 0; r < part.rows.size(); ++r) {
                data.assign(part.values.begin() + static_cast<std::ptrdiff_t>(begin),
                            part.values.begin() + static_cast<std::ptrdiff_t>(part.value_ends[r]));
                begin = part.value_ends[r];
                try {
                    get_data(data, mode, part.rows[r]);
                } catch (const Failure& e) {
                    in.fail_at(part.id_lines[r], std::string(what) + " " +
                                                     std::to_string(part.numbers[r]) + ": " +
                                                     e.what());
                }
            }
            if (part.failure) std::rethrow_exception(part.failure);
            std::vector<double>().swap(part.values);
        }
        in.skip_to(start + static_cast<std::size_t>(records * span));
    }
}

void CONVERTER::write_frd(const std::string& path, std::int64_t step) {
    TextWriter file(path, true);
    std::string chunk;
    chunk.reserve(kChunkSize + 512);

    for (int mode = 0; mode < 2; ++mode) {
        const bool nodal = mode == 0;
        const auto& flags = nodal ? nflags : eflags;
        const ResultTable& table = nodal ? node_res : elem_res;
        const auto& ids = nodal ? gl_node_id : gl_elem_id;
        const std::size_t width = nodal ? 3 : 6;

        chunk += frd_head(step, nodal ? nnode : nelem);
        if (!flags.empty() && table.rows > ids.size()) {
            throw Failure("the " + std::string(nodal ? "nodal" : "element") + " result table has " +
                          std::to_string(table.rows) + " rows but the model only " +
                          std::to_string(ids.size()) + (nodal ? " nodes" : " elements"));
        }
        for (std::size_t j = 0; j < flags.size(); ++j) {
            const std::string& name = res_dict.at(flags[j]);
            if ((j + 1) * width > table.cols) {
                throw Failure("the step's " + std::string(nodal ? "nodal" : "element") +
                              " result table has no columns for " + flags[j] +
                              " (the first result file of the step did not list it)");
            }
            chunk += kNameLine;
            append_text_left(chunk, name, 8);
            chunk += nodal ? kNodalNameTail : kElemNameTail;
            chunk += '\n';
            const char letter = nodal || name.front() != 'T' ? name.front() : 'E';
            if (nodal) {
                for (int c = 1; c <= 3; ++c) {
                    chunk += kComponentLine;
                    chunk += letter;
                    chunk += static_cast<char>('0' + c);
                    chunk += kNodalComponentMid;
                    append_int_right(chunk, c, 5);
                    chunk += kNodalComponentTail;
                    chunk += '\n';
                }
                chunk += kNodalAllLine;
            } else {
                for (const auto& comp : kTensorComponents) {
                    chunk += kComponentLine;
                    chunk += letter;
                    chunk += comp.name;
                    chunk += kElemComponentMid;
                    append_int_right(chunk, comp.first, 5);
                    append_int_right(chunk, comp.second, 5);
                    chunk += '\n';
                }
            }
            write_rows(file, chunk, table.rows, [&](std::size_t i, std::string& out) {
                const double* row = table.row(i) + j * width;
                out += kValueLine;
                append_int_right(out, ids[i], 8);
                for (std::size_t c = 0; c < width; ++c) append_e_form(out, row[c]);
                out += '\n';
            });
            chunk += kBlockEnd;
        }
    }
    file.write(chunk);
    file.close();
}
