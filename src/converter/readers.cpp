// The data-line readers: each takes one normalised data line of the current keyword
// block and adds what it carries to the model. They run once per deck line, so the
// fields are cut as views into the line and numbers read with from_chars; only what is
// stored as text is copied.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "converter/converter.h"
#include "functions/numtext.h"
#include "functions/textops.h"

namespace {

constexpr char kFieldSeparator = ',';
constexpr std::string_view kUnsupportedDof = "NOT SUPPORTED DOF:";
constexpr std::string_view kCentrifugal = "CENTRIF";
// A boundary line of three fields gets this prescribed value.
constexpr std::string_view kZeroValue = "0.0";
// The highest degree of freedom the solver model takes (the translations).
constexpr std::int64_t kLastSupportedDof = 3;

// The field order of a 10-node tetrahedron in the solver's numbering: new field k is
// the deck's field kTet10Order[k] (element number first).
constexpr std::array<std::size_t, 11> kTet10Order = {0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10};

std::size_t count_fields(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), kFieldSeparator)) + 1;
}

// Cuts text at every ",", empty fields kept. The first fields go into out (as many as
// it holds); the result is the number of fields of the whole line.
std::size_t split_into(std::string_view text, std::span<std::string_view> out) {
    // A plain loop: deck fields are a few characters long, too short for a search call
    // per field to pay.
    std::size_t n = 0;
    std::size_t start = 0;
    const char* data = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (data[i] != kFieldSeparator) continue;
        if (n < out.size()) out[n] = text.substr(start, i - start);
        ++n;
        start = i + 1;
    }
    if (n < out.size()) out[n] = text.substr(start);
    return n + 1;
}

// Calls take(field, index) for every field of text in order; stops early when take
// returns false. Returns false when it stopped early.
template <class Take>
bool for_each_field(std::string_view text, Take take) {
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t stop = text.find(kFieldSeparator, start);
        std::string_view field = text.substr(
            start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (!take(field, index)) return false;
        if (stop == std::string_view::npos) return true;
        start = stop + 1;
        ++index;
    }
}

// The fields of text as a row, every blank of the line deleted first (tabs stay).
Row split_without_blanks(std::string_view text) {
    Row row(1);
    for (char c : text) {
        if (c == ' ') continue;
        if (c == kFieldSeparator) {
            row.emplace_back();
        } else {
            row.back() += c;
        }
    }
    return row;
}

// The fields of text as a row, blanks kept.
Row split_keeping_blanks(std::string_view text) {
    Row row;
    for_each_field(text, [&](std::string_view field, std::size_t) {
        row.emplace_back(field);
        return true;
    });
    return row;
}

// Fields are counted from 1 in messages, as a user counts them on the line.
std::string field_position(std::size_t index) {
    return "field " + plain_int(index + 1);
}

Failure not_integer(std::string_view field, std::size_t index) {
    return Failure("not an integer: \"" + std::string(field) + "\" in " + field_position(index));
}

Failure not_number(std::string_view field, std::size_t index) {
    return Failure("not a number: \"" + std::string(field) + "\" in " + field_position(index));
}

std::int64_t integer_field(std::string_view field, std::size_t index) {
    auto value = parse_integer(field);
    if (!value) throw not_integer(field, index);
    return *value;
}

double number_field(std::string_view field, std::size_t index) {
    auto value = parse_number(field);
    if (!value) throw not_number(field, index);
    return *value;
}

// integer_field, by a quicker way for the plain form of a node number (digits only).
// Any other field is read by it.
std::int64_t node_number_field(std::string_view field) {
    if (!field.empty() && field.size() <= 18) {
        std::int64_t value = 0;
        std::size_t i = 0;
        for (; i < field.size(); ++i) {
            const auto digit = static_cast<unsigned>(static_cast<unsigned char>(field[i]) - '0');
            if (digit > 9) break;
            value = value * 10 + static_cast<std::int64_t>(digit);
        }
        if (i == field.size()) return value;
    }
    return integer_field(field, 0);
}

// The last entry of a container, which the keyword of the block opened; a data line
// that arrives without it is a failure that says which block is missing.
template <class Container>
auto& current_block(Container& blocks, const char* missing) {
    if (blocks.empty()) throw Failure(missing);
    return blocks.back();
}

// Stores one complete element: its text (a 10-node line reordered to the solver's node
// order) and its number. A group that the block fills views the block's number list
// once the block is read.
void store_element(std::string_view text, TextList& texts, NumberList& ids) {
    std::array<std::string_view, kTet10Order.size()> fields;
    const std::size_t n = split_into(text, fields);
    const std::int64_t number = integer_field(fields[0], 0);
    if (n == kTet10Order.size()) {
        std::array<std::string_view, kTet10Order.size()> reordered;
        for (std::size_t k = 0; k < kTet10Order.size(); ++k) reordered[k] = fields[kTet10Order[k]];
        texts.push_fields(reordered.data(), reordered.size());
    } else if (n < fields.size()) {
        texts.push_fields(fields.data(), n);
    } else {
        texts.push_back(text);
    }
    ids.push_back(number);
}

