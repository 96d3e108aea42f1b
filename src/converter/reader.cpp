// The deck reader's line loop and keyword handler.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "converter/converter.h"
#include "converter/pattern.h"
#include "functions/numtext.h"
#include "functions/textops.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// Deck element type -> node count of its elements.
std::size_t nodes_of_type(const std::string& type) {
    if (type == "C3D4") return 4;
    if (type == "C3D10") return 10;
    if (type == "C3D8") return 8;
    if (type == "C3D6") return 6;
    return 0;
}

// Removes every blank, comma and line feed from the end of the line.
std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == ',' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

// The INPUT= value of an *INCLUDE line as the deck writes it: case and inner blanks
// kept, surrounding blanks trimmed.
std::string include_path_as_written(std::string_view raw) {
    std::string_view line = strip_line_end(raw);
    // Fold ASCII letters only, so that positions stay those of the line.
    std::string folded(line);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::size_t pos = 0;
    while ((pos = folded.find("INPUT", pos)) != std::string::npos) {
        std::size_t eq = pos + 5;
        while (eq < folded.size() && folded[eq] == ' ') ++eq;
        if (eq < folded.size() && folded[eq] == '=') {
            std::size_t start = eq + 1;
            std::size_t stop = line.find(',', start);
            if (stop == std::string_view::npos) stop = line.size();
            std::string_view value = line.substr(start, stop - start);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
        pos = eq;
    }
    return "";
}

// Whether the line holds a lower-case ASCII letter or a non-ASCII character (so it
// needs the upper-case mapping), and whether it holds an "I" or "i" at all (so it may
// hold "INTERNAL").
struct LineTraits {
    bool needs_upper = false;
    bool has_i = false;
};
LineTraits line_traits(std::string_view line) {
    LineTraits t;
    // Eight bytes at a time while they are ASCII (almost every deck line).
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        if (w & kHigh) {
            t.needs_upper = true;
            break;
        }
        // A byte from 'a' (0x61) to 'z' (0x7a): adding 0x1f sets its high bit, adding 0x05
        // does not; no byte carries into the next, all being below 0x80.
        if ((w + 0x1f * kOnes) & ~(w + 0x05 * kOnes) & kHigh) t.needs_upper = true;
        // "I" and "i" both become 0x69 with the 0x20 bit set; then a zero byte is sought.
        const std::uint64_t v = (w | 0x20 * kOnes) ^ (0x69 * kOnes);
        if ((v - kOnes) & ~v & kHigh) t.has_i = true;
    }
    for (char c : line.substr(i)) {
        const auto u = static_cast<unsigned char>(c);
        t.needs_upper |= (u >= 'a' && u <= 'z') || u >= 0x80;
        t.has_i |= (u == 'I' || u == 'i');
    }
    return t;
}

// Keywords that request output of the solver; they are not model blocks.
bool is_output_request(const std::string& header) {
    for (const char* k : {"!NODEPRINT", "!NODEOUTPUT", "!NODEFILE", "!ELEMENTOUTPUT"}) {
        if (contains(header, k)) return true;
    }
    return false;
}

std::string step_number_text(std::size_t n) {
    return std::to_string(n);
}

// The header with every ",INSTANCE=..." parameter removed.
std::string remove_instance(std::string header) {
    while (auto m = find_pattern("(,INSTANCE=[^,]*)", header)) {
        header.erase(m->begin, m->end - m->begin);
    }
    return header;
}

// The header without its OP=NEW parameter: the solver knows no such parameter, and the
// line's rows make a block like those of a line without it.
std::string remove_op_new(std::string header) {
    constexpr std::string_view kOpNew = ",OP=NEW";
    for (std::size_t at = header.find(kOpNew); at != std::string::npos;
         at = header.find(kOpNew, at)) {
        const std::size_t end = at + kOpNew.size();
        if (end == header.size() || header[end] == ',') {
            header.erase(at, kOpNew.size());
        } else {
            at = end;
        }
    }
    return header;
}

}  // namespace

const OrderedMap<std::string, std::string>& etype_dic() {
    static const OrderedMap<std::string, std::string> table = [] {
        OrderedMap<std::string, std::string> t;
        t.set("C3D4", "341");
        t.set("C3D10", "342");
        t.set("C3D8", "361");
        t.set("C3D6", "351");
        return t;
    }();
    return table;
}

