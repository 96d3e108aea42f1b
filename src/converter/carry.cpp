// Conditions in force from step to step. In a deck a step changes and adds to what the
// steps before it left in force, kind by kind (boundary conditions, concentrated loads,
// distributed loads, temperatures): a step's row replaces the value in force for its key,
// a row for a new key is added, and everything else stays, up to a line with OP=NEW of
// the kind. The solver applies in a step only the groups its step block names, so each
// step's groups are made to hold all that is in force in it: the rows kept from earlier
// steps are copied into blocks of the step's group, at the members of a set that the
// step left alone where it gave some of them values of their own. A line with OP=NEW
// of the temperatures takes the nodes it ends back to their initial temperatures, which
// the solver would otherwise keep at their last ones.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "converter/converter.h"
#include "functions/errors.h"
#include "functions/numtext.h"
#include "functions/textops.h"

namespace {

constexpr std::string_view kGenerate = "GENERATE";
constexpr std::string_view kAllTargets = "ALL";
constexpr std::string_view kGroupParameter = ",GRPID=";
constexpr std::string_view kSurfaceLoadKeyword = "!DSLOAD";
constexpr std::string_view kLoadKeyword = "!DLOAD";
constexpr std::string_view kFaceLoadPrefix = "P";
// Set apart from node, element and set names in the keys by name: a surface's name.
constexpr std::string_view kSurfaceNameMark = "\x01";
constexpr std::string_view kTemperatureKeyword = "!TEMPERATURE";
constexpr std::string_view kInitialTemperature = "TYPE=TEMPERATURE";
// The temperature of a node that no initial condition names.
constexpr std::string_view kNoInitialTemperature = "0.0";

// What a key holds beside its node or element: one bit per degree of freedom (boundary
// conditions, concentrated loads) or per load label (distributed loads). A row whose
// degree of freedom cannot be read has none: it stays in force up to OP=NEW.
using SubKeys = std::uint64_t;
constexpr std::int64_t kSubKeyCount = 64;

SubKeys sub_key(std::int64_t index) {
    return index >= 0 && index < kSubKeyCount ? SubKeys{1} << index : 0;
}

enum class Kind { boundary, cload, dload, temperature };

// One condition in force: a row of a block, at the targets its first field names or,
// once a later step gave some of them values of their own, at the listed numbers only.
struct Entry {
    std::size_t block = 0;  // in the kind's blocks as read
    const Row* row = nullptr;
    const std::vector<std::int64_t>* numbers = nullptr;
    // A face of a surface load kept where the rest of the surface was given new values:
    // a row of element number, face label (P1 to P6) and the values, of a distributed
    // load block.
    bool element_row = false;
    // The header of a block of its own in place of its block's (a row made here, not
    // read: the initial temperature of the nodes that a line with OP=NEW ended).
    const std::string* header = nullptr;
};

// What a step brought to one kind: whether its line with OP=NEW ended anything, and
// whether it gave rows of its own.
struct StepTaken {
    bool ended = false;
    bool own = false;
};

// The keys of one step's rows: sub-keys by node or element number, and by name for the
// rows whose targets cannot be resolved.
class KeySet {
public:
    explicit KeySet(std::size_t dense) : dense_(dense, 0) {}
    void add(std::int64_t number, SubKeys subs) {
        if (is_dense(number)) {
            dense_[static_cast<std::size_t>(number)] |= subs;
        } else {
            sparse_[number] |= subs;
        }
    }
    SubKeys at(std::int64_t number) const {
        if (is_dense(number)) return dense_[static_cast<std::size_t>(number)];
        const auto found = sparse_.find(number);
        return found == sparse_.end() ? 0 : found->second;
    }
    void add_name(const std::string& name, SubKeys subs) { names_[name] |= subs; }
    SubKeys at_name(const std::string& name) const {
        const auto found = names_.find(name);
        return found == names_.end() ? 0 : found->second;
    }

private:
    bool is_dense(std::int64_t number) const {
        return number >= 0 && static_cast<std::size_t>(number) < dense_.size();
    }
    std::vector<SubKeys> dense_;
    std::unordered_map<std::int64_t, SubKeys> sparse_;
    std::unordered_map<std::string, SubKeys> names_;
};

// The conditions of one kind through the steps.
class KindCarrier {
public:
    KindCarrier(const CONVERTER& model, Kind kind, const std::vector<CondBlock>& blocks)
        : model_(model), kind_(kind), blocks_(blocks) {}