// A set line: all its fields as integers, or, when any field is not one, the whole line
// as one text entry (a line of set names, an empty field).
void add_set_line(Group& group, std::string_view text) {
    const bool all_integers = for_each_field(
        text, [](std::string_view field, std::size_t) { return parse_integer(field).has_value(); });
    if (!all_integers) {
        group.push_text(std::string(text));
        return;
    }
    for_each_field(text, [&](std::string_view field, std::size_t) {
        group.push_int(*parse_integer(field));
        return true;
    });
}

// What to write instead of a boundary line without its last degree of freedom: a
// single degree of freedom is given as first and last ("N1, 2, 2").
std::string boundary_fields_hint(const Row& fields) {
    const std::string target = fields.empty() || fields[0].empty() ? "N1" : fields[0];
    if (fields.size() == 2 && parse_integer(fields[1])) {
        return "a single degree of freedom is written as first and last: \"" + target + ", " +
               fields[1] + ", " + fields[1] + "\"";
    }
    return "give the first and the last degree of freedom as numbers, for example \"" + target +
           ", 1, 3\" for the three translations";
}

}  // namespace

std::int64_t NodeLine::read_number(std::string_view text) {
    count = split_into(text, fields);
    return node_number_field(fields[0]);
}

Vec3 NodeLine::read_coordinates() const {
    if (count != fields.size()) {
        throw Failure("a node line needs 4 fields (node number, x, y, z), found " +
                      plain_int(count) +
                      "; give the node number and all three coordinates (z = 0 for a model "
                      "drawn in the x-y plane)");
    }
    return {number_field(fields[1], 1), number_field(fields[2], 2), number_field(fields[3], 3)};
}

void CONVERTER::input_node(std::string_view text) {
    auto& ids = current_block(node_id, "a node line stands outside a *NODE block");
    // The block's node set views the block's numbers once the block is read.
    if (nset_flag) current_block(ngrp, "the node set of the *NODE block is missing");
    NodeLine line;
    ids.push_back(line.read_number(text));
    nodes_coord.push_back(line.read_coordinates());
}

void CONVERTER::input_elem(std::string_view text) {
    input_elem_line(text, inp_error_log.text);
}

void CONVERTER::input_elem_line(std::string_view text, std::string_view raw) {
    auto& texts = current_block(elems, "an element line stands outside an *ELEMENT block");
    auto& ids = current_block(elem_id, "an element line stands outside an *ELEMENT block");
    if (elset_flag) current_block(egrp, "the element set of the *ELEMENT block is missing");
    const std::size_t complete = elem_nodes + 1;  // element number and its nodes
    if (pending_elem.empty()) {
        // Almost every element line is plain numbers: they are read once and stored as
        // they are (as store_element would store them).
        std::array<std::uint32_t, TextList::kMostNumberFields> numbers;
        const std::size_t n = TextList::plain_numbers(text, numbers.data());
        if (n > 0 && (n >= complete || !line_continues(raw))) {
            if (n == kTet10Order.size()) {
                std::array<std::uint32_t, kTet10Order.size()> reordered;
                for (std::size_t k = 0; k < kTet10Order.size(); ++k) {
                    reordered[k] = numbers[kTet10Order[k]];
                }
                texts.push_numbers(reordered.data(), reordered.size());
            } else {
                texts.push_numbers(numbers.data(), n);
            }
            ids.push_back(numbers[0]);
            return;
        }
        if (count_fields(text) >= complete || !line_continues(raw)) {
            store_element(text, texts, ids);
            return;
        }
        // The node list continues on the next line (this one ended in a comma).
        std::array<std::string_view, 1> first;
        split_into(text, first);
        integer_field(first[0], 0);
        pending_elem.assign(text);
        return;
    }
    pending_elem += kFieldSeparator;
    pending_elem.append(text);
    const std::size_t n = count_fields(pending_elem);
    if (n < complete) return;
    // The buffer is emptied whatever happens, keeping its capacity for the next element.
    struct ClearOnExit {
        std::string& text;
        ~ClearOnExit() { text.clear(); }
    } clear_pending{pending_elem};
    if (n > complete) {
        std::array<std::string_view, 1> first;
        split_into(pending_elem, first);
        throw Failure("element " + std::string(trim_space(first[0])) +
                      " continues over several lines to " + plain_int(n - 1) +
                      " nodes; its element type has " + plain_int(elem_nodes));
    }
    store_element(pending_elem, texts, ids);
}

void CONVERTER::input_elem_end() {
    if (pending_elem.empty()) return;
    std::string incomplete = std::move(pending_elem);
    pending_elem.clear();
    std::array<std::string_view, 1> first;
    const std::size_t n = split_into(incomplete, first);
    throw Failure("element " + std::string(trim_space(first[0])) + " is incomplete: it has " +
                  plain_int(n - 1) + " of its " + plain_int(elem_nodes) + " nodes");
}

void CONVERTER::input_nset(std::string_view text) {
    add_set_line(current_block(ngrp, "a node set line stands outside an *NSET block"), text);
}