std::string get_param(const std::string& pattern, const std::string& header, bool name_only) {
    auto m = find_pattern(pattern, header);
    if (!m) return "";
    if (name_only) return header.substr(m->group_begin, m->group_end - m->group_begin);
    return header.substr(m->begin, m->end - m->begin);
}

void write_error(const std::string& text, TextWriter* log_file) {
    std::cout << text << "\n";
    if (log_file) log_file->write(text + "\n");
}

void DeckLines::append(std::string text, std::string file, int parent) {
    append(MappedText::hold(std::move(text)), std::move(file), parent);
}

void DeckLines::append(MappedText text, std::string file, int parent) {
    sources_.push_back(Source{std::move(text), std::move(file), parent});
}

bool DeckLines::next(std::string_view& line) {
    // A UTF-8 byte-order mark, which editors on Windows put at the start of a file
    // saved as "UTF-8 with BOM", is not part of the file's first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (reading_ < sources_.size()) {
        Source& source = sources_[reading_];
        const std::string_view text = source.text.text();
        if (pos_ == 0 && text.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
        if (pos_ < text.size()) {
            std::string_view rest = text.substr(pos_);
            std::size_t nl = rest.find('\n');
            line = nl == std::string_view::npos ? rest : rest.substr(0, nl + 1);
            pos_ += line.size();
            last_source_ = static_cast<int>(reading_);
            return true;
        }
        // The file is read and its last line handled: its text is no longer needed.
        source.text.release();
        ++reading_;
        pos_ = 0;
        released_ = 0;
    }
    return false;
}

CONVERTER::CONVERTER() : fistr_model(), res2frd() {}

void CONVERTER::input_heading(std::string_view text) {
    heading = replace_all(text, "UNIT SYSTEM", "Unit system");
    flag = "";
}

void CONVERTER::input_include_file(DeckLines& texts) {
    // The *INCLUDE line is the line just read.
    const int source = texts.current_source();
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(include_path), ec);
    for (int s = source; s >= 0; s = texts.source_parent(s)) {
        std::error_code ec2;
        fs::path p = fs::weakly_canonical(fs::absolute(texts.source_file(s)), ec2);
        if (!ec && !ec2 && p == target) {
            throw Failure("the deck \"" + texts.source_file(s) + "\" includes itself through \"" +
                          include_path + "\"; the include is not read again");
        }
    }
    texts.append(MappedText::open(include_path), include_path, source);
}

