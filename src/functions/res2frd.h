// State of the result conversion: which result kinds a solver result file carries,
// where each kind lies in a record, and the result tables of the current step.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "functions/ordered_map.h"
#include "functions/uninit_allocator.h"

// A dense table of doubles in row order.
struct ResultTable {
    std::size_t rows = 0;
    std::size_t cols = 0;
    // Sized by allocate_resarray, which fills every cell.
    std::vector<double, UninitAllocator<double>> cells;

    double* row(std::size_t r) { return cells.data() + r * cols; }
    const double* row(std::size_t r) const { return cells.data() + r * cols; }
};

class res2frd {
public:
    res2frd();
    virtual ~res2frd() = default;

    double ttime = 0.0;
    std::int64_t totalnum = 0;
    bool newstep = true;
    OrderedMap<std::string, std::int64_t> nres_dict;
    OrderedMap<std::string, std::int64_t> eres_dict;
    std::vector<std::string> nflags;
    std::vector<std::string> eflags;
    ResultTable node_res;
    ResultTable elem_res;
    OrderedMap<std::string, std::string> res_dict;
    // The result file being read, named in the reader's failures ("" when unknown).
    std::string resfile_name;

    // mode 0: the nodal side; mode 1: the element side.
    void get_result_dict(const std::vector<std::int64_t>& nums,
                         const std::vector<std::string>& results, int mode);
    void extract_result(int mode);
    void allocate_resarray(std::int64_t num, int mode);
    // A record too short for a selected kind, a kind beyond the table's width or a row
    // beyond the last is a failure.
    void get_data(const std::vector<double>& data, int mode, std::int64_t idx);
    // The two-line frd block header; adds 1 to totalnum first.
    std::string frd_head(std::int64_t step, std::int64_t nnode);
};
