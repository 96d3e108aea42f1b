// Model preparation after reading: surface groups as element and face pairs, the
// order tables from deck numbers to positions, the expansion of sets of sets, and the
// removal of condition blocks without rows.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <unordered_set>

#include "converter/converter.h"
#include "functions/numtext.h"
#include "functions/textops.h"

// A generated group, an expanded set of sets and the surface pairs of a deck hold at
// most this many members. No deck comes near it; beyond it lies a mistyped range or a
// set of sets that names its sets over and over, which would otherwise fill the memory.
constexpr std::int64_t kMaxGeneratedMembers = std::int64_t{1} << 27;

// Visits the numbers a generated group stands for: first, first + step, and so on, not
// beyond last (its first three entries; further entries are ignored). what names the
// group in the messages, e.g. "element set E1".
void for_each_generated_number(const Group& group, const std::string& what,
                               const std::function<void(std::int64_t)>& visit) {
    if (group.size() < 3) {
        throw Failure(what + " is generated but holds " + plain_int(group.size()) +
                      " numbers; first, last and increment are needed");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (group.is_text(i)) {
            throw Failure(what + " is generated but its entry \"" + group.text(i) +
                          "\" is not a number");
        }
    }
    const std::int64_t first = group.integer(0);
    const std::int64_t last = group.integer(1);
    const std::int64_t step = group.integer(2);
    if (step <= 0) {
        throw Failure(what + " is generated with the increment " + plain_int(step) +
                      "; the increment must be 1 or more");
    }
    if (first > last) return;
    // Counted in unsigned arithmetic: last - first may exceed the signed range.
    const auto span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    // Checked before adding one: the whole 64-bit range would wrap to zero.
    const std::uint64_t steps = span / static_cast<std::uint64_t>(step);
    if (steps >= static_cast<std::uint64_t>(kMaxGeneratedMembers)) {
        throw Failure(what + " is generated from " + plain_int(first) + " to " + plain_int(last) +
                      " in steps of " + plain_int(step) + ", more than " +
                      plain_int(kMaxGeneratedMembers) + " numbers");
    }
    const std::uint64_t count = steps + 1;
    // The last number is visited before a step could pass the integer range.
    std::int64_t n = first;
    for (std::uint64_t i = 1;; ++i) {
        visit(n);
        if (i == count) break;
        n += step;
    }
}

namespace {

constexpr std::string_view kGenerate = "GENERATE";
// What a surface line of another form should become.
constexpr std::string_view kSurfaceHint =
    "write each face as an element set name and a face label S1 to S6, for example "
    "\"EALL, S2\": surfaces given by element numbers or by nodes are not taken, so put "
    "the elements into an element set (*ELSET) and name the set";

// The order tables hold one slot per number up to the largest. A deck whose numbers are
// far sparser than that would make the table huge for few entities: refused when the
// table needs more than 2^27 slots and more than 16 slots per numbered entity.
constexpr std::uint64_t kMaxDenseSlots = std::uint64_t{1} << 27;
constexpr std::uint64_t kMaxSlotsPerEntity = 16;

struct OrderTable {
    std::vector<OrderPosition> order;
    std::vector<std::int64_t> ids;
};

// Concatenates the blocks and maps every number to its last position. kind is "node" or
// "element", keyword the deck keyword that makes the blocks.
OrderTable make_order_table(const std::vector<NumberList>& blocks,
                            const std::vector<std::string>& headers, const std::string& kind,
                            const std::string& keyword) {
    if (blocks.empty()) throw Failure("the deck has no " + kind + " block (" + keyword + ")");
    std::int64_t largest = -1;
    std::size_t count = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].empty()) {
            const std::string header = b < headers.size() ? " " + headers[b] : "";
            throw Failure(kind + " block " + plain_int(static_cast<std::int64_t>(b + 1)) + header +
                          " has no data lines");
        }
        for (std::int64_t k : blocks[b]) {
            if (k < 0) throw Failure("negative " + kind + " number " + plain_int(k));
            largest = std::max(largest, k);
        }
        count += blocks[b].size();
    }
    if (count > static_cast<std::size_t>(std::numeric_limits<OrderPosition>::max())) {
        throw Failure("the deck has " + plain_int(static_cast<std::int64_t>(count)) + " " + kind +
                      "s, more than the " + plain_int(std::numeric_limits<OrderPosition>::max()) +
                      " it can hold");
    }
    const std::uint64_t slots = static_cast<std::uint64_t>(largest) + 1;
    if (slots > kMaxDenseSlots && slots > kMaxSlotsPerEntity * count) {
        throw Failure("the " + kind + " numbers go up to " + plain_int(largest) + " for only " +
                      plain_int(static_cast<std::int64_t>(count)) + " " + kind +
                      "s; renumber the deck more densely");
    }
    OrderTable table;
    table.order.assign(slots, -1);
    table.ids.reserve(count);
    for (const auto& block : blocks) {
        for (std::int64_t k : block) {
            table.order[static_cast<std::size_t>(k)] = static_cast<OrderPosition>(table.ids.size());
            table.ids.push_back(k);
        }
    }
    return table;
}