    // Goes on to step `step` (1-based, steps taken in order): an OP=NEW line of the kind
    // (op_new) first ends what is in force (temperatures go back to their initial
    // values), then the step's own rows change and add to it.
    StepTaken take_step(std::size_t step, bool op_new) {
        const bool ended = op_new && !in_force_.empty();
        if (ended && kind_ == Kind::temperature) {
            in_force_ = initial_temperatures_of(in_force_, step);
        } else if (op_new) {
            in_force_.clear();
        }
        std::vector<Entry> own;
        while (next_block_ < blocks_.size() && blocks_[next_block_].step <= step) {
            const CondBlock& block = blocks_[next_block_];
            if (block.step == step) {
                for (const Row& row : block.rows) own.push_back(Entry{next_block_, &row});
            }
            ++next_block_;
        }
        if (!own.empty()) merge(own);
        return StepTaken{ended, !own.empty()};
    }

    bool empty() const { return in_force_.empty(); }

    // The blocks of the step's group that hold what is in force from earlier steps.
    void add_carried_blocks(std::size_t step, std::vector<CondBlock>& out) const {
        CondBlock* open = nullptr;
        const Entry* last = nullptr;
        for (const Entry& entry : in_force_) {
            if (!entry.header && blocks_[entry.block].step == step) continue;
            // Rows made here share their header's block, whatever block they replace.
            const bool same_block = open && last->header == entry.header &&
                                    (entry.header || (last->block == entry.block &&
                                                      last->element_row == entry.element_row));
            if (!same_block) {
                const std::string& header =
                    entry.header ? *entry.header : blocks_[entry.block].header;
                out.push_back(CondBlock{carried_header(header, step, entry.element_row), {}, step});
                open = &out.back();
            }
            if (entry.numbers) {
                open->rows_at_each.push_back(RowAtEach{*entry.row, *entry.numbers});
            } else {
                open->rows.push_back(*entry.row);
            }
            last = &entry;
        }
    }

private:
    static std::string carried_header(const std::string& header, std::size_t step,
                                      bool element_row) {
        std::string text = header.substr(0, header.rfind(kGroupParameter));
        if (element_row) text = replace_all(text, kSurfaceLoadKeyword, kLoadKeyword);
        text += kGroupParameter;
        text += std::to_string(step);
        return text;
    }

    bool is_surface_row(const Entry& entry) const {
        return kind_ == Kind::dload && !entry.element_row &&
               contains(blocks_[entry.block].header, kSurfaceLoadKeyword);
    }

    static const std::string& field_or_empty(const Row& row, std::size_t i) {
        static const std::string kEmpty;
        return i < row.size() ? row[i] : kEmpty;
    }

    // The name the row's first field gives its targets; an empty field means all.
    std::string name_key(const Entry& entry) const {
        const std::string& name = field_or_empty(*entry.row, 0);
        if (is_surface_row(entry)) return std::string(kSurfaceNameMark) + name;
        return name.empty() ? std::string(kAllTargets) : name;
    }

    SubKeys label_key(const std::string& label) {
        const auto found =
            labels_.try_emplace(label, static_cast<std::int64_t>(labels_.size())).first;
        // Beyond the last bit, further labels share it (no deck names that many).
        return sub_key(std::min(found->second, kSubKeyCount - 1));
    }

    // The key of a face load label P1 to P6 (looked up once per face number: a surface
    // may hold millions of faces); 0 for a face number outside 1 to 6.
    SubKeys face_key(std::int64_t face) {
        if (face < 1 || face > 6) return 0;
        std::optional<SubKeys>& key = face_keys_[static_cast<std::size_t>(face)];
        if (!key) key = label_key(std::string(kFaceLoadPrefix) + plain_int(face));
        return *key;
    }

