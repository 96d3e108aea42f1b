// The deck reader's line loop and keyword handler.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "converter/converter.h"
#include "converter/pattern.h"
#include "functions/numtext.h"
#include "functions/textops.h"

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
    for (char c : line) {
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
        if (has("OP=NEW")) {
            flag = "";
            return;
        }
        StepRecord& step = last_step();
        header += ",GRPID=" + step_number_text(n);
        if (bc) {
            flag = "B";
            boundary.push_back(CondBlock{header, {}});
            step.boundary = static_cast<std::int64_t>(n);
        } else if (temp) {
            flag = "T";
            temperature.push_back(CondBlock{header, {}});
            step.load = static_cast<std::int64_t>(n);
        } else if (cl) {
            flag = "CL";
            cload.push_back(CondBlock{header, {}});
            step.load = static_cast<std::int64_t>(n);
        } else {
            flag = "DL";
            dload.push_back(CondBlock{header, {}});
            step.load = static_cast<std::int64_t>(n);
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

// Whether the element on the last line before position b that is not blank (blank
// lines are skipped by the reader) continues on the next lines.
bool continues_before(const std::vector<std::string_view>& lines, std::size_t b) {
    while (b > 0) {
        --b;
        if (!strip_line_end(lines[b]).empty()) return line_continues(lines[b]);
    }
    return false;
}

// Node and element blocks of at least this many lines are read on several threads.
constexpr std::size_t kParallelBlockLines = 1 << 14;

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

bool DeckLines::next_block_line(std::string_view& line) {
    if (reading_ >= sources_.size()) return false;
    const Source& source = sources_[reading_];
    const std::string_view text = source.text.text();
    if (pos_ >= text.size() || text[pos_] == '*') return false;
    return next(line);
}

void CONVERTER::read_block_in_parallel(const std::vector<std::string_view>& lines) {
    const bool nodes = *flag == "N";
    const std::int64_t base = inp_error_log.count;
    // Chunks of consecutive lines; an element chunk never ends inside an element that
    // continues over lines.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::size_t> bounds{0};
    for (std::size_t w = 1; w < workers; ++w) {
        std::size_t b = std::max(bounds.back(), lines.size() * w / workers);
        while (!nodes && b < lines.size() && continues_before(lines, b)) ++b;
        if (b > bounds.back() && b < lines.size()) bounds.push_back(b);
    }
    bounds.push_back(lines.size());

    struct Chunk {
        CONVERTER part;
        std::size_t failed_at = SIZE_MAX;
        std::exception_ptr failure;
    };
    std::vector<std::unique_ptr<Chunk>> chunks;
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c) {
        auto chunk = std::make_unique<Chunk>();
        CONVERTER& part = chunk->part;
        part.flag = flag;
        part.elem_nodes = elem_nodes;
        part.nset_flag = nset_flag;
        part.elset_flag = elset_flag;
        // At most one entry per line: reserved so that no chunk grows by doubling.
        const std::size_t most = bounds[c + 1] - bounds[c];
        if (nodes) {
            part.node_id.emplace_back().reserve(most);
            part.nodes_coord.reserve(most);
            if (nset_flag) part.ngrp.emplace_back().reserve(most);
        } else {
            part.elems.emplace_back();
            part.elem_id.emplace_back().reserve(most);
            if (elset_flag) part.egrp.emplace_back().reserve(most);
        }
        chunks.push_back(std::move(chunk));
    }
    auto read_chunk = [&](std::size_t c) {
        Chunk& chunk = *chunks[c];
        std::string upper, changed;
        for (std::size_t i = bounds[c]; i < bounds[c + 1]; ++i) {
            try {
                std::string_view text = normalise_line(lines[i], upper, changed);
                if (text.empty()) continue;
                if (nodes) {
                    chunk.part.input_node(text);
                } else {
                    chunk.part.inp_error_log.text.assign(lines[i]);
                    chunk.part.input_elem(text);
                }
            } catch (...) {
                chunk.failed_at = i;
                chunk.failure = std::current_exception();
                return;
            }
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t c = 1; c < chunks.size(); ++c) threads.emplace_back(read_chunk, c);
        read_chunk(0);
    }

    // The chunks' entries joined in reading order, up to the first failing line; each
    // chunk is released as soon as it is joined, so the block is held about once.
    inp_error_log.count = base + static_cast<std::int64_t>(lines.size());
    inp_error_log.text.assign(lines.back());
    std::size_t total = 0;
    for (const auto& chunk : chunks) {
        total += nodes ? chunk->part.node_id[0].size() : chunk->part.elem_id[0].size();
    }
    if (nodes) {
        node_id.back().reserve(node_id.back().size() + total);
        nodes_coord.reserve(nodes_coord.size() + total);
        if (nset_flag) ngrp.back().reserve(ngrp.back().size() + total);
    } else {
        elem_id.back().reserve(elem_id.back().size() + total);
        if (elset_flag) egrp.back().reserve(egrp.back().size() + total);
    }
    for (auto& chunk : chunks) {
        CONVERTER& part = chunk->part;
        if (nodes) {
            node_id.back().insert(node_id.back().end(), part.node_id[0].begin(),
                                  part.node_id[0].end());
            nodes_coord.insert(nodes_coord.end(), part.nodes_coord.begin(), part.nodes_coord.end());
            if (nset_flag) {
                for (std::size_t i = 0; i < part.ngrp[0].size(); ++i) {
                    ngrp.back().push_from(part.ngrp[0], i);
                }
            }
        } else {
            elems.back().append(std::move(part.elems[0]));
            elem_id.back().insert(elem_id.back().end(), part.elem_id[0].begin(),
                                  part.elem_id[0].end());
            if (elset_flag) {
                for (std::size_t i = 0; i < part.egrp[0].size(); ++i) {
                    egrp.back().push_from(part.egrp[0], i);
                }
            }
            pending_elem = std::move(part.pending_elem);
        }
        if (chunk->failure) {
            inp_error_log.count = base + static_cast<std::int64_t>(chunk->failed_at) + 1;
            inp_error_log.text.assign(lines[chunk->failed_at]);
            std::rethrow_exception(chunk->failure);
        }
        chunk.reset();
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
    std::string upper, changed;
    std::string_view raw;
    std::vector<std::string_view> block;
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
            block.assign(1, raw);
            std::string_view line;
            while (block.size() < (std::size_t{1} << 20) && texts.next_block_line(line)) {
                block.push_back(line);
            }
            if (block.size() >= kParallelBlockLines) {
                inp_error_log.count -= 1;
                read_block_in_parallel(block);
                continue;
            }
            for (std::size_t i = 0; i < block.size(); ++i) {
                if (i > 0) {
                    inp_error_log.count += 1;
                    inp_error_log.text.assign(block[i]);
                    text = normalise_line(block[i], upper, changed);
                    if (text.empty()) continue;
                }
                (this->*reader)(text);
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
