// Value types of the deck model.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "functions/uninit_allocator.h"

using Vec3 = std::array<double, 3>;

// The node or element numbers of one block; the coordinates of all nodes. Sized
// without zeros: the threads that read a long block write their parts of the lists
// directly, each bringing in the fresh memory of its own part.
using NumberList = std::vector<std::int64_t, UninitAllocator<std::int64_t>>;
using CoordList = std::vector<Vec3, UninitAllocator<Vec3>>;

// A group member: a node or element number, or a data text (a set of sets names
// other groups by text).
using Member = std::variant<std::int64_t, std::string>;

// A node or element group. Members are kept compactly (a group of all nodes of a
// large deck holds millions of numbers); a text member is rare. A group that holds
// exactly the numbers of one node or element block may view that block's number list
// instead of holding a copy (borrow()); the list must then stay as it is for as long as
// the group views it. Any change to the group first takes a copy of its own.
class Group {
public:
    void push_int(std::int64_t number) {
        own();
        values_.push_back(number);
        is_text_.push_back(false);
    }
    void push_text(std::string text) {
        own();
        values_.push_back(static_cast<std::int64_t>(texts_.size()));
        is_text_.push_back(true);
        texts_.push_back(std::move(text));
    }
    void push(const Member& m) {
        if (std::holds_alternative<std::int64_t>(m)) {
            push_int(std::get<std::int64_t>(m));
        } else {
            push_text(std::get<std::string>(m));
        }
    }
    // Appends member i of another group.
    void push_from(const Group& other, std::size_t i) {
        if (other.is_text(i)) {
            push_text(other.text(i));
        } else {
            push_int(other.integer(i));
        }
    }
    // Appends all members of another group, in order.
    void append(const Group& other) {
        own();
        const std::size_t first = values_.size();
        if (other.borrowed_) {
            values_.insert(values_.end(), other.borrowed_, other.borrowed_ + other.borrowed_size_);
            is_text_.resize(values_.size(), false);
            return;
        }
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
        is_text_.insert(is_text_.end(), other.is_text_.begin(), other.is_text_.end());
        if (other.texts_.empty()) return;
        // Text members hold indices into the texts: shifted behind the ones held here.
        const auto shift = static_cast<std::int64_t>(texts_.size());
        for (std::size_t i = 0; i < other.size(); ++i) {
            if (other.is_text(i)) values_[first + i] += shift;
        }
        texts_.insert(texts_.end(), other.texts_.begin(), other.texts_.end());
    }
    // The group becomes a view of numbers (all members numbers, in order), which must
    // stay unchanged in place while the group views them.
    void borrow(const NumberList& numbers) {
        clear();
        borrowed_ = numbers.data();
        borrowed_size_ = numbers.size();
    }
    // Whether the group views a list it does not hold.
    bool borrowed() const { return borrowed_ != nullptr; }
    std::size_t size() const { return borrowed_ ? borrowed_size_ : values_.size(); }
    bool empty() const { return size() == 0; }
    bool is_text(std::size_t i) const { return !borrowed_ && is_text_[i]; }
    // Member i as a number; only for a member that is not a text.
    std::int64_t integer(std::size_t i) const { return borrowed_ ? borrowed_[i] : values_[i]; }
    // Member i as a text; only for a text member.
    const std::string& text(std::size_t i) const {
        return texts_[static_cast<std::size_t>(values_[i])];
    }
    Member operator[](std::size_t i) const {
        if (is_text(i)) return text(i);
        return integer(i);
    }
    void clear() {
        values_.clear();
        is_text_.clear();
        texts_.clear();
        borrowed_ = nullptr;
        borrowed_size_ = 0;
    }
    void reserve(std::size_t n) {
        own();
        values_.reserve(n);
        is_text_.reserve(n);
    }

private:
    // A viewed list becomes a copy of the group's own.
    void own() {
        if (!borrowed_) return;
        values_.assign(borrowed_, borrowed_ + borrowed_size_);
        is_text_.assign(borrowed_size_, false);
        borrowed_ = nullptr;
        borrowed_size_ = 0;
    }

    std::vector<std::int64_t> values_;  // the number, or the index into texts_
    std::vector<bool> is_text_;
    std::vector<std::string> texts_;
    const std::int64_t* borrowed_ = nullptr;  // the viewed numbers, when borrowed
    std::size_t borrowed_size_ = 0;
};

// A list of texts (the connectivity texts of element blocks). A text that is a list of
// plain numbers ("5,1,20405,3": digits only, no leading zero, no blank, each below
// 2^32, at most kMostNumberFields of them) is kept as those numbers, four bytes each,
// and made again from them when asked for: the same bytes, since such a text is the
// only way to write its numbers. Any other text is kept as it is. Both are kept in
// large chunks: a few bytes of overhead per text and no doubling of one huge buffer.
class TextList {
public:
    static constexpr std::size_t kMostNumberFields = 21;
    // Room for the longest text made from numbers: ten digits a number and the commas.
    static constexpr std::size_t kMostNumberText = kMostNumberFields * 11;

    // One text of the list, by value: a view of the kept text, or the text made from
    // the kept numbers. It converts to a std::string_view valid while it lives.
    class Text {
    public:
        operator std::string_view() const { return view(); }
        std::string_view view() const {
            return std::string_view(external_ ? external_ : made_.data(), size_);
        }
        std::size_t size() const { return size_; }
        friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