    SubKeys sub_keys(const Entry& entry) {
        const Row& row = *entry.row;
        switch (kind_) {
            case Kind::boundary: {
                const auto first = parse_integer(field_or_empty(row, 1));
                const auto last = parse_integer(field_or_empty(row, 2));
                if (!first || !last || *first < 0 || *last >= kSubKeyCount) return 0;
                SubKeys subs = 0;
                for (std::int64_t d = *first; d <= *last; ++d) subs |= sub_key(d);
                return subs;
            }
            case Kind::cload: {
                const auto dof = parse_integer(field_or_empty(row, 1));
                return dof ? sub_key(*dof) : 0;
            }
            case Kind::dload: {
                if (!is_surface_row(entry)) return label_key(field_or_empty(row, 1));
                SubKeys faces = 0;
                for (std::int64_t face = 1; face <= 6; ++face) faces |= face_key(face);
                return faces;
            }
            case Kind::temperature:
                return sub_key(0);
        }
        return 0;
    }

    // Visits the numbers of the members of the named node or element set, the number a
    // plain integer names, or all nodes or elements for an empty name or "ALL". False
    // when the name names none of these.
    template <typename Visit>
    bool for_each_target(const std::string& name, Visit visit) const {
        const bool nodes = kind_ != Kind::dload;
        const std::vector<std::int64_t>& all = nodes ? model_.gl_node_id : model_.gl_elem_id;
        const Group* group = nullptr;
        bool generated = false;
        if (nodes) {
            if (const NodeGroupEntry* entry = model_.ngrp_dict.find(name);
                entry && entry->index < model_.ngrp.size()) {
                group = &model_.ngrp[entry->index];
                generated = contains(entry->header, kGenerate);
            }
        } else if (const std::size_t* index = model_.egrp_dict.find(name);
                   index && *index < model_.egrp.size()) {
            group = &model_.egrp[*index];
            generated = *index < model_.egrp_header.size() &&
                        contains(model_.egrp_header[*index], kGenerate);
        }
        if (group) {
            if (generated) {
                // A generated set that cannot be expanded is checked before any number.
                try {
                    for_each_generated_number(*group, name, visit);
                } catch (const Failure&) {
                    return false;
                }
                return true;
            }
            if (!group->empty() && group->is_text(0)) return false;
            for (std::size_t i = 0; i < group->size(); ++i) {
                if (!group->is_text(i)) visit(group->integer(i));
            }
            return true;
        }
        if (name.empty() || name == kAllTargets) {
            for (const std::int64_t number : all) visit(number);
            return true;
        }
        if (const auto number = parse_integer(name)) {
            visit(*number);
            return true;
        }
        return false;
    }

    // Visits the keys of an entry as number and sub-keys; false when its targets cannot
    // be resolved.
    template <typename Visit>
    bool for_each_key(const Entry& entry, SubKeys subs, Visit visit) {
        if (is_surface_row(entry)) {
            const std::size_t* index = model_.sgrp_dict.find(field_or_empty(*entry.row, 0));
            if (!index || *index >= model_.sgrp.size()) return false;
            for (const SurfacePair& pair : model_.sgrp[*index]) visit(pair[0], face_key(pair[1]));
            return true;
        }
        if (entry.numbers) {
            for (const std::int64_t number : *entry.numbers) visit(number, subs);
            return true;
        }
        return for_each_target(field_or_empty(*entry.row, 0),
                               [&](std::int64_t number) { visit(number, subs); });
    }

    // A boundary row over the degrees of freedom of subs at one target: one row per run
    // of consecutive degrees of freedom.
    void add_boundary_runs(const Entry& entry, const std::string& target, SubKeys subs,
                           std::vector<Entry>& out) {
        for (std::int64_t d = 0; d < kSubKeyCount; ++d) {
            if (!(subs & sub_key(d))) continue;
            std::int64_t last = d;
            while (last + 1 < kSubKeyCount && (subs & sub_key(last + 1))) ++last;
            Row row = *entry.row;
            row[0] = target;
            row[1] = plain_int(d);
            row[2] = plain_int(last);
            out.push_back(Entry{entry.block, &row_store_.emplace_back(std::move(row))});
            d = last;
        }
    }

