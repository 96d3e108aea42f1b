// The model's side of the result conversion: the mesh blocks of the frd file, the
// reader of the solver's ASCII result files, and the writer of one step's result
// blocks.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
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

// The longest node line and value line: an integer takes at most 20 characters.
constexpr std::size_t kNodeLineMax = kRecordLine.size() + 20 + 3 * kEFormMax + 1;
constexpr std::size_t kValueLineMax = kValueLine.size() + 20 + 6 * kEFormMax + 1;

// The text at p; the end of what was written.
char* put_text(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

constexpr std::size_t kChunkSize = 1 << 20;
// Value lines are formatted in windows of this many rows, one window per thread.
constexpr std::size_t kRowWindow = 1 << 12;
constexpr std::size_t kMaxFormatThreads = 16;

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

// The lines of one result file, consumed from the front: taken from a table of lines, or
// cut from the file's text one by one as they are taken (the text is not cut into a
// table first). Every failure names the file and the line.
class ResultLines {
public:
    ResultLines(const std::vector<std::string_view>& lines, std::size_t next,
                const std::string& file)
        : lines_(&lines), total_(lines.size()), next_(next), file_(file) {}
    // The lines of text from byte pos on, where line next (counting from 0) begins; the
    // text holds total lines, the part after its last line end counted as one.
    ResultLines(std::string_view text, std::size_t pos, std::size_t next, std::size_t total,
                const std::string& file)
        : text_(text), pos_(pos), total_(total), next_(next), file_(file) {}

    // The next line; what names the line the layout needs there.
    std::string_view take(std::string_view what) {
        if (next_ >= total_) {
            throw Failure(file_text() + " ends after line " + std::to_string(total_) + ", where " +
                          std::string(what) + " was expected");
        }
        ++next_;
        return lines_ ? (*lines_)[next_ - 1] : cut_line();
    }
    bool at_end() const { return next_ >= total_; }
    // Passes over lines that the text is known to hold.
    void skip_lines(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            if (lines_) {
                ++next_;
            } else {
                (void)take("a line");
            }
        }
    }

    // A failure at the line taken last, or at the given line (counting from 1).
    [[noreturn]] void fail(const std::string& message) const { fail_at(next_, message); }
    [[noreturn]] void fail_at(std::size_t line, const std::string& message) const {
        throw Failure(file_text() + ", line " + std::to_string(line) + ": " + message);
    }
    // The number of the line taken last (counting from 1).
    std::size_t line_number() const { return next_; }
    // The byte where the next line begins (lines cut from a text).
    std::size_t position() const { return pos_; }
    // Goes on at the given line (counting from 0) which, in a text, begins at byte pos.
    void skip_to(std::size_t next, std::size_t pos) {
        next_ = next;
        pos_ = pos;
    }
    // The table of lines, or nothing when the lines are cut from a text.
    const std::vector<std::string_view>* table() const { return lines_; }
    std::string_view text() const { return text_; }
    std::size_t total() const { return total_; }
    const std::string& file() const { return file_; }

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
    std::string_view cut_line() {
        const std::size_t left = text_.size() - pos_;
        if (left == 0) return {};
        const char* begin = text_.data() + pos_;
        const void* end = std::memchr(begin, '\n', left);
        const std::size_t length =
            end ? static_cast<std::size_t>(static_cast<const char*>(end) - begin) : left;
        pos_ += end ? length + 1 : length;
        return {begin, length};
    }

    const std::vector<std::string_view>* lines_ = nullptr;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t total_;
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

void CONVERTER::model_write_to(const std::function<void(std::string&)>& emit) {
    std::size_t node_count = 0;
    for (const auto& block : node_id) node_count += block.size();
    if (node_count != nodes_coord.size()) {
        throw Failure("the model holds " + std::to_string(node_count) + " node numbers but " +
                      std::to_string(nodes_coord.size()) + " coordinate triples");
    }
    std::size_t elem_count = 0;
    for (const auto& block : elems) elem_count += block.size();

    std::string head(kNodeBlockHead);
    append_int_right(head, static_cast<std::int64_t>(node_count), 30);
    head.append(37, ' ');
    head += "1\n";
    emit(head);
    // The node and element lines on several threads, in windows handed on in order.
    format_in_order(
        node_count, kMeshWindow, kMaxFormatThreads,
        [&](std::size_t begin, std::size_t end, std::string& text) {
            auto [b, k] = place_of(node_id, begin);
            for (std::size_t i = begin; i < end; ++i, ++k) {
                while (k >= node_id[b].size()) {
                    ++b;
                    k = 0;
                }
                char line[kNodeLineMax];
                char* p = put_text(line, kRecordLine);
                p = put_int_right(p, node_id[b][k], 10);
                for (double c : nodes_coord[i]) p = put_e_form(p, c);
                *p++ = '\n';
                text.append(line, static_cast<std::size_t>(p - line));
            }
        },
        emit);

    head = kBlockEnd;
    head += kElemBlockHead;
    append_int_right(head, static_cast<std::int64_t>(elem_count), 30);
    head.append(37, ' ');
    head += "1\n";
    emit(head);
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
        emit);
    head = kBlockEnd;
    emit(head);
}

