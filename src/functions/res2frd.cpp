// Result tables: which result kinds a solver result file carries, where each kind's
// values lie in a record, and the tables that collect one step's values.
#include "functions/res2frd.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>
#include <vector>

#include "functions/errors.h"
#include "functions/frd_format.h"

namespace {

// The kinds that reach the frd file, per side, in the order their blocks are written.
constexpr std::array<std::string_view, 2> kNodalKinds = {"DISPLACEMENT", "REACTION_FORCE"};
// Order matters here: extract_result tests the kinds in this sequence, so it also fixes which
// block of columns comes first in a table row. Both arrays need the same length, since
// extract_result binds either one to a single reference.
constexpr std::array<std::string_view, 2> kElementKinds = {"ElementalSTRAIN", "ElementalSTRESS"};
// Components per kind: a vector on nodes, a symmetric tensor on elements.
constexpr std::size_t kNodalWidth = 3;
constexpr std::size_t kElementWidth = 6;

constexpr std::string_view kHeadStep = "    1PSTEP";
constexpr std::string_view kHeadResult = "  100CL  ";

// Run first by the methods that take a mode, because their later tests are only "mode == 0" and
// would treat a stray 2 as the element side.
void check_mode(int mode) {
    if (mode != 0 && mode != 1) {
        throw Failure("result side " + std::to_string(mode) +
                      " is neither 0 (nodes) nor 1 (elements)");
    }
}

std::size_t group_width(int mode) {
    return mode == 0 ? kNodalWidth : kElementWidth;
}

// Sets count doubles to zero; a large table on several threads, so that its fresh pages
// fault in side by side rather than one after the other.
void fill_zero(double* cells, std::size_t count) {
    constexpr std::size_t kParallelFrom = std::size_t{1} << 20;
    constexpr std::size_t kMaxThreads = 8;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread, which also keeps the divisions below valid.
    const std::size_t threads =
        count < kParallelFrom
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
    // Neighbouring slices share their rounded bound, so no cell is missed or filled twice: 1048577
    // cells on 8 threads give seven slices of 131072 and a last one of 131073.
    auto fill = [&](std::size_t t) {
        std::fill(cells + count * t / threads, cells + count * (t + 1) / threads, 0.0);
    };
    // The calling thread fills slice 0 itself. The jthreads join when this vector is destroyed, so
    // the whole table is zero on return.
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(fill, t);
    fill(0);
}

}  // namespace

res2frd::res2frd() {
    res_dict.set("DISPLACEMENT", "DISP");
    res_dict.set("REACTION_FORCE", "FORC");
    res_dict.set("ElementalSTRAIN", "TOSTRAIN");
    res_dict.set("ElementalSTRESS", "STRESS");
}

// Turns component counts into start offsets by a running sum: counts 3, 6, 3 put their labels at
// 0, 3 and 9. Surplus counts are ignored, a repeated label keeps its last offset, and entries from
// earlier calls stay unless the dictionary is emptied.
void res2frd::get_result_dict(const std::vector<std::int64_t>& nums,
                              const std::vector<std::string>& results, int mode) {
    check_mode(mode);
    if (nums.size() < results.size()) {
        throw Failure(std::to_string(results.size()) + " result labels but only " +
                      std::to_string(nums.size()) + " component counts");
    }
    auto& dict = mode == 0 ? nres_dict : eres_dict;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        dict.set(results[i], start);
        if (__builtin_add_overflow(start, nums[i], &start)) {
            throw Failure("the component counts of the result labels are too large");
        }
    }
}

// Needs the offsets from get_result_dict. Kinds are appended without clearing, so a second call on
// a filled list would give each kind found another block of columns.
void res2frd::extract_result(int mode) {
    check_mode(mode);
    const auto& kinds = mode == 0 ? kNodalKinds : kElementKinds;
    const auto& dict = mode == 0 ? nres_dict : eres_dict;
    auto& flags = mode == 0 ? nflags : eflags;
    for (std::string_view kind : kinds) {
        if (dict.contains(std::string(kind))) flags.emplace_back(kind);
    }
}

void res2frd::allocate_resarray(std::int64_t num, int mode) {
    check_mode(mode);
    // Outside a new step the existing table is kept, so rows already stored survive while further
    // records are added.
    if (!newstep) return;
    if (num < 0) throw Failure("a result table cannot have " + std::to_string(num) + " rows");
    auto& table = mode == 0 ? node_res : elem_res;
    const auto& flags = mode == 0 ? nflags : eflags;
    table.rows = static_cast<std::size_t>(num);
    table.cols = flags.size() * group_width(mode);
    table.cells.resize(table.rows * table.cols);
    fill_zero(table.cells.data(), table.cells.size());
}

// Copies the selected kinds out of one record into row idx, packed side by side in flag order.
// With both element kinds selected, strain fills columns 0 to 5 and stress 6 to 11, wherever they
// lie in the record.
void res2frd::get_data(const std::vector<double>& data, int mode, std::int64_t idx) {
    check_mode(mode);
    auto& table = mode == 0 ? node_res : elem_res;
    const auto& flags = mode == 0 ? nflags : eflags;
    const auto& dict = mode == 0 ? nres_dict : eres_dict;
    const std::size_t width = group_width(mode);
    if (idx < 0 || static_cast<std::size_t>(idx) >= table.rows) {
        throw Failure("row " + std::to_string(idx) + " lies outside the result table of " +
                      std::to_string(table.rows) + " rows");
    }
    // The flags may have grown since the table was sized; without this test the copy would run
    // into the next row or past the last one.
    if (flags.size() * width > table.cols) {
        throw Failure("the result kinds selected now need " + std::to_string(flags.size() * width) +
                      " columns, but this step's table was made with " +
                      std::to_string(table.cols) +
                      " (the first result file of the step listed fewer kinds)");
    }
    double* row = table.row(static_cast<std::size_t>(idx));
    for (std::size_t j = 0; j < flags.size(); ++j) {
        std::int64_t start = dict.at(flags[j]);
        // The start is compared with the size first so that the unsigned subtraction cannot wrap.
        // With 8 values, start 6 and width 6, only 2 remain and the record is refused.
        if (start < 0 || static_cast<std::uint64_t>(start) > data.size() ||
            data.size() - static_cast<std::size_t>(start) < width) {
            throw Failure("the record holds " + std::to_string(data.size()) + " values, but " +
                          flags[j] + " needs the values " + std::to_string(start) + " to " +
                          std::to_string(static_cast<std::uint64_t>(start) + width - 1) +
                          " (counting from 0)");
        }
        const double* src = data.data() + start;
        for (std::size_t c = 0; c < width; ++c) row[j * width + c] = src[c];
    }
}

// Each call counts as one block, so call it once per block written, with ttime already set to the
// step's time.
std::string res2frd::frd_head(std::int64_t step, std::int64_t nnode) {
    ++totalnum;
    std::string out;
    out.reserve(160);
    out += kHeadStep;
    out.append(14, ' ');
    append_int_right(out, totalnum, 12);
    append_int_right(out, step, 12);
    out.append(11, ' ');
    out += '1';
    out.append(10, ' ');
    out += '\n';
    out += kHeadResult;
    // Three digits up to step 899; beyond that the field widens and the line grows.
    append_int_right(out, 100 + step, 0);
    append_fixed_form(out, ttime);
    append_int_right(out, nnode, 12);
    out.append(21, ' ');
    out += '0';
    append_int_right(out, step, 5);
    out.append(11, ' ');
    out += '1';
    out += '\n';
    return out;
}