    // What of an entry in force stays beside the step's own rows (keys): the entry
    // itself, or its rows at the targets and degrees of freedom the step left alone.
    void keep_survivors(const Entry& entry, SubKeys subs, const KeySet& keys,
                        std::vector<Entry>& out) {
        if (is_surface_row(entry)) {
            const std::size_t* index = model_.sgrp_dict.find(field_or_empty(*entry.row, 0));
            if (!index || *index >= model_.sgrp.size()) {
                if (!(keys.at_name(name_key(entry)) & subs)) out.push_back(entry);
                return;
            }
            const std::vector<SurfacePair>& pairs = model_.sgrp[*index];
            std::vector<const SurfacePair*> kept;
            for (const SurfacePair& pair : pairs) {
                if (!(keys.at(pair[0]) & face_key(pair[1]))) kept.push_back(&pair);
            }
            if (kept.size() == pairs.size()) {
                out.push_back(entry);
                return;
            }
            for (const SurfacePair* pair : kept) {
                Row row = *entry.row;
                row[0] = plain_int((*pair)[0]);
                if (row.size() >= 2) {
                    row[1] = std::string(kFaceLoadPrefix) + plain_int((*pair)[1]);
                }
                out.push_back(
                    Entry{entry.block, &row_store_.emplace_back(std::move(row)), nullptr, true});
            }
            return;
        }
        std::vector<std::int64_t> at_each;
        std::vector<std::pair<std::int64_t, SubKeys>> partial;  // target, what stays there
        std::size_t count = 0;
        // The degrees of freedom the step took at the first target it took any of, and
        // whether it took the same ones at every target.
        std::optional<SubKeys> common;
        bool same_everywhere = true;
        const bool resolved = for_each_key(entry, subs, [&](std::int64_t number, SubKeys own) {
            ++count;
            const SubKeys taken = keys.at(number) & own;
            if (!taken) {
                at_each.push_back(number);
                same_everywhere = false;
                return;
            }
            if (common && *common != taken) same_everywhere = false;
            common = taken;
            if (kind_ == Kind::boundary && (own & ~taken))
                partial.emplace_back(number, own & ~taken);
        });
        // What the step took at every target alike (for targets it cannot resolve: what
        // it took by the same name). The rest of a boundary range then stays one row of
        // the entry's own targets, not one row per node.
        std::optional<SubKeys> taken_everywhere;
        if (!resolved) {
            taken_everywhere = keys.at_name(name_key(entry)) & subs;
        } else if (same_everywhere && common) {
            taken_everywhere = *common;
        }
        if (taken_everywhere) {
            const SubKeys rest = subs & ~*taken_everywhere;
            if (rest == subs) {
                out.push_back(entry);
            } else if (kind_ == Kind::boundary && rest) {
                const std::size_t first = out.size();
                add_boundary_runs(entry, field_or_empty(*entry.row, 0), rest, out);
                for (std::size_t i = first; i < out.size(); ++i) out[i].numbers = entry.numbers;
            }
            return;
        }
        if (at_each.size() == count) {
            out.push_back(entry);
            return;
        }
        if (!at_each.empty()) {
            Entry kept = entry;
            kept.numbers = &number_store_.emplace_back(std::move(at_each));
            out.push_back(kept);
        }
        for (const auto& [number, rest] : partial) {
            add_boundary_runs(entry, plain_int(number), rest, out);
        }
    }

    // What is in force after the step's own rows: what stays of the entries in force,
    // then the own rows.
    void merge(const std::vector<Entry>& own) {
        std::unordered_map<std::string, SubKeys> own_by_name;
        SubKeys own_subs = 0;
        for (const Entry& entry : own) {
            const SubKeys subs = sub_keys(entry);
            own_by_name[name_key(entry)] |= subs;
            own_subs |= subs;
        }
        std::optional<KeySet> keys;
        std::vector<Entry> merged;
        merged.reserve(in_force_.size() + own.size());
        for (const Entry& entry : in_force_) {
            const SubKeys subs = sub_keys(entry);
            // Most steps either restate a row for the same targets, or touch other
            // degrees of freedom or labels: neither needs the targets' keys.
            if (!(subs & own_subs)) {
                merged.push_back(entry);
                continue;
            }
            const auto named = own_by_name.find(name_key(entry));
            if (named != own_by_name.end() && (named->second & subs) == subs) continue;
            if (!keys) keys.emplace(own_keys(own));
            keep_survivors(entry, subs, *keys, merged);
        }
        merged.insert(merged.end(), own.begin(), own.end());
        in_force_ = std::move(merged);
    }