std::vector<std::string> CONVERTER::model_write_pieces() {
    std::vector<std::string> pieces;
    model_write_to([&](std::string& text) { pieces.push_back(std::move(text)); });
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

// The records of one window of a side, read into deck numbers' rows and values; the
// buffers are used again for the windows after it.
struct ParsedRecords {
    std::vector<std::int64_t> rows;       // table row of each record
    std::vector<std::int64_t> numbers;    // deck number of each record
    std::vector<std::size_t> id_lines;    // line number of each record's number line
    std::vector<std::size_t> value_ends;  // end of each record's values in values
    std::vector<double> values;
    std::exception_ptr failure;  // the first record that could not be read
    std::size_t end_pos = 0;     // where the line after the window's last record begins

    void clear() {
        rows.clear();
        numbers.clear();
        id_lines.clear();
        value_ends.clear();
        values.clear();
        failure = nullptr;
        end_pos = 0;
    }
};

// Reads records [first, last) of a side whose records each take 1 + value_lines lines.
void parse_records(ResultLines& in, std::int64_t first, std::int64_t last, std::int64_t value_lines,
                   const std::vector<OrderPosition>& order, bool nodal, ParsedRecords& out) {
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
                const char* p = line.data();
                const char* const end = p + line.size();
                while (true) {
                    while (p < end && is_space_char(*p)) ++p;
                    if (p == end) break;
                    // Most fields are plain numbers, read where they begin: a number
                    // that ends at white space or at the line's end is the whole field.
                    double value = 0.0;
                    auto res = std::from_chars(p, end, value);
                    if (res.ec == std::errc() && (res.ptr == end || is_space_char(*res.ptr))) {
                        p = res.ptr;
                        out.values.push_back(value);
                        continue;
                    }
                    // Signs, far exponents and bad fields go through the strict reader.
                    const char* field_end = p;
                    while (field_end < end && !is_space_char(*field_end)) ++field_end;
                    const std::string_view field(p, static_cast<std::size_t>(field_end - p));
                    p = field_end;
                    auto strict = parse_number(field);
                    if (!strict) in.fail("a result value must be a number, found " + quoted(field));
                    out.values.push_back(*strict);
                }
            }
            out.rows.push_back(idx);
            out.numbers.push_back(*number);
            out.value_ends.push_back(out.values.size());
        }
        out.end_pos = in.position();
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Records of a side at least this many are read on several threads.
constexpr std::int64_t kParallelRecords = 1 << 15;
// A table of lines is read in windows of this many records.
constexpr std::int64_t kRecordWindow = 1 << 12;
// A text is read in windows of the records whose number lines begin in one piece of
// this many bytes.
constexpr std::size_t kTextPiece = std::size_t{1} << 20;
constexpr std::size_t kMaxReadThreads = 16;

// The number of line ends in text, eight bytes at a time.
std::size_t line_ends_in(std::string_view text) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kNewlines = 0x0A0A0A0A0A0A0A0AULL;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t x = word ^ kNewlines;  // a zero byte where a line end was
        // The high bit of each byte that is zero, and of no other byte.
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        count += static_cast<std::size_t>(std::popcount(zero));
    }
    for (; p < end; ++p) count += *p == '\n' ? 1 : 0;
    return count;
}

// Where the lines of a text lie: the number of line ends before each piece of
// kTextPiece bytes, counted on several threads for a large text.
struct LineIndex {
    std::vector<std::size_t> ends_before;  // for pieces 0 to n, n the number of pieces
    std::size_t lines = 0;                 // the text's lines, as a table of lines holds them