    private:
        friend class TextList;
        const char* external_ = nullptr;
        std::size_t size_ = 0;
        std::array<char, kMostNumberText> made_;
    };

    void push_back(std::string_view text);
    // The numbers of a text of plain numbers (see above), written to out (room for
    // kMostNumberFields); their count, or 0 for any other text.
    static std::size_t plain_numbers(std::string_view text, std::uint32_t* out);
    // Appends the text of count plain numbers (at most kMostNumberFields).
    void push_numbers(const std::uint32_t* numbers, std::size_t count);
    // Appends the text of the fields joined by ",".
    void push_fields(const std::string_view* fields, std::size_t count);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The size of the next chunk for numbers (room for texts of fields numbers each)
    // and of the next chunk for texts (bytes), each made when first needed: a list
    // whose size is known is then held without unused room.
    void reserve(std::size_t texts, std::size_t fields, std::size_t bytes) {
        planned_numbers_ = texts * fields;
        planned_bytes_ = bytes;
    }
    Text operator[](std::size_t i) const;
    Text back() const { return (*this)[size() - 1]; }
    // Appends text i to out.
    void append_to(std::string& out, std::size_t i) const;

    // Appends all texts of other, taking over its storage instead of copying it.
    void append(TextList&& other);

private:
    // Consecutive texts kept the same way: as numbers, `fields` of them a text, from
    // position `at` of number chunk `chunk`; or (fields == 0) as texts, from entry `at`
    // of ends_.
    struct Run {
        std::size_t first = 0;  // index of the run's first text
        std::size_t fields = 0;
        std::size_t chunk = 0;
        std::size_t at = 0;
    };
    static constexpr std::size_t kFirstChunk = std::size_t{1} << 10;
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    static constexpr std::size_t kFirstNumberChunk = std::size_t{1} << 8;
    static constexpr std::size_t kNumberChunkSize = std::size_t{1} << 18;

    const Run& run_of(std::size_t i) const;
    // Writes the text of numbers, count of them, to out; returns its length.
    static std::size_t make_text(const std::uint32_t* numbers, std::size_t count, char* out);
    void push_text_parts(const std::string_view* fields, std::size_t count, std::size_t bytes);

    std::size_t size_ = 0;
    std::size_t planned_numbers_ = 0;
    std::size_t planned_bytes_ = 0;
    std::vector<Run> runs_;
    std::vector<std::vector<std::uint32_t>> numbers_;
    std::vector<std::string> chunks_;
    std::vector<std::uint64_t> ends_;  // chunk index << 32 | end offset in the chunk
};

// One row of a condition block: the text fields of one data line.
using Row = std::vector<std::string>;

// A row that stands for one line at each number of a list: the number takes the place of
// its first field. It holds a condition carried into a later step at the members of a
// set whose other members that step gave values of their own.
struct RowAtEach {
    Row fields;
    std::vector<std::int64_t> numbers;
};

// A boundary, temperature, concentrated-load or distributed-load block:
// [header text ending ",GRPID=" + step number, rows]; step is the 1-based number of
// the step whose lines opened it, or of the step it was carried into.
struct CondBlock {
    CondBlock() = default;
    CondBlock(std::string header_text, std::vector<Row> block_rows, std::size_t block_step = 0)
        : header(std::move(header_text)), rows(std::move(block_rows)), step(block_step) {}
    std::string header;
    std::vector<Row> rows;
    std::size_t step = 0;
    std::vector<RowAtEach> rows_at_each;  // written after rows
    // Opened by a line with OP=NEW: its rows are the step's own, read after that line
    // ended what earlier steps left in force; without rows it gives the step nothing.
    bool op_new = false;
};

// [interaction name, then the pair's data texts]
struct ContactPairBlock {
    std::string interaction;
    std::vector<std::string> lines;
};

// A local coordinate system: [type, node set name, points a and b as read (a second
// data line adds two more), then the unit third axis appended by the preparation].
struct TransformBlock {
    std::string type;
    std::string nset;
    std::vector<Vec3> vectors;
};

// [header text, data texts]
struct InitialConditionBlock {
    std::string header;
    std::vector<std::string> lines;
};

// One analysis step; a field exists only once something set it.
struct StepRecord {
    std::optional<std::int64_t> substeps;  // "SUBSTEPS"
    std::optional<std::string> type;       // "TYPE": "FIXED" or "AUTO"
    std::optional<std::string> increment;  // "increment"
    // "BOUNDARY" and "LOAD": the group numbers of its boundary conditions and of its loads
    // (temperatures, concentrated and distributed loads). The reader sets the step's own
    // number when the step has lines of the kind; carry_conditions then makes them the
    // groups in force in the step.
    std::optional<std::int64_t> boundary;
    std::optional<std::int64_t> load;
    // Whether the step holds a line with OP=NEW of each kind (*BOUNDARY; *CLOAD; *DLOAD or
    // *DSLOAD; *TEMPERATURE): such a line ends the conditions of its kind that earlier
    // steps left in force; its data lines are then the step's rows of the kind.
    bool boundary_op_new = false;
    bool cload_op_new = false;
    bool dload_op_new = false;
    bool temperature_op_new = false;
};

// A node group's entry in ngrp_dict: [index into ngrp, header text or "" for *NODE].
struct NodeGroupEntry {
    std::size_t index = 0;
    std::string header;
};

// [element number, face number]
using SurfacePair = std::array<std::int64_t, 2>;