    KeySet own_keys(const std::vector<Entry>& own) {
        KeySet keys(kind_ == Kind::dload ? model_.elem_order.size() : model_.node_order.size());
        for (const Entry& entry : own) {
            const SubKeys subs = sub_keys(entry);
            const bool resolved = for_each_key(
                entry, subs, [&](std::int64_t number, SubKeys at) { keys.add(number, at); });
            if (!resolved) keys.add_name(name_key(entry), subs);
        }
        return keys;
    }

    // The initial temperature of every node (*INITIAL CONDITIONS, TYPE=TEMPERATURE),
    // made once, when a line with OP=NEW first ends temperatures: per node number an
    // index into initial_values_, whose first text is that of a node that no line names.
    // A later line for a node replaces an earlier one; a line whose node or set cannot
    // be resolved names no node.
    void read_initial_temperatures() {
        if (!initial_values_.empty()) return;
        initial_values_.emplace_back(kNoInitialTemperature);
        initial_dense_.assign(model_.node_order.size(), 0);
        for (const InitialConditionBlock& block : model_.initial_conditions) {
            if (!contains(block.header, kInitialTemperature)) continue;
            for (const std::string& line : block.lines) {
                const std::vector<std::string_view> fields = split_view(line, ',');
                if (fields.size() < 2) continue;
                const std::string_view value = trim_space(fields[1]);
                if (!parse_number(value)) continue;
                const auto index = static_cast<std::uint32_t>(initial_values_.size());
                initial_values_.emplace_back(value);
                for_each_target(std::string(trim_space(fields[0])), [&](std::int64_t number) {
                    if (number >= 0 && static_cast<std::size_t>(number) < initial_dense_.size()) {
                        initial_dense_[static_cast<std::size_t>(number)] = index;
                    } else {
                        initial_sparse_[number] = index;
                    }
                });
            }
        }
    }

    std::size_t initial_value_index(std::int64_t node) const {
        if (node >= 0 && static_cast<std::size_t>(node) < initial_dense_.size()) {
            return initial_dense_[static_cast<std::size_t>(node)];
        }
        const auto found = initial_sparse_.find(node);
        return found == initial_sparse_.end() ? 0 : found->second;
    }

    // In place of the temperatures in force, ended by a line with OP=NEW in step `step`:
    // their nodes at their initial temperatures, under a block of the step's group
    // without amplitude. A row's whole set takes one row where its nodes start alike,
    // else each initial value is written at the nodes that start at it.
    std::vector<Entry> initial_temperatures_of(const std::vector<Entry>& ended, std::size_t step) {
        const std::string* header = &header_store_.emplace_back(
            std::string(kTemperatureKeyword) + std::string(kGroupParameter) + std::to_string(step));
        read_initial_temperatures();
        std::vector<Entry> out;
        for (const Entry& entry : ended) {
            if (entry.header) {  // already at its initial temperature
                out.push_back(entry);
                continue;
            }
            const std::string& target = field_or_empty(*entry.row, 0);
            std::vector<std::size_t> values;  // initial value index, by first appearance
            std::vector<std::vector<std::int64_t>> nodes;
            std::unordered_map<std::size_t, std::size_t> slot_of;
            std::size_t last_value = 0, last_slot = 0;  // neighbouring nodes mostly start alike
            auto visit = [&](std::int64_t number) {
                const std::size_t value = initial_value_index(number);
                if (values.empty() || value != last_value) {
                    const auto [slot, added] = slot_of.try_emplace(value, values.size());
                    if (added) {
                        values.push_back(value);
                        nodes.emplace_back();
                    }
                    last_value = value;
                    last_slot = slot->second;
                }
                nodes[last_slot].push_back(number);
            };
            bool resolved = true;
            if (entry.numbers) {
                for (const std::int64_t number : *entry.numbers) visit(number);
            } else {
                resolved = for_each_target(target, visit);
            }
            auto reset_row = [&](std::size_t value) {
                return &row_store_.emplace_back(Row{target, initial_values_[value]});
            };
            if (!resolved) {
                out.push_back(Entry{entry.block, reset_row(0), nullptr, false, header});
            } else if (values.size() == 1) {
                out.push_back(
                    Entry{entry.block, reset_row(values[0]), entry.numbers, false, header});
            } else {
                for (std::size_t i = 0; i < values.size(); ++i) {
                    out.push_back(Entry{entry.block, reset_row(values[i]),
                                        &number_store_.emplace_back(std::move(nodes[i])), false,
                                        header});
                }
            }
        }
        return out;
    }

