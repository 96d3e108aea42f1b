// Local coordinate systems: the third axis of every system, the per-node marks of the
// systems that name a node, the local directions of a degree of freedom, and the
// rewriting of boundary conditions (into equations or global rows) and of concentrated
// loads (into their global components).
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "converter/converter.h"
#include "functions/numtext.h"
#include "functions/textops.h"

namespace {

constexpr std::string_view kGenerate = "GENERATE";
constexpr std::string_view kUnsupportedSystem = "NOT SUPPORTED COORDINATE SYSTEM:";
constexpr std::string_view kEquationLine = "!EQUATION\n";
// A direction component at or below this is no term of an equation.
constexpr double kEquationThreshold = 1e-08;
// A scaled load component below this gives no load row.
constexpr double kLoadThreshold = 1e-08;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 scaled(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
bool is_zero(const Vec3& v) {
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

std::string name_text(const Member& name) {
    if (const auto* n = std::get_if<std::int64_t>(&name)) return plain_int(*n);
    return std::get<std::string>(name);
}

// The system block of a row, with its third axis made.
const TransformBlock& system_block(const std::vector<TransformBlock>& transform,
                                   std::int64_t csys_id) {
    if (csys_id < 0 || static_cast<std::size_t>(csys_id) >= transform.size()) {
        throw Failure("there is no local coordinate system number " + plain_int(csys_id));
    }
    const TransformBlock& block = transform[static_cast<std::size_t>(csys_id)];
    if (block.vectors.size() < 3) {
        throw Failure("the local coordinate system of the node set \"" + block.nset +
                      "\" has no third axis");
    }
    return block;
}

// Field i of a row, checked to exist.
const std::string& field(const Row& row, std::size_t i, const char* what) {
    if (i >= row.size()) {
        throw Failure(std::string(what) + " row \"" + joined(row, ",") + "\" has no field " +
                      plain_int(static_cast<std::int64_t>(i + 1)));
    }
    return row[i];
}

std::int64_t integer_field(const Row& row, std::size_t i, const char* what) {
    const std::string& text = field(row, i, what);
    if (auto v = parse_integer(text)) return *v;
    throw Failure(std::string(what) + " row on \"" + row[0] + "\": the degree of freedom \"" +
                  text + "\" is not an integer");
}

double number_field(const Row& row, std::size_t i, const char* what) {
    const std::string& text = field(row, i, what);
    if (auto v = parse_number(text)) return *v;
    throw Failure(std::string(what) + " row on \"" + row[0] + "\": the value \"" + text +
                  "\" is not a number");
}

// The direction of local DOF d of an "R" system: the two points as read, then the axis.
const Vec3& rectangular_direction(const TransformBlock& block, std::int64_t d) {
    if (d < 1 || d > 3) {
        throw Failure("the degree of freedom " + plain_int(d) +
                      " has no direction in the local coordinate system of \"" + block.nset + "\"");
    }
    return block.vectors[static_cast<std::size_t>(d - 1)];
}

// The unit radial direction from the axis of a "C" system to the point.
Vec3 cylinder_radial(const TransformBlock& block, const Vec3& p) {
    const Vec3& x0 = block.vectors[0];
    const Vec3& z = block.vectors[2];
    const double t = dot(minus(p, x0), z);
    const Vec3 foot = {x0[0] + t * z[0], x0[1] + t * z[1], x0[2] + t * z[2]};
    return normalize(minus(p, foot));
}

// The unit direction of a point seen from the centre of an "S" system.
Vec3 sphere_radial(const TransformBlock& block, const Vec3& p) {
    return normalize(minus(p, block.vectors[0]));
}

// The unit direction in the plane of R and the axis, at right angles to R.
Vec3 sphere_meridian(const TransformBlock& block, const Vec3& r) {
    const Vec3& z0 = block.vectors[2];
    return normalize(minus(z0, scaled(r, dot(r, z0))));
}

}  // namespace

Vec3 normalize(const Vec3& v) {
    if (is_zero(v)) return v;
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

namespace {

// The members of a node set in order: a generated set expanded, every entry a number.
void for_each_node_member(const CONVERTER& model, const std::string& set,
                          const std::function<void(std::int64_t)>& visit) {
    const NodeGroupEntry* entry = model.ngrp_dict.find(set);
    if (!entry) throw Failure("\"" + set + "\" is not a node set name");
    if (entry->index >= model.ngrp.size()) throw Failure("node set \"" + set + "\" has no group");
    const Group& group = model.ngrp[entry->index];
    const std::string what = "node set \"" + set + "\"";
    if (contains(entry->header, kGenerate)) {
        for_each_generated_number(group, what, visit);
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group.is_text(i)) {
            throw Failure(what + ": \"" + group.text(i) + "\" is not a node number");
        }
        visit(group.integer(i));
    }
}

// A node number must have a row in node_csys.
void check_csys_row(const CONVERTER& model, std::int64_t node, const std::string& set) {
    if (node < 0 || static_cast<std::size_t>(node) >= model.node_csys.size()) {
        throw Failure("node " + plain_int(node) + " of the node set \"" + set +
                      "\" is not within the node numbers of the deck (0 to " +
                      plain_int(static_cast<std::int64_t>(model.node_csys.size()) - 1) + ")");
    }
}

// The marks of a node number, checked.
NodeSystemTable::Row csys_row(const CONVERTER& model, std::int64_t node, const std::string& set) {
    check_csys_row(model, node, set);
    return model.node_csys[static_cast<std::size_t>(node)];
}

// The coordinates of a member node, which must be a node of the deck.
const Vec3& node_coordinates(const CONVERTER& model, std::int64_t node, const std::string& set) {
    const std::int64_t position =
        node >= 0 && static_cast<std::size_t>(node) < model.node_order.size()
            ? model.node_order[static_cast<std::size_t>(node)]
            : -1;
    if (position < 0 || static_cast<std::size_t>(position) >= model.nodes_coord.size()) {
        throw Failure("node " + plain_int(node) + " of the node set \"" + set +
                      "\" is no node of the deck");
    }
    return model.nodes_coord[static_cast<std::size_t>(position)];
}

// The rows of one load direction: the global components of val along vec.
std::vector<Row> calc_cload(const Vec3& vec, const Member& name, double val) {
    std::vector<Row> rows;
    for (int k = 0; k < 3; ++k) {
        const double f = val * vec[static_cast<std::size_t>(k)];
        if (std::fabs(f) < kLoadThreshold) continue;
        rows.push_back({name_text(name), plain_int(k + 1), plain_number(f)});
    }
    return rows;
}

void append_rows(std::vector<Row>& out, std::vector<Row> rows) {
    for (Row& row : rows) out.push_back(std::move(row));
}

// The system number of a row: the first mark of its sample node (the first member of
// the set that field 0 names), or -1 when the row lies in no system.
std::int64_t row_system(CONVERTER& model, const Row& row, const char* what) {
    const std::string& set = field(row, 0, what);
    const NodeGroupEntry* entry = model.ngrp_dict.find(set);
    if (!entry) {
        throw Failure(std::string(what) + " row on \"" + set +
                      "\": in a model with local coordinate systems every row must name a "
                      "node set");
    }
    if (entry->index >= model.ngrp.size() || model.ngrp[entry->index].empty()) {
        throw Failure(std::string(what) + " row on \"" + set + "\": the node set has no members");
    }
    const Group& group = model.ngrp[entry->index];
    if (group.is_text(0)) {
        throw Failure(std::string(what) + " row on \"" + set + "\": \"" + group.text(0) +
                      "\" is not a node number");
    }
    const NodeSystemTable::Row slots = csys_row(model, group.integer(0), set);
    return slots[0] + slots[1] + slots[2] == -3 ? -1 : slots[0];
}

// In a deck of several steps a displacement other than 0 in a local system cannot be
// written: its equation's constant would be applied again in every step, and an
// equation holds in every step. Supports and symmetry (the value 0) are fine.
void refuse_local_displacement(const CONVERTER& model, const Row& row, std::size_t step,
                               std::int64_t system) {
    const double value = number_field(row, 3, "boundary");
    if (value == 0.0) return;
    const std::string& set = system_block(model.transform, system).nset;
    throw Failure("the boundary line \"" + joined(row, ", ") + "\" of step " +
                  std::to_string(step) + " prescribes the displacement " + plain_number(value) +
                  " in the local coordinate system of the node set \"" + set +
                  "\" (*TRANSFORM); in a deck of several steps the solver would apply it "
                  "again in every step: give the displacement in the global system, or run "
                  "the steps as decks of one step");
}

}  // namespace

void CONVERTER::calc_t() {
    node_csys.assign(node_order.size());
    for (std::size_t k = 0; k < transform.size(); ++k) {
        TransformBlock& block = transform[k];
        if (block.type != "R" && block.type != "C" && block.type != "S") {
            write_error(std::string(kUnsupportedSystem) + block.type, log_file.get());
            throw ConvertError(trans_error(block.type));
        }
        if (block.vectors.size() < 2) {
            throw Failure("the local coordinate system of the node set \"" + block.nset +
                          "\" has no data line with its two points");
        }
        const Vec3& a = block.vectors[0];
        const Vec3& b = block.vectors[1];
        block.vectors.push_back(normalize(block.type == "R" ? cross(a, b) : minus(b, a)));
        const auto number = static_cast<std::int64_t>(k);
        for_each_node_member(*this, block.nset, [&](std::int64_t node) {
            check_csys_row(*this, node, block.nset);
            for (std::int64_t& slot : node_csys.row(static_cast<std::size_t>(node))) {
                if (slot == -1) {
                    slot = number;
                    break;
                }
            }
        });
    }
}

std::string CONVERTER::make_eq(const Vec3& vec, double val, const Member& ngrp) {
    int terms = 0;
    int only = 0;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(vec[static_cast<std::size_t>(i)]) > kEquationThreshold) {
            ++terms;
            only = i;
        }
    }
    const std::string name = name_text(ngrp);
    if (terms == 1) {
        const double value = val != 0.0 ? val * vec[static_cast<std::size_t>(only)] : val;
        eq2bc.push_back({name, plain_int(only + 1), plain_int(only + 1), plain_number(value)});
        return "";
    }
    const double constant = std::fabs(vec[0]) > kEquationThreshold ? val / vec[0] : val;
    std::string text(kEquationLine);
    append_int(text, terms);
    text += ',';
    append_plain_number(text, constant);
    text += '\n';
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        const double c = vec[static_cast<std::size_t>(i)];
        if (!(std::fabs(c) > kEquationThreshold)) continue;
        if (!first) text += ',';
        first = false;
        text += name;
        text += ',';
        append_int(text, i + 1);
        text += ',';
        append_plain_number(text, c);
    }
    text += '\n';
    return text;
}