void CONVERTER::keyword2header(const std::string& text) {
    std::string header =
        replace_all(replace_all(replace_all(text, "*", "!"), " ", ""), "AMPLITUDE=", "AMP=");
    auto has = [&](const char* part) { return contains(header, part); };
    auto param = [&](const char* pattern) { return get_param(pattern, header + ","); };
    const std::size_t n = steps.size();
    auto last_step = [&]() -> StepRecord& {
        if (steps.empty()) {
            throw Failure("the keyword " + text +
                          " stands before the first *STEP; move it into the *STEP block (between "
                          "*STEP and *END STEP) of the step it belongs to");
        }
        return steps.back();
    };
    auto last_material = [&]() -> OrderedMap<std::string, std::vector<Row>>& {
        if (materials.empty()) {
            throw Failure("the keyword " + text + " stands before the first *MATERIAL");
        }
        return materials.back();
    };

    if (has("!HEADING")) {
        flag = "H";
    } else if (has("!INCLUDE")) {
        flag = "I";
        include_path = include_path_as_written(inp_error_log.text);
    } else if (is_output_request(header)) {
        flag = "";
        if (log_file) log_file->write("NOT SUPPORTED KEYWORDS:" + text + "\n");
    } else if (has("!NODE")) {
        if (has("NODEFILE")) {
            flag = "";
            return;
        }
        flag = "N";
        nset_flag = false;
        std::string name = param("NSET=([^,]*)");
        if (!name.empty()) {
            ngrp_dict.set(name, NodeGroupEntry{ngrp.size(), ""});
            node_block_groups.push_back({ngrp.size(), node_id.size()});
            nset_flag = true;
            ngrp.emplace_back();
        }
        node_key.push_back(replace_first(header, "NSET", "NGRP"));
        node_id.emplace_back();
    } else if (has("!ELEMENT")) {
        flag = "E";
        std::string group = param("ELSET=([^,]*)");
        elset_flag = false;
        header = replace_first(header, "ELSET", "EGRP");
        std::string type = get_param("TYPE=(C3D\\d+)", header + ",");
        if (auto m = find_pattern("(TYPE=C3D\\d+)[A-Z]", header)) {
            header = header.substr(0, m->group_end) + header.substr(m->end);
        }
        const std::string* number = type.empty() ? nullptr : etype_dic().find(type);
        if (!number) throw KeyWordError(etype_error(inp_error_log));
        // The type is replaced where TYPE= names it, so that a set name holding the
        // same letters (ELSET=C3D4PART) stays as it is.
        if (auto m = find_pattern("TYPE=(C3D\\d+)", header)) {
            header.replace(m->group_begin, m->group_end - m->group_begin, *number);
        }
        elem_nodes = nodes_of_type(type);
        elem_key.push_back(header);
        if (!group.empty()) {
            egrp_header.emplace_back();
            elset_flag = true;
            egrp_dict.set(group, egrp.size());
            elem_block_groups.push_back({egrp.size(), elem_id.size()});
            egrp.emplace_back();
        }
        elems.emplace_back();
        elem_id.emplace_back();
    } else if (has("!NSET")) {
        flag = "NS";
        header = remove_instance(header);
        std::string name = get_param("NSET=([^,]*)", header + ",");
        header = replace_all(replace_all(header, "NSET=", "NGRP="), "!NSET", "!NGROUP");
        ngrp_dict.set(name, NodeGroupEntry{ngrp.size(), header});
        ngrp.emplace_back();
    } else if (has("!ELSET")) {
        flag = "ES";
        std::string name = param("ELSET=([^,]*)");
        egrp_dict.set(name, egrp.size());
        header = remove_instance(header);
        header = replace_all(replace_all(header, "ELSET=", "EGRP="), "!ELSET", "!EGROUP");
        egrp_header.push_back(header);
        egrp.emplace_back();
    } else if (has("!SURFACE,")) {
        flag = "S";
        std::string name = param("NAME=([^,]*)");
        sgrp_dict.set(name, sgrp.size());
        surfaces.emplace_back();
        sgrp.emplace_back();
    } else if (has("!CONTACTPAIR")) {
        flag = "CP";
        cpairs.push_back(ContactPairBlock{param("INTERACTION=([^,]*)"), {}});
    } else if (has("!MATERIAL")) {
        flag = "M";
        std::string name = param("NAME=([^,]*)");
        mat_dict.set(name, materials.size());
        materials.emplace_back();
    } else if (has("!ELASTIC") || has("!PLASTIC") || has("!DENSITY") || has("!EXPANSION")) {
        flag = "M";
        const char* key = has("!ELASTIC")   ? "!ELASTIC"
                          : has("!PLASTIC") ? "!PLASTIC"
                          : has("!DENSITY") ? "!DENSITY"
                                            : "!EXPANSION";
        last_material().set(key, {});
        mmode = key;
    } else if (has("!SOLIDSECTION")) {
        std::string group = param("ELSET=([^,]*)");
        std::string material = get_param("MATERIAL=[^,]*", header + ",", false);
        sections.push_back("!SECTION,TYPE=SOLID,EGRP=" + group + "," + material);
        flag = "SC";
    } else if (has("!AMPLITUDE")) {
        flag = "A";
        amp_dict.set(header, amp.size());
        amp.emplace_back();
    } else if (has("!BOUNDARY") || has("!TEMPERATURE") || has("!CLOAD") || has("!DLOAD") ||
               has("!DSLOAD")) {
        const bool bc = has("!BOUNDARY"), temp = !bc && has("!TEMPERATURE"),
                   cl = !bc && !temp && has("!CLOAD");
        // A line with OP=NEW first ends what earlier steps left in force of its kind
        // (carry_conditions); its data lines are then read as the step's rows. It names
        // the step's group only when it has rows, which carry_conditions sees.
        const bool op_new = has("OP=NEW");
        StepRecord& step = last_step();
        if (op_new) {
            (bc     ? step.boundary_op_new
             : temp ? step.temperature_op_new
             : cl   ? step.cload_op_new
                    : step.dload_op_new) = true;
            header = remove_op_new(header);
        }
        header += ",GRPID=" + step_number_text(n);
        std::vector<CondBlock>& blocks = bc ? boundary : temp ? temperature : cl ? cload : dload;
        blocks.push_back(CondBlock{header, {}, n});
        blocks.back().op_new = op_new;
        flag = bc ? "B" : temp ? "T" : cl ? "CL" : "DL";
        if (!op_new) {
            (bc ? step.boundary : step.load) = static_cast<std::int64_t>(n);
        }
    } else if (has("!TIE")) {
        flag = "TI";
    } else if (has("!SURFACEINTERACTION")) {
        flag = "";
        temp_ = param("NAME=([^,]*)");
        contact_info.set(*temp_, 0.0);
    } else if (has("!FRICTION")) {
        flag = "FR";
    } else if (has("!TRANSFORM")) {
        flag = "TF";
        std::string type = param("TYPE=([^,]*)");
        if (type.empty()) type = "R";
        transform.push_back(TransformBlock{type, param("NSET=([^,]*)"), {}});
    } else if (has("!STEP")) {
        flag = "ST";
        steps.emplace_back();
        std::string inc = param("INC=([^,]*)");
        if (inc.empty()) {
            steps.back().substeps = 100;
        } else {
            auto value = parse_integer(inc);
            if (!value) throw Failure("INC= of *STEP is not a whole number: \"" + inc + "\"");
            steps.back().substeps = *value;
        }
    } else if (has("!STATIC")) {
        flag = "ST";
        StepRecord& step = last_step();
        step.type = has("DIRECT") ? "FIXED" : "AUTO";
        step.increment = "1, 1.0, 1.0e-5, 1";
    } else if (has("!INITIALCONDITIONS")) {
        flag = "IC";
        header = replace_all(header, "INITIALCONDITIONS", "INITIAL_CONDITION");
        initial_conditions.push_back(InitialConditionBlock{header, {}});
    } else {
        flag = "";
        if (log_file) log_file->write("NOT SUPPORTED KEYWORDS:" + text + "\n");
    }
}