    const CONVERTER& model_;
    Kind kind_;
    const std::vector<CondBlock>& blocks_;
    std::size_t next_block_ = 0;  // the first block of a step not yet taken
    std::vector<Entry> in_force_;
    std::unordered_map<std::string, std::int64_t> labels_;  // load label -> sub-key bit
    std::array<std::optional<SubKeys>, 7> face_keys_;       // by face number 1 to 6
    // The rows and number lists that entries made here point to; a deque keeps them in
    // place as it grows.
    std::deque<Row> row_store_;
    std::deque<std::vector<std::int64_t>> number_store_;
    std::deque<std::string> header_store_;
    std::vector<std::string> initial_values_;
    std::vector<std::uint32_t> initial_dense_;
    std::unordered_map<std::int64_t, std::uint32_t> initial_sparse_;
};

// The blocks as read with the carried blocks before the first block of their step or a
// later one; both lists are in step order.
void insert_carried(std::vector<CondBlock>& blocks, std::vector<CondBlock>& carried) {
    if (carried.empty()) return;
    std::vector<CondBlock> merged;
    merged.reserve(blocks.size() + carried.size());
    std::size_t next = 0;
    for (CondBlock& block : blocks) {
        while (next < carried.size() && carried[next].step <= block.step) {
            merged.push_back(std::move(carried[next++]));
        }
        merged.push_back(std::move(block));
    }
    while (next < carried.size()) merged.push_back(std::move(carried[next++]));
    blocks = std::move(merged);
}

}  // namespace

void CONVERTER::carry_conditions() {
    // A temperature line with OP=NEW and no rows gives the step nothing; the other kinds'
    // empty blocks are gone already (del_empty_cond).
    std::erase_if(temperature,
                  [](const CondBlock& block) { return block.op_new && block.rows.empty(); });
    KindCarrier boundary_kind(*this, Kind::boundary, boundary);
    KindCarrier cload_kind(*this, Kind::cload, cload);
    KindCarrier dload_kind(*this, Kind::dload, dload);
    KindCarrier temperature_kind(*this, Kind::temperature, temperature);
    std::vector<CondBlock> carried_boundary, carried_cload, carried_dload, carried_temperature;
    std::optional<std::int64_t> boundary_group, load_group;
    for (std::size_t s = 1; s <= steps.size(); ++s) {
        StepRecord& step = steps[s - 1];
        const auto number = static_cast<std::int64_t>(s);

        // A step that gives conditions of its own, or ends some with OP=NEW, has a group
        // of its own holding everything in force; any other keeps the group before.
        const StepTaken boundary_taken = boundary_kind.take_step(s, step.boundary_op_new);
        if (step.boundary || boundary_taken.own || boundary_taken.ended) {
            const bool any = step.boundary || !boundary_kind.empty();
            boundary_group = any ? std::optional<std::int64_t>(number) : std::nullopt;
            if (any) boundary_kind.add_carried_blocks(s, carried_boundary);
        }
        step.boundary = boundary_group;

        bool load_changed = false;
        for (const StepTaken taken : {cload_kind.take_step(s, step.cload_op_new),
                                      dload_kind.take_step(s, step.dload_op_new),
                                      temperature_kind.take_step(s, step.temperature_op_new)}) {
            load_changed = load_changed || taken.own || taken.ended;
        }
        if (step.load || load_changed) {
            const bool any = step.load || !cload_kind.empty() || !dload_kind.empty() ||
                             !temperature_kind.empty();
            load_group = any ? std::optional<std::int64_t>(number) : std::nullopt;
            if (any) {
                temperature_kind.add_carried_blocks(s, carried_temperature);
                cload_kind.add_carried_blocks(s, carried_cload);
                dload_kind.add_carried_blocks(s, carried_dload);
            }
        }
        step.load = load_group;
    }
    insert_carried(boundary, carried_boundary);
    insert_carried(cload, carried_cload);
    insert_carried(dload, carried_dload);
    insert_carried(temperature, carried_temperature);
}