void CONVERTER::input_elset(std::string_view text) {
    add_set_line(current_block(egrp, "an element set line stands outside an *ELSET block"), text);
}

void CONVERTER::input_surface(std::string_view text) {
    current_block(surfaces, "a surface line stands outside a *SURFACE block").emplace_back(text);
}

void CONVERTER::input_contact(std::string_view text) {
    current_block(cpairs, "a contact pair line stands outside a *CONTACT PAIR block")
        .lines.emplace_back(text);
}

void CONVERTER::input_material(std::string_view text) {
    auto& material = current_block(materials, "a material line stands outside a *MATERIAL block");
    std::vector<Row>* rows = mmode ? material.find(*mmode) : nullptr;
    if (!rows) {
        std::string name;
        for (const auto& [key, index] : mat_dict) {
            if (index + 1 == materials.size()) name = key;
        }
        throw Failure("a data line of the material \"" + name +
                      "\" stands before its first property keyword (*ELASTIC, *PLASTIC, "
                      "*DENSITY or *EXPANSION)");
    }
    rows->push_back(split_keeping_blanks(text));
}

void CONVERTER::input_amp(std::string_view text) {
    auto& values = current_block(amp, "an amplitude line stands outside an *AMPLITUDE block");
    for_each_field(text, [&](std::string_view field, std::size_t index) {
        values.push_back(number_field(field, index));
        return true;
    });
}

void CONVERTER::input_temprature(std::string_view text) {
    current_block(temperature, "a temperature line stands outside a *TEMPERATURE block")
        .rows.push_back(split_without_blanks(text));
}

void CONVERTER::input_boundary(std::string_view text) {
    auto& block = current_block(boundary, "a boundary line stands outside a *BOUNDARY block");
    Row fields = split_without_blanks(text);
    if (fields.size() < 3) {
        throw Failure(
            "a boundary line needs at least 3 fields (node or node set, first and last degree "
            "of freedom), found " +
            plain_int(fields.size()) + "; " + boundary_fields_hint(fields));
    }
    const std::int64_t first = integer_field(fields[1], 1);
    const std::int64_t last = integer_field(fields[2], 2);
    if (first > kLastSupportedDof || last > kLastSupportedDof) {
        write_error(std::string(kUnsupportedDof) + std::string(text), log_file.get());
        return;
    }
    if (fields.size() == 3) fields.emplace_back(kZeroValue);
    block.rows.push_back(std::move(fields));
}

void CONVERTER::input_cload(std::string_view text) {
    current_block(cload, "a concentrated load line stands outside a *CLOAD block")
        .rows.push_back(split_without_blanks(text));
}

void CONVERTER::input_dload(std::string_view text) {
    auto& block = current_block(dload, "a distributed load line stands outside a *DLOAD block");
    Row fields = split_without_blanks(text);
    if (fields.size() < 2) {
        throw Failure(
            "a distributed load line needs at least 2 fields (element or set, load type), "
            "found " +
            plain_int(fields.size()));
    }
    if (fields[1] == kCentrifugal) {
        if (fields.size() < 3) {
            throw Failure("a CENTRIF load line needs the squared rotation speed in " +
                          field_position(2) + ", found " + plain_int(fields.size()) + " fields");
        }
        // The deck gives the square of the rotation speed; the solver takes the speed.
        fields[2] = general6(std::sqrt(number_field(fields[2], 2)));
    }
    block.rows.push_back(std::move(fields));
}

void CONVERTER::input_friction(std::string_view text) {
    if (!temp_) throw Failure("a friction line stands before any *SURFACE INTERACTION");
    const std::size_t n = count_fields(text);
    if (n != 1) {
        throw Failure("a friction line takes one value, the friction coefficient; found " +
                      plain_int(n) +
                      " fields; remove the values after the coefficient (the stick slope): the "
                      "solver model takes the friction coefficient alone");
    }
    contact_info[*temp_] = number_field(text, 0);
}

void CONVERTER::input_tied(std::string_view text) {
    tied.emplace_back(text);
}

void CONVERTER::input_transform(std::string_view text) {
    auto& block = current_block(transform, "a transform line stands outside a *TRANSFORM block");
    std::array<std::string_view, 6> fields;
    const std::size_t n = split_into(text, fields);
    if (n != fields.size()) {
        throw Failure("a transform line needs 6 numbers (two points a and b), found " +
                      plain_int(n) + " fields");
    }
    std::array<double, 6> values;
    for (std::size_t i = 0; i < fields.size(); ++i) values[i] = number_field(fields[i], i);
    block.vectors.push_back({values[0], values[1], values[2]});
    block.vectors.push_back({values[3], values[4], values[5]});
}

void CONVERTER::input_step(std::string_view text) {
    current_block(steps, "a step line stands outside a *STEP block").increment = std::string(text);
}

void CONVERTER::input_icond(std::string_view text) {
    current_block(initial_conditions,
                  "an initial condition line stands outside an *INITIAL CONDITIONS block")
        .lines.emplace_back(text);
}