// The face number of a face label: the digit after the first "S" that is followed by
// one of 1 to 6.
std::optional<std::int64_t> face_number(std::string_view label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] == 'S' && label[i + 1] >= '1' && label[i + 1] <= '6') {
            return label[i + 1] - '0';
        }
    }
    return std::nullopt;
}

class ElementSetResolver {
public:
    explicit ElementSetResolver(const CONVERTER& model) : model_(model) {}

    // Visits the element numbers of the named set: a generated set is expanded, a set of
    // sets is resolved through the sets it names (to any depth, a cycle is a failure).
    void visit(const std::string& name, const std::function<void(std::int64_t)>& out) {
        const std::size_t* index = model_.egrp_dict.find(name);
        if (!index) throw Failure("\"" + name + "\" is not an element set name");
        if (*index >= model_.egrp.size()) {
            throw Failure("element set \"" + name + "\" has no group");
        }
        const Group& group = model_.egrp[*index];
        const std::string what = "element set \"" + name + "\"";
        if (*index < model_.egrp_header.size() && contains(model_.egrp_header[*index], kGenerate)) {
            for_each_generated_number(group, what, [&](std::int64_t n) { emit(n, name, out); });
            return;
        }
        if (!group.empty() && group.is_text(0)) {
            if (!open_.insert(name).second) {
                throw Failure(what + " names itself through its sets");
            }
            for (std::size_t i = 0; i < group.size(); ++i) {
                if (!group.is_text(i)) {
                    throw Failure(what + " lists set names, but also the number " +
                                  plain_int(group.integer(i)));
                }
                visit(group.text(i), out);
            }
            open_.erase(name);
            return;
        }
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group.is_text(i)) {
                throw Failure(what + ": \"" + group.text(i) + "\" is not an element number");
            }
            emit(group.integer(i), name, out);
        }
    }

private:
    void emit(std::int64_t element, const std::string& name,
              const std::function<void(std::int64_t)>& out) {
        if (++emitted_ > kMaxGeneratedMembers) {
            throw Failure("the surfaces hold more than " + plain_int(kMaxGeneratedMembers) +
                          " element faces (while resolving element set \"" + name + "\")");
        }
        out(element);
    }

    const CONVERTER& model_;
    std::unordered_set<std::string> open_;  // sets of sets being resolved
    std::int64_t emitted_ = 0;
};

// Appends the members that a named group contributes to a set of sets: a generated
// group its numbers, any other group its entries as stored. The expanded set is checked
// against the member limit before it grows.
void append_named_group(Group& out, const Group& named, bool generated, const std::string& what,
                        const std::string& expanded_what) {
    auto too_many = [&] {
        return Failure(expanded_what + " expands to more than " + plain_int(kMaxGeneratedMembers) +
                       " members");
    };
    const auto limit = static_cast<std::size_t>(kMaxGeneratedMembers);
    if (generated) {
        for_each_generated_number(named, what, [&](std::int64_t n) {
            if (out.size() >= limit) throw too_many();
            out.push_int(n);
        });
        return;
    }
    if (named.size() > limit - std::min(limit, out.size())) throw too_many();
    for (std::size_t i = 0; i < named.size(); ++i) out.push_from(named, i);
}