namespace {

// For each member node of the set name in a "C" or "S" system, in member order, the
// local direction of the degree of freedom d at the node (none when d has no direction
// there). Nodes without local directions (on the axis, at the centre, on the line
// through the centre along the axis) are skipped.
template <class Visit>
void for_each_node_direction(CONVERTER& m, const TransformBlock& block, const std::string& name,
                             std::int64_t d, Visit visit) {
    const Vec3& axis = block.vectors[2];
    const bool cylinder = block.type == "C";
    for_each_node_member(m, name, [&](std::int64_t node) {
        const Vec3& p = node_coordinates(m, node, name);
        const Vec3 r = cylinder ? cylinder_radial(block, p) : sphere_radial(block, p);
        if (is_zero(r)) return;
        std::optional<Vec3> direction;
        if (cylinder) {
            if (d == 1) direction = r;
            if (d == 2) direction = cross(axis, r);
        } else {
            const Vec3 z = sphere_meridian(block, r);
            if (is_zero(z)) return;
            if (d == 1) direction = r;
            if (d == 2) direction = cross(z, r);
            if (d == 3) direction = z;
        }
        visit(node, direction);
    });
}

}  // namespace

std::string CONVERTER::get_equ_text(const Row& data, std::int64_t csys_id) {
    constexpr const char* kWhat = "boundary";
    const std::string& name = field(data, 0, kWhat);
    const std::int64_t d = integer_field(data, 1, kWhat);
    const double val = number_field(data, 3, kWhat);
    const TransformBlock& block = system_block(transform, csys_id);

    if (block.type == "R") return make_eq(rectangular_direction(block, d), val, name);
    const Vec3& axis = block.vectors[2];
    if (block.type == "C" && d == 3) return make_eq(axis, val, name);

    std::string text = "# " + name + ", " + plain_int(d) + ", " + plain_number(val) + "\n";
    for_each_node_direction(*this, block, name, d,
                            [&](std::int64_t node, const std::optional<Vec3>& direction) {
                                if (direction) text += make_eq(*direction, val, node);
                            });
    return text;
}