namespace {

// A deck line as the readers see it: trailing blanks, commas and line feed removed,
// upper-cased, every "INTERNAL" replaced by "I". Most deck lines are upper-case ASCII
// already and are used as they stand; the buffers hold the others.
std::string_view normalise_line(std::string_view raw, std::string& upper, std::string& changed) {
    std::string_view text = strip_line_end(raw);
    const LineTraits traits = line_traits(text);
    if (traits.needs_upper) {
        upper_unicode_into(text, upper);
        text = upper;
    }
    if ((traits.has_i || traits.needs_upper) && text.find("INTERNAL") != std::string_view::npos) {
        changed = replace_all(text, "INTERNAL", "I");
        text = changed;
    }
    return text;
}

// The start of the first line that begins at or after position at.
std::size_t line_start_from(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || text[at - 1] == '\n') return std::min(at, text.size());
    const std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// Whether the element on the last line before the line start b that is not blank
// (blank lines are skipped by the reader) continues on the next lines.
bool continues_before(std::string_view text, std::size_t b) {
    while (b > 0) {
        const std::size_t nl = b >= 2 ? text.rfind('\n', b - 2) : std::string_view::npos;
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        const std::string_view line = text.substr(start, b - start);
        if (!strip_line_end(line).empty()) return line_continues(line);
        b = start;
    }
    return false;
}

// The line that ends the text (the text's last "\n" included).
std::string_view last_line(std::string_view text) {
    if (text.empty()) return text;
    const std::size_t nl =
        text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
    return text.substr(nl == std::string_view::npos ? 0 : nl + 1);
}

// The number of line feeds in text. Sixteen bytes are compared at a time, each lane
// counting in one byte for up to 255 rounds: the library's count widens every byte to a
// 64-bit count, several times slower on long blocks.
std::size_t count_line_feeds(std::string_view text) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const char* p = text.data();
    std::size_t left = text.size();
    std::size_t total = 0;
    Bytes feeds;
    for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane) feeds[lane] = '\n';
    while (left >= sizeof(Bytes)) {
        const std::size_t rounds = std::min<std::size_t>(255, left / sizeof(Bytes));
        Bytes counts{};
        for (std::size_t r = 0; r < rounds; ++r, p += sizeof(Bytes)) {
            Bytes chunk;
            std::memcpy(&chunk, p, sizeof(Bytes));
            // A lane that matches is all ones: subtracting it adds one.
            counts -= static_cast<Bytes>(chunk == feeds);
        }
        for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane) total += counts[lane];
        left -= rounds * sizeof(Bytes);
    }
    for (; left > 0; --left, ++p) total += *p == '\n';
    return total;
}

