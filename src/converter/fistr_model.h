// The in-memory model of one deck: every container the reader fills, the parse state
// of the reader, and the order tables made by the preparation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "converter/model_types.h"
#include "functions/errors.h"
#include "functions/ordered_map.h"
#include "functions/textio.h"

// The local-system marks of every node number from 0 to the deck's largest: three slots
// a row, -1 for an empty slot. Only the rows that a system names are stored, so a deck
// with a few nodes of very large numbers costs no more than its members.
class NodeSystemTable {
public:
    using Row = std::array<std::int64_t, 3>;
    static constexpr Row kEmptyRow = {-1, -1, -1};

    // A table of `rows` node numbers, every row empty.
    void assign(std::size_t rows) {
        rows_ = rows;
        marked_.clear();
    }
    std::size_t size() const { return rows_; }
    Row operator[](std::size_t node) const {
        auto found = marked_.find(node);
        return found == marked_.end() ? kEmptyRow : found->second;
    }
    // The row to fill; node must be below size().
    Row& row(std::size_t node) { return marked_.try_emplace(node, kEmptyRow).first->second; }

private:
    std::size_t rows_ = 0;
    std::unordered_map<std::size_t, Row> marked_;
};

// A position in gl_node_id or gl_elem_id, as the order tables hold it: 32 bits keep
// the tables of a large deck half as large (a deck of more numbered entities is refused).
using OrderPosition = std::int32_t;

class fistr_model {
public:
    fistr_model();
    virtual ~fistr_model() = default;

    LineRecord inp_error_log;  // [lines handed to the reader so far, last raw line]
    std::string heading;

    // Node blocks.
    std::vector<std::string> node_key;               // header per block (!NODE,NGRP=NALL)
    std::vector<NumberList> node_id;  // node numbers per block
    CoordList nodes_coord;            // all blocks, reading order

    // Element blocks.
    std::vector<std::string> elem_key;               // header per block (!ELEMENT,TYPE=342,...)
    std::vector<TextList> elems;                     // connectivity texts per block
    std::vector<NumberList> elem_id;  // element numbers per block

    // Groups.
    std::vector<Group> ngrp;
    OrderedMap<std::string, NodeGroupEntry> ngrp_dict;
    std::vector<Group> egrp;
    std::vector<std::string> egrp_header;  // parallel to egrp; "" for a group made by *ELEMENT
    OrderedMap<std::string, std::size_t> egrp_dict;
    std::vector<std::vector<std::string>> surfaces;  // data texts per *SURFACE
    std::vector<std::vector<SurfacePair>> sgrp;      // parallel to surfaces
    OrderedMap<std::string, std::size_t> sgrp_dict;

    // Contact.
    std::vector<ContactPairBlock> cpairs;
    OrderedMap<std::string, double> contact_info;  // interaction name -> friction
    std::vector<std::string> tied;

    // Materials and sections.
    std::vector<OrderedMap<std::string, std::vector<Row>>> materials;
    OrderedMap<std::string, std::size_t> mat_dict;
    std::vector<std::string> sections;

    // Amplitudes: whole header text -> index into amp; amp holds time, value, ...
    std::vector<std::vector<double>> amp;
    OrderedMap<std::string, std::size_t> amp_dict;

    // Conditions.
    std::vector<CondBlock> boundary;
    std::vector<CondBlock> temperature;
    std::vector<CondBlock> cload;
    std::vector<CondBlock> dload;  // rows follow the header directly in the deck's form
    std::vector<StepRecord> steps;

    // Local coordinate systems.
    std::vector<TransformBlock> transform;
    std::vector<std::string> equation;
    std::vector<Row> eq2bc;

    std::vector<InitialConditionBlock> initial_conditions;

    // The open conversion log (set by the driver for the conversion step).
    std::unique_ptr<TextWriter> log_file;

    // Parse state of the reader; unset until the first keyword sets it.
    std::optional<std::string> flag;
    std::string include_path;
    bool nset_flag = false;
    bool elset_flag = false;
    std::optional<std::string> mmode;
    std::optional<std::string> temp_;

    // Order tables made by the preparation.
    std::vector<OrderPosition> node_order;  // node number -> position in gl_node_id, or -1
    std::vector<std::int64_t> gl_node_id;
    std::int64_t nnode = 0;
    std::vector<OrderPosition> elem_order;  // element number -> position in gl_elem_id, or -1
    std::vector<std::int64_t> gl_elem_id;
    std::int64_t nelem = 0;

    // Local-system marks per node number: up to three system numbers, -1 for empty.
    NodeSystemTable node_csys;
};