    explicit LineIndex(std::string_view text) {
        const std::size_t pieces = (text.size() + kTextPiece - 1) / kTextPiece;
        ends_before.assign(pieces + 1, 0);
        auto count = [&](std::size_t p) {
            ends_before[p + 1] = line_ends_in(text.substr(p * kTextPiece, kTextPiece));
        };
        if (pieces < 4) {
            for (std::size_t p = 0; p < pieces; ++p) count(p);
        } else {
            std::atomic<std::size_t> next{0};
            auto work = [&] {
                for (std::size_t p; (p = next.fetch_add(1)) < pieces;) count(p);
            };
            const std::size_t threads = std::min(
                pieces, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
            std::vector<std::jthread> workers;
            for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
            work();
        }
        for (std::size_t p = 0; p < pieces; ++p) ends_before[p + 1] += ends_before[p];
        lines = ends_before[pieces] + 1;
    }
    std::size_t pieces() const { return ends_before.size() - 1; }
};

// A window of records [first, last): its first number line is found from byte pos
// (moved on to the first line that begins there or after it when align is set), where
// line line begins, after skip lines.
struct RecordWindow {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::size_t pos = 0;
    std::size_t line = 0;
    std::size_t skip = 0;
    bool align = false;
};

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

// The windows of a side's records that begin at the line where in stands, each record
// taking span lines; index locates the lines of a text.
std::vector<RecordWindow> record_windows(const ResultLines& in, const LineIndex* index,
                                         std::int64_t records, std::int64_t span, bool parallel) {
    const std::size_t start = in.line_number();
    std::vector<RecordWindow> windows;
    if (!parallel || records == 0) {
        windows.push_back({0, records, in.position(), start, 0, false});
        return windows;
    }
    if (in.table() || !index) {
        for (std::int64_t first = 0; first < records; first += kRecordWindow) {
            const std::int64_t last = std::min(records, first + kRecordWindow);
            windows.push_back(
                {first, last, 0, start + static_cast<std::size_t>(first * span), 0, false});
        }
        return windows;
    }
    // Piece p holds the records whose number lines begin in it: those from the first
    // record that begins at the first line beginning in the piece or after it.
    const std::string_view text = in.text();
    const std::size_t first_piece = in.position() / kTextPiece;
    auto first_record_of = [&](std::size_t p) -> std::int64_t {
        if (p <= first_piece) return 0;
        if (p >= index->pieces()) return records;
        const std::size_t at = p * kTextPiece;
        const std::size_t line = index->ends_before[p] + (text[at - 1] == '\n' ? 0 : 1);
        return std::min(records, ceil_div(static_cast<std::int64_t>(line - start), span));
    };
    std::int64_t first = 0;
    for (std::size_t p = first_piece; first < records; ++p) {
        const std::int64_t last = first_record_of(p + 1);
        if (last > first) {
            RecordWindow w{first, last, in.position(), start, 0, false};
            if (p > first_piece) {
                w.align = true;
                w.pos = p * kTextPiece;
                w.line = index->ends_before[p] + (text[w.pos - 1] == '\n' ? 0 : 1);
                w.skip = start + static_cast<std::size_t>(first * span) - w.line;
            }
            windows.push_back(w);
        }
        first = last;
    }
    return windows;
}

// The lines of a window's records, from its first number line on.
ResultLines window_lines(const ResultLines& in, const RecordWindow& w) {
    if (in.table()) return ResultLines(*in.table(), w.line, in.file());
    std::size_t pos = w.pos;
    // The first line that begins at pos or after it (the piece's lines tell that one
    // exists).
    const std::string_view text = in.text();
    if (w.align && pos > 0 && text[pos - 1] != '\n') pos = text.find('\n', pos) + 1;
    ResultLines lines(in.text(), pos, w.line, in.total(), in.file());
    lines.skip_lines(w.skip);
    return lines;
}

// Copies one record's values of the selected kinds into its table row; what get_data
// would refuse goes to get_data, which names the fault.
class RowFiller {
public:
    RowFiller(res2frd& results, int mode)
        : results_(results),
          mode_(mode),
          table_(mode == 0 ? results.node_res : results.elem_res),
          width_(mode == 0 ? 3 : 6) {
        const auto& flags = mode == 0 ? results.nflags : results.eflags;
        const auto& dict = mode == 0 ? results.nres_dict : results.eres_dict;
        fits_ = flags.size() * width_ <= table_.cols;
        for (const std::string& flag : flags) {
            const std::int64_t start = dict.at(flag);
            if (start < 0) fits_ = false;
            starts_.push_back(static_cast<std::size_t>(std::max<std::int64_t>(start, 0)));
            needed_ = std::max(needed_, starts_.back() + width_);
        }
    }