// Node and element blocks of at least this many bytes are read on several threads.
constexpr std::size_t kParallelBlockBytes = std::size_t{1} << 18;
// A longer block is read in parts of about this many bytes, so that the deck's text
// behind each part can leave memory before the next is read.
constexpr std::size_t kMostBlockBytes = std::size_t{16} << 20;
// Threads that read a block; each takes pieces of the block one after the other. More
// gain little on a machine that other programs use too: a thread held up holds up the
// end of each part.
constexpr std::size_t kMaxReadThreads = 8;
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kLeastPieceBytes = std::size_t{1} << 16;

}  // namespace

bool line_continues(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == ' ' || raw.back() == '\t')) {
        raw.remove_suffix(1);
    }
    return !raw.empty() && raw.back() == ',';
}

void DeckLines::forget_read() {
    if (reading_ < sources_.size() && pos_ >= released_ + (std::size_t{8} << 20)) {
        sources_[reading_].text.release_before(pos_);
        released_ = pos_;
    }
}

std::string_view DeckLines::take_block(std::string_view first_line, std::size_t most) {
    const std::string_view text = sources_[reading_].text.text();
    const std::size_t start = pos_ - first_line.size();
    // Only as far as most bytes is searched, so that a long block is not searched to
    // its end for each part.
    const std::size_t search_end = std::min(text.size(), std::max(pos_, start + most));
    std::size_t end = search_end;
    if (pos_ < search_end) {
        if (const std::size_t star = sources_[reading_].text.star_line_in(pos_, search_end);
            star != std::string_view::npos) {
            end = star;
        } else if (search_end < text.size()) {
            // The block goes on: cut after the last whole line within the bytes.
            const void* nl = memrchr(text.data() + pos_, '\n', search_end - pos_);
            end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
                     : pos_;
        }
    } else {
        end = pos_;
    }
    pos_ = end;
    // What lies before the block is done with, and when the block goes on, its next
    // part is brought into memory while this one is read: both on a thread of their own.
    // (The block itself leaves memory when the next one is taken.)
    const bool goes_on = end < text.size() && text[end] != '*';
    sources_[reading_].text.release_and_map_ahead(start, end,
                                                  goes_on ? std::min(most, text.size() - end) : 0);
    released_ = std::max(released_, end);
    return text.substr(start, end - start);
}

std::size_t DeckLines::bytes_after_block() const {
    if (reading_ >= sources_.size()) return 0;
    const std::string_view text = sources_[reading_].text.text();
    if (pos_ >= text.size() || text[pos_] == '*') return 0;
    return text.size() - pos_;
}

void CONVERTER::read_block_in_parallel(std::string_view block, std::size_t more_bytes) {
    const bool nodes = *flag == "N";
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxReadThreads);
    // Pieces of whole lines; an element piece never begins inside an element that
    // continues over lines.
    const std::size_t piece_bytes =
        std::max(kLeastPieceBytes, block.size() / (kPiecesPerThread * threads));
    std::vector<std::size_t> bounds{0};
    for (std::size_t at = piece_bytes; at < block.size(); at += piece_bytes) {
        std::size_t b = line_start_from(block, std::max(at, bounds.back()));
        while (!nodes && b < block.size() && continues_before(block, b)) {
            b = line_start_from(block, b + 1);
        }
        if (b > bounds.back() && b < block.size()) bounds.push_back(b);
    }
    bounds.push_back(block.size());
    if (nodes) {
        read_node_pieces(block, bounds, more_bytes, threads);
    } else {
        read_element_pieces(block, bounds, more_bytes, threads);
    }
}

namespace {

// What reading one piece of a block gave besides its entries.
struct PieceEnd {
    std::size_t lines = 0;    // lines read, the failing one included
    std::size_t entries = 0;  // entries stored, the failing line's number included
    std::size_t failed_at = SIZE_MAX;
    std::string_view failed_line;
    std::exception_ptr failure;
};

// The lines of a piece counted the way its reader goes through them (a last line
// without "\n" is a line too): at most one entry each.
std::size_t lines_in(std::string_view text) {
    return count_line_feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Goes through the lines of a piece, giving each normalised line that is not blank to
// read (with the line as it stands); a failure is kept in end with its line and ends
// the piece.
template <class Read>
void read_piece_lines(std::string_view text, PieceEnd& end, Read&& read) {
    std::string upper, changed;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - pos);
        pos += line.size();
        ++end.lines;
        try {
            const std::string_view normal = normalise_line(line, upper, changed);
            if (!normal.empty()) read(normal, line);
        } catch (...) {
            end.failed_at = end.lines - 1;
            end.failed_line = line;
            end.failure = std::current_exception();
            return;
        }
    }
}