// Replaces a group that lists other groups by name with their members (one level).
// lookup gives, for a name, the group and whether it is generated, or nullptr.
template <class Lookup>
void expand_set_of_sets(std::vector<Group>& groups, std::size_t index, const std::string& name,
                        const std::string& kind, Lookup lookup) {
    if (index >= groups.size()) throw Failure(kind + " \"" + name + "\" has no group");
    if (groups[index].empty()) throw Failure(kind + " \"" + name + "\" has no members");
    if (!groups[index].is_text(0)) return;
    Group expanded;
    const Group& group = groups[index];
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (!group.is_text(i)) {
            throw Failure(kind + " \"" + name + "\" lists set names, but also the number " +
                          plain_int(group.integer(i)));
        }
        const std::string& member = group.text(i);
        auto [named, generated] = lookup(member);
        if (!named) {
            throw Failure(kind + " \"" + name + "\": \"" + member + "\" is not a " + kind +
                          " name");
        }
        append_named_group(expanded, *named, generated, kind + " \"" + member + "\"",
                           kind + " \"" + name + "\"");
    }
    groups[index] = std::move(expanded);
}

}  // namespace

void CONVERTER::get_SGROUP() {
    if (sgrp.size() < surfaces.size()) sgrp.resize(surfaces.size());
    ElementSetResolver resolver(*this);
    for (std::size_t k = 0; k < surfaces.size(); ++k) {
        for (const std::string& line : surfaces[k]) {
            const std::vector<std::string_view> fields = split_view(line, ',');
            if (fields.size() != 2) {
                throw Failure("surface line \"" + line +
                              "\" is not an element set and a face label; " +
                              std::string(kSurfaceHint));
            }
            const std::optional<std::int64_t> face = face_number(fields[1]);
            if (!face) {
                throw Failure("surface line \"" + line + "\": the face label \"" +
                              std::string(fields[1]) + "\" names no face S1 to S6");
            }
            if (parse_integer(trim_space(fields[0]))) {
                throw Failure("surface line \"" + line + "\": \"" + std::string(fields[0]) +
                              "\" is not an element set name but an element number; " +
                              std::string(kSurfaceHint));
            }
            resolver.visit(std::string(fields[0]), [&](std::int64_t element) {
                sgrp[k].push_back({element, *face});
            });
        }
    }
}

void CONVERTER::get_order() {
    // The two tables are independent: the element table is made on a thread of its own.
    // A failure of the node table is still the one reported first.
    auto element_table = std::async(std::launch::async, [this] {
        return make_order_table(elem_id, elem_key, "element", "*ELEMENT");
    });
    OrderTable nodes = make_order_table(node_id, node_key, "node", "*NODE");
    OrderTable elements = element_table.get();
    node_order = std::move(nodes.order);
    gl_node_id = std::move(nodes.ids);
    nnode = static_cast<std::int64_t>(gl_node_id.size());
    elem_order = std::move(elements.order);
    gl_elem_id = std::move(elements.ids);
    nelem = static_cast<std::int64_t>(gl_elem_id.size());
}

void CONVERTER::redirect_set() {
    for (const auto& [name, entry] : ngrp_dict) {
        expand_set_of_sets(ngrp, entry.index, name, "node set", [&](const std::string& member) {
            const NodeGroupEntry* named = ngrp_dict.find(member);
            if (!named || named->index >= ngrp.size()) return std::pair<const Group*, bool>{};
            return std::pair<const Group*, bool>{&ngrp[named->index],
                                                 contains(named->header, kGenerate)};
        });
    }
    for (const auto& [name, index] : egrp_dict) {
        expand_set_of_sets(egrp, index, name, "element set", [&](const std::string& member) {
            const std::size_t* named = egrp_dict.find(member);
            if (!named || *named >= egrp.size()) return std::pair<const Group*, bool>{};
            const bool generated =
                *named < egrp_header.size() && contains(egrp_header[*named], kGenerate);
            return std::pair<const Group*, bool>{&egrp[*named], generated};
        });
    }
}

void CONVERTER::del_empty_cond() {
    auto without_rows = [](const CondBlock& block) { return block.rows.empty(); };
    for (std::vector<CondBlock>* blocks : {&boundary, &cload, &dload}) {
        std::erase_if(*blocks, without_rows);
    }
}