std::vector<Row> CONVERTER::get_rot_cload(const Row& data, std::int64_t csys_id) {
    constexpr const char* kWhat = "concentrated load";
    const std::string& name = field(data, 0, kWhat);
    const std::int64_t d = integer_field(data, 1, kWhat);
    const double val = number_field(data, 2, kWhat);
    const TransformBlock& block = system_block(transform, csys_id);

    if (block.type == "R") return calc_cload(rectangular_direction(block, d), name, val);
    const Vec3& axis = block.vectors[2];
    if (block.type == "C" && d == 3) return calc_cload(axis, name, val);

    std::vector<Row> rows;
    for_each_node_direction(*this, block, name, d,
                            [&](std::int64_t node, const std::optional<Vec3>& direction) {
                                if (!direction) {
                                    throw Failure("concentrated load on \"" + name +
                                                  "\": the degree of freedom " + plain_int(d) +
                                                  " has no direction in its local coordinate "
                                                  "system");
                                }
                                append_rows(rows, calc_cload(*direction, node, val));
                            });
    return rows;
}

void CONVERTER::rot_condition() {
    for (CondBlock& block : boundary) {
        std::vector<Row> kept;
        for (Row& row : block.rows) {
            const std::int64_t system = row_system(*this, row, "boundary");
            if (system < 0) {
                kept.push_back(std::move(row));
                continue;
            }
            if (steps.size() > 1) refuse_local_displacement(*this, row, block.step, system);
            equation.push_back(get_equ_text(row, system));
        }
        for (Row& row : eq2bc) kept.push_back(std::move(row));
        eq2bc.clear();
        block.rows = std::move(kept);
    }
    std::erase_if(boundary, [](const CondBlock& block) { return block.rows.empty(); });

    std::vector<CondBlock> rotated;
    rotated.reserve(cload.size());
    for (const CondBlock& block : cload) {
        CondBlock out{block.header, {}, block.step};
        for (const Row& row : block.rows) {
            const std::int64_t system = row_system(*this, row, "concentrated load");
            if (system < 0) {
                out.rows.push_back(row);
            } else {
                append_rows(out.rows, get_rot_cload(row, system));
            }
        }
        rotated.push_back(std::move(out));
    }
    cload = std::move(rotated);
}