// Room in a list for the entries of a block that goes on: when more bytes follow this
// part, room for them too, guessed at this part's density, so that the list is not
// moved while it grows. Room that is never filled is never touched and takes no memory.
template <class List>
void reserve_for_rest(List& list, std::size_t at, std::size_t most, std::size_t block_bytes,
                      std::size_t more_bytes) {
    if (more_bytes == 0) return;
    const auto guess =
        static_cast<std::size_t>(static_cast<double>(more_bytes) /
                                 static_cast<double>(block_bytes) * static_cast<double>(most));
    list.reserve(at + most + guess);
}

// After a block is read: the lines read counted, and the last line read kept, for the
// messages; a failing line ends the reading with its failure.
void finish_block(LineRecord& log, std::string_view block, std::int64_t lines,
                  const PieceEnd* failed) {
    if (failed) {
        log.count = lines + static_cast<std::int64_t>(failed->failed_at) + 1;
        log.text.assign(failed->failed_line);
        std::rethrow_exception(failed->failure);
    }
    log.count = lines;
    log.text.assign(last_line(block));
}

}  // namespace

void CONVERTER::read_node_pieces(std::string_view block, const std::vector<std::size_t>& bounds,
                                 std::size_t more_bytes, std::size_t threads) {
    const std::size_t pieces = bounds.size() - 1;
    NumberList& ids = node_id.back();
    const std::size_t ids_at = ids.size();
    const std::size_t coords_at = nodes_coord.size();
    // The threads write the numbers and coordinates straight into the model's lists,
    // each piece from the first entry its lines can take: first the lines of every
    // piece are counted (on all threads), then the lists are sized once for that many
    // entries (not filled: each thread brings in the memory it writes), then the
    // pieces are read. Where a piece gave fewer entries than lines (blank lines), the
    // pieces after it move down to close the gap.
    std::vector<std::size_t> first(pieces + 1, 0);
    std::vector<PieceEnd> end(pieces);
    std::exception_ptr sizing_failure;
    auto size_lists = [&]() noexcept {
        for (std::size_t p = 0; p < pieces; ++p) first[p + 1] += first[p];
        try {
            reserve_for_rest(ids, ids_at, first[pieces], block.size(), more_bytes);
            reserve_for_rest(nodes_coord, coords_at, first[pieces], block.size(), more_bytes);
            ids.resize(ids_at + first[pieces]);
            nodes_coord.resize(coords_at + first[pieces]);
        } catch (...) {
            sizing_failure = std::current_exception();
        }
    };
    auto piece_text = [&](std::size_t p) {
        return block.substr(bounds[p], bounds[p + 1] - bounds[p]);
    };
    auto read_piece = [&](std::size_t p) {
        PieceEnd& made = end[p];
        std::int64_t* id = ids.data() + ids_at + first[p];
        Vec3* xyz = nodes_coord.data() + coords_at + first[p];
        NodeLine fields;
        read_piece_lines(piece_text(p), made, [&](std::string_view normal, std::string_view) {
            const std::size_t n = made.entries;
            id[n] = fields.read_number(normal);
            // The number is the block's even when the coordinates fail.
            ++made.entries;
            try {
                xyz[n] = fields.read_coordinates();
            } catch (...) {
                xyz[n] = Vec3{};
                throw;
            }
        });
    };
    {
        const std::size_t workers_wanted = std::min(threads, pieces) - 1;
        std::barrier counted(static_cast<std::ptrdiff_t>(workers_wanted + 1), size_lists);
        std::atomic<std::size_t> next_count{0}, next_read{0};
        auto work = [&] {
            for (std::size_t p; (p = next_count.fetch_add(1)) < pieces;) {
                first[p + 1] = lines_in(piece_text(p));
            }
            counted.arrive_and_wait();
            if (sizing_failure) return;
            for (std::size_t p; (p = next_read.fetch_add(1)) < pieces;) read_piece(p);
        };
        std::vector<std::jthread> workers;
        try {
            for (std::size_t t = 0; t < workers_wanted; ++t) workers.emplace_back(work);
        } catch (...) {
            // A thread that could not start does not take part: the others do its pieces.
            for (std::size_t t = workers.size(); t < workers_wanted; ++t) {
                counted.arrive_and_drop();
            }
        }
        work();
    }
    if (sizing_failure) std::rethrow_exception(sizing_failure);

    // The entries in reading order, up to the first failing line.
    std::size_t total = 0;
    std::int64_t lines = inp_error_log.count;
    const PieceEnd* failed = nullptr;
    for (std::size_t p = 0; p < pieces; ++p) {
        const PieceEnd& made = end[p];
        if (total != first[p] && made.entries > 0) {
            std::memmove(ids.data() + ids_at + total, ids.data() + ids_at + first[p],
                         made.entries * sizeof(std::int64_t));
            std::memmove(nodes_coord.data() + coords_at + total,
                         nodes_coord.data() + coords_at + first[p], made.entries * sizeof(Vec3));
        }
        total += made.entries;
        if (made.failure) {
            failed = &made;
            break;
        }
        lines += static_cast<std::int64_t>(made.lines);
    }
    ids.resize(ids_at + total);
    nodes_coord.resize(coords_at + total);
    finish_block(inp_error_log, block, lines, failed);
}