    void fill(const double* values, std::size_t count, std::int64_t idx) {
        if (!fits_ || idx < 0 || static_cast<std::size_t>(idx) >= table_.rows || count < needed_) {
            results_.get_data(std::vector<double>(values, values + count), mode_, idx);
            return;
        }
        double* row = table_.row(static_cast<std::size_t>(idx));
        for (std::size_t j = 0; j < starts_.size(); ++j) {
            std::memcpy(row + j * width_, values + starts_[j], width_ * sizeof(double));
        }
    }

private:
    res2frd& results_;
    int mode_;
    ResultTable& table_;
    std::size_t width_;
    bool fits_ = true;
    std::vector<std::size_t> starts_;
    std::size_t needed_ = 0;
};

// Reads a result file from its first line on into the result state r of the model;
// index locates the lines when they are cut from a text.
void read_result_lines(res2frd& r, const CONVERTER& model, ResultLines in, const LineIndex* index) {
    r.nflags.clear();
    r.eflags.clear();

    // Header: the analysis time is the last number line after the TOTALTIME line.
    bool has_data = false;
    bool after_time = false;
    while (!in.at_end()) {
        std::string_view line = in.take("a line");
        if (contains(line, kDataMark)) {
            has_data = true;
            break;
        }
        if (contains(line, kTimeMark)) {
            after_time = true;
            continue;
        }
        if (after_time) {
            auto value = parse_number(line);
            if (!value) {
                in.fail("the analysis time after the TOTALTIME line must be a number, found " +
                        quoted(line));
            }
            r.ttime = *value;
        }
    }
    if (!has_data) throw Failure(in.file_text() + " has no line containing \"*data\"");

    auto [nn, ne] = in.take_two_counts("the counts of node and element records");
    auto [nres, eres] = in.take_two_counts("the counts of nodal and element result kinds");

    std::vector<std::int64_t> nums;
    std::vector<std::string> names;
    for (int mode = 0; mode < 2; ++mode) {
        const bool nodal = mode == 0;
        const std::int64_t kinds = nodal ? nres : eres;
        const std::int64_t records = nodal ? nn : ne;
        const auto& order = nodal ? model.node_order : model.elem_order;
        const char* what = nodal ? "node" : "element";

        std::int64_t sum = take_component_counts(in, kinds, nums);
        names.clear();
        for (std::int64_t k = 0; k < kinds; ++k) {
            names.emplace_back(in.take("a result label"));
        }
        try {
            r.get_result_dict(nums, names, mode);
        } catch (const Failure& e) {
            in.fail(e.what());
        }
        r.extract_result(mode);
        r.allocate_resarray(nodal ? model.nnode : model.nelem, mode);

        const std::int64_t value_lines = sum / 5 + 1;
        // Every record takes the same number of lines, so windows of records can be
        // read apart, on several threads for a large file, and are applied in file
        // order. Only a file that holds all the records' lines is split (a shorter one
        // fails at its end, as read from the start).
        const std::int64_t span = 1 + value_lines;
        const std::size_t start = in.line_number();
        const std::size_t available = start < in.total() ? in.total() - start : 0;
        const bool parallel =
            records >= kParallelRecords &&
            static_cast<std::uint64_t>(records) <= available / static_cast<std::uint64_t>(span);
        const std::vector<RecordWindow> windows =
            record_windows(in, index, records, span, parallel);
        RowFiller filler(r, mode);
        std::size_t end_pos = in.position();
        process_in_order<ParsedRecords>(
            windows.size(), kMaxReadThreads,
            [&](std::size_t w, ParsedRecords& part) {
                part.clear();
                ResultLines lines = window_lines(in, windows[w]);
                parse_records(lines, windows[w].first, windows[w].last, value_lines, order, nodal,
                              part);
            },
            [&](std::size_t, ParsedRecords& part) {
                std::size_t begin = 0;
                for (std::size_t r = 0; r < part.rows.size(); ++r) {
                    try {
                        filler.fill(part.values.data() + begin, part.value_ends[r] - begin,
                                    part.rows[r]);
                    } catch (const Failure& e) {
                        in.fail_at(part.id_lines[r], std::string(what) + " " +
                                                         std::to_string(part.numbers[r]) + ": " +
                                                         e.what());
                    }
                    begin = part.value_ends[r];
                }
                if (part.failure) std::rethrow_exception(part.failure);
                end_pos = part.end_pos;
            });
        in.skip_to(start + static_cast<std::size_t>(records * span), end_pos);
    }
}

}  // namespace

void CONVERTER::read_resfile(const std::vector<std::string_view>& texts) {
    read_result_lines(*this, *this, ResultLines(texts, 0, resfile_name), nullptr);
}

void CONVERTER::read_resfile_text(std::string_view text) {
    read_resfile_text(text, *this);
}

void CONVERTER::read_resfile_text(std::string_view text, res2frd& results) const {
    const LineIndex index(text);
    read_result_lines(results, *this, ResultLines(text, 0, 0, index.lines, results.resfile_name),
                      &index);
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
                char line[kValueLineMax];
                char* p = put_text(line, kValueLine);
                p = put_int_right(p, ids[i], 8);
                for (std::size_t c = 0; c < width; ++c) p = put_e_form(p, row[c]);
                *p++ = '\n';
                out.append(line, static_cast<std::size_t>(p - line));
            });
            chunk += kBlockEnd;
        }
    }
    file.write(chunk);
    file.close();
}
