// Value types of the deck model.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using Vec3 = std::array<double, 3>;

// A group member: a node or element number, or a data text (a set of sets names
// other groups by text).
using Member = std::variant<std::int64_t, std::string>;

// A node or element group. Members are kept compactly (a group of all nodes of a
// large deck holds millions of numbers); a text member is rare.
class Group {
public:
    void push_int(std::int64_t number) {
        values_.push_back(number);
        is_text_.push_back(false);
    }
    void push_text(std::string text) {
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
        const std::size_t first = values_.size();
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
    // Appends count number members, to be filled through the returned pointer (their
    // first value is 0).
    std::int64_t* append_numbers(std::size_t count) {
        const std::size_t first = values_.size();
        values_.resize(first + count);
        is_text_.resize(first + count, false);
        return values_.data() + first;
    }
    // Keeps the first count members; the ones taken off are numbers.
    void truncate(std::size_t count) {
        values_.resize(count);
        is_text_.resize(count);
    }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    bool is_text(std::size_t i) const { return is_text_[i]; }
    // Member i as a number; only for a member that is not a text.
    std::int64_t integer(std::size_t i) const { return values_[i]; }
    // Member i as a text; only for a text member.
    const std::string& text(std::size_t i) const {
        return texts_[static_cast<std::size_t>(values_[i])];
    }
    Member operator[](std::size_t i) const {
        if (is_text(i)) return text(i);
        return values_[i];
    }
    void clear() {
        values_.clear();
        is_text_.clear();
        texts_.clear();
    }
    void reserve(std::size_t n) {
        values_.reserve(n);
        is_text_.reserve(n);
    }

private:
    std::vector<std::int64_t> values_;  // the number, or the index into texts_
    std::vector<bool> is_text_;
    std::vector<std::string> texts_;
};

// A list of texts kept in large chunks (the connectivity texts of an element block):
// a few bytes of overhead per text and no doubling of one huge buffer.
class TextList {
public:
    void push_back(std::string_view text) {
        if (chunks_.empty() || chunks_.back().size() + text.size() > chunks_.back().capacity()) {
            // Chunks start small (a deck may hold many short element blocks) and grow
            // to a fixed size.
            const std::size_t next =
                chunks_.empty() ? kFirstChunk : std::min(kChunkSize, 2 * chunks_.back().capacity());
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(next, text.size()));
        }
        std::string& chunk = chunks_.back();
        chunk.append(text);
        ends_.push_back((static_cast<std::uint64_t>(chunks_.size() - 1) << 32) | chunk.size());
    }
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // Room for n texts in all.
    void reserve(std::size_t n) { ends_.reserve(n); }
    std::string_view operator[](std::size_t i) const {
        const std::uint64_t end = ends_[i];
        const std::size_t chunk = static_cast<std::size_t>(end >> 32);
        const std::size_t stop = static_cast<std::size_t>(end & 0xffffffffu);
        std::size_t start = 0;
        if (i > 0 && (ends_[i - 1] >> 32) == chunk) {
            start = static_cast<std::size_t>(ends_[i - 1] & 0xffffffffu);
        }
        return std::string_view(chunks_[chunk]).substr(start, stop - start);
    }
    std::string_view back() const { return (*this)[size() - 1]; }

    // Appends all texts of other, taking over its storage instead of copying it.
    void append(TextList&& other) {
        const std::uint64_t shift = static_cast<std::uint64_t>(chunks_.size()) << 32;
        for (std::string& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
        for (std::uint64_t end : other.ends_) ends_.push_back(end + shift);
        other.chunks_.clear();
        other.ends_.clear();
    }

private:
    static constexpr std::size_t kFirstChunk = std::size_t{1} << 10;
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    std::vector<std::string> chunks_;
    std::vector<std::uint64_t> ends_;  // chunk index << 32 | end offset in the chunk
};

// One row of a condition block: the text fields of one data line.
using Row = std::vector<std::string>;

// A boundary, temperature, concentrated-load or distributed-load block:
// [header text ending ",GRPID=" + step number, rows].
struct CondBlock {
    std::string header;
    std::vector<Row> rows;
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
    std::optional<std::int64_t> boundary;  // "BOUNDARY": group number of its boundary conditions
    std::optional<std::int64_t> load;      // "LOAD": group number of its loads
};

// A node group's entry in ngrp_dict: [index into ngrp, header text or "" for *NODE].
struct NodeGroupEntry {
    std::size_t index = 0;
    std::string header;
};

// [element number, face number]
using SurfacePair = std::array<std::int64_t, 2>;