void CONVERTER::read_element_pieces(std::string_view block, const std::vector<std::size_t>& bounds,
                                    std::size_t more_bytes, std::size_t threads) {
    const std::size_t pieces = bounds.size() - 1;
    struct Piece {
        CONVERTER part;
        PieceEnd end;
    };
    NumberList& ids = elem_id.back();
    const std::size_t ids_at = ids.size();
    // While the workers read, this thread sizes the number list for the most entries
    // the block can give (one per line; not filled: the threads that copy the pieces'
    // numbers in bring in its memory); it is cut to the entries read afterwards. The
    // workers touch nothing of the model.
    auto make_room = [&] {
        const std::size_t most = lines_in(block);
        reserve_for_rest(ids, ids_at, most, block.size(), more_bytes);
        ids.resize(ids_at + most);
    };

    std::vector<std::unique_ptr<Piece>> piece(pieces);
    auto read_piece = [&](std::size_t p) {
        auto made = std::make_unique<Piece>();
        CONVERTER& part = made->part;
        part.flag = flag;
        part.elem_nodes = elem_nodes;
        // A group that the block fills views the block's number list once the block is
        // read: the pieces have none.
        part.nset_flag = false;
        part.elset_flag = false;
        const std::string_view text = block.substr(bounds[p], bounds[p + 1] - bounds[p]);
        // At most one entry per line: reserved so that no piece grows by doubling.
        const std::size_t most = lines_in(text);
        part.elems.emplace_back().reserve(most, elem_nodes + 1, text.size());
        part.elem_id.emplace_back().reserve(most);
        read_piece_lines(text, made->end, [&](std::string_view normal, std::string_view line) {
            part.input_elem_line(normal, line);
        });
        made->end.entries = part.elem_id[0].size();
        piece[p] = std::move(made);
    };
    {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t p; (p = next.fetch_add(1)) < pieces;) read_piece(p);
        };
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < std::min(threads, pieces); ++t) workers.emplace_back(work);
        make_room();
        work();
    }

    // The pieces' entries joined in reading order, up to the first failing line: each
    // piece's numbers are copied to their place and the piece released on the threads.
    std::size_t joined = 0;
    std::vector<std::size_t> first{0};
    std::int64_t lines = inp_error_log.count;
    for (; joined < pieces; ++joined) {
        first.push_back(first.back() + piece[joined]->end.entries);
        if (piece[joined]->end.failure) break;
        lines += static_cast<std::int64_t>(piece[joined]->end.lines);
    }
    const Piece* failed = joined < pieces ? piece[joined++].get() : nullptr;
    const std::size_t total = first.back();
    for (std::size_t p = 0; p < joined; ++p) {
        elems.back().append(std::move(piece[p]->part.elems[0]));
    }
    pending_elem = std::move(piece[joined - 1]->part.pending_elem);
    {
        std::atomic<std::size_t> next{0};
        auto copy = [&] {
            for (std::size_t p; (p = next.fetch_add(1)) < joined;) {
                const NumberList& from = piece[p]->part.elem_id[0];
                std::copy(from.begin(), from.end(), ids.begin() + ids_at + first[p]);
                if (piece[p].get() != failed) piece[p].reset();
            }
        };
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < std::min(threads, joined); ++t) workers.emplace_back(copy);
        copy();
    }
    ids.resize(ids_at + total);
    finish_block(inp_error_log, block, lines, failed ? &failed->end : nullptr);
}

void CONVERTER::bind_block_groups() {
    for (const auto& [group, block] : node_block_groups) {
        if (group < ngrp.size() && block < node_id.size()) ngrp[group].borrow(node_id[block]);
    }
    for (const auto& [group, block] : elem_block_groups) {
        if (group < egrp.size() && block < elem_id.size()) egrp[group].borrow(elem_id[block]);
    }
}

void CONVERTER::main_process(DeckLines& texts) {
    using Reader = void (CONVERTER::*)(std::string_view);
    static const std::pair<const char*, Reader> readers[] = {
        {"H", &CONVERTER::input_heading},  {"N", &CONVERTER::input_node},
        {"E", &CONVERTER::input_elem},     {"NS", &CONVERTER::input_nset},
        {"ES", &CONVERTER::input_elset},   {"S", &CONVERTER::input_surface},
        {"CP", &CONVERTER::input_contact}, {"T", &CONVERTER::input_temprature},
        {"B", &CONVERTER::input_boundary}, {"M", &CONVERTER::input_material},
        {"A", &CONVERTER::input_amp},      {"CL", &CONVERTER::input_cload},
        {"DL", &CONVERTER::input_dload},   {"FR", &CONVERTER::input_friction},
        {"TI", &CONVERTER::input_tied},    {"TF", &CONVERTER::input_transform},
        {"ST", &CONVERTER::input_step},    {"IC", &CONVERTER::input_icond},
    };
    // However the reading ends, the groups made by blocks view the numbers read.
    struct BindOnExit {
        CONVERTER& model;
        ~BindOnExit() {
            model.bind_block_groups();
            // The threads that read long blocks freed their pieces' lists into their
            // heaps; the lists of the model that follow need fresh memory anyway.
            give_back_free_memory();
        }
    } bind_groups{*this};
    std::string upper, changed;
    std::string_view raw;
    while (true) {
        // Every line handed out so far is done with.
        texts.forget_read();
        if (!texts.next(raw)) break;
        inp_error_log.count += 1;
        inp_error_log.text.assign(raw);
        std::string_view text = normalise_line(raw, upper, changed);
        if (text.empty()) continue;
        if (text.size() >= 2 && text[0] == '*' && text[1] == '*') continue;
        if (text[0] == '*') {
            input_elem_end();
            keyword2header(std::string(text));
            if (flag && *flag == "I") input_include_file(texts);
            continue;
        }
        if (!flag) {
            throw Failure("a data line stands before the first keyword line: " + std::string(text));
        }
        const std::string& state = *flag;
        if (state == "I") continue;
        Reader reader = nullptr;
        for (const auto& [code, fn] : readers) {
            if (state == code) {
                reader = fn;
                break;
            }
        }
        // A long node or element block: its data lines up to the next keyword or
        // comment line are read on several threads, with the same readers.
        if ((state == "N" || state == "E") && pending_elem.empty()) {
            const std::string_view block = texts.take_block(raw, kMostBlockBytes);
            if (block.size() >= kParallelBlockBytes) {
                inp_error_log.count -= 1;
                read_block_in_parallel(block, texts.bytes_after_block());
                continue;
            }
            // A short block: its lines one by one, the first already counted.
            std::size_t pos = 0;
            while (true) {
                (this->*reader)(text);
                do {
                    pos += raw.size();
                    if (pos >= block.size()) break;
                    const std::size_t nl = block.find('\n', pos);
                    raw = block.substr(
                        pos, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - pos);
                    inp_error_log.count += 1;
                    inp_error_log.text.assign(raw);
                    text = normalise_line(raw, upper, changed);
                } while (text.empty());
                if (pos >= block.size()) break;
            }
            continue;
        }
        if (reader) {
            (this->*reader)(text);
        } else if (log_file) {
            log_file->write("input is skipped:" + std::string(text) + "\n");
        }
    }
    input_elem_end();
}
