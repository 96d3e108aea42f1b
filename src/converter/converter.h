// The deck reader with the model's preparation, and the model's side of the result
// conversion (the mesh blocks of the frd file, the result file reader).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/fistr_model.h"
#include "functions/ordered_map.h"
#include "functions/res2frd.h"

// Deck element type -> the solver's element type number.
const OrderedMap<std::string, std::string>& etype_dic();

// The regular expression pattern searched anywhere in header (first match): "" when
// it does not match, else the first group (name_only) or the whole match.
std::string get_param(const std::string& pattern, const std::string& header, bool name_only = true);

// Prints text as one line on standard output and appends text + "\n" to the log.
void write_error(const std::string& text, TextWriter* log_file);

// Whether a raw deck line continues on the next (it ends in a comma, blanks aside).
bool line_continues(std::string_view raw);

// Visits the numbers a generated group (first, last, increment) stands for, in order;
// what names the group in the failure for fewer than three entries or a bad increment.
void for_each_generated_number(const Group& group, const std::string& what,
                               const std::function<void(std::int64_t)>& visit);

// One node line read in two steps: its number first (held by the block's list even
// when the rest of the line fails), then its coordinates. Both throw Failure for a
// line that is not a node line.
struct NodeLine {
    std::array<std::string_view, 4> fields;
    std::size_t count = 0;  // fields found
    std::int64_t read_number(std::string_view text);
    Vec3 read_coordinates() const;
};

// v made unit; a vector of zeros is returned unchanged.
Vec3 normalize(const Vec3& v);

// The lines the reader goes through: the deck's own lines, then those of each
// included deck, appended while reading. Lines are cut one at a time as the reader
// asks for them; the text of a file is released once its last line has been read.
class DeckLines {
public:
    // Appends the text of a file; parent is the source whose *INCLUDE line brought it
    // in (-1 for the deck itself).
    void append(std::string text, std::string file, int parent);
    void append(MappedText text, std::string file, int parent);
    // The next line with its "\n" (the last line of a file may have none); false at
    // the end of the last file.
    bool next(std::string_view& line);
    // The line that next() returned last (which the reader found to be a data line)
    // and the data lines after it in the same file, up to the next line that begins
    // with "*" or about most bytes (cut at a line end): one text of whole lines, which
    // the reader has then read.
    std::string_view take_block(std::string_view first_line, std::size_t most);
    // The bytes of the file being read that follow the current block, when the block
    // goes on (the next line is a data line); 0 when a keyword, a comment or the end
    // of the file comes next.
    std::size_t bytes_after_block() const;
    // The lines handed out so far are no longer used: the text behind them may leave
    // memory.
    void forget_read();
    // The source of the line that next() returned last.
    int current_source() const { return last_source_; }
    const std::string& source_file(int source) const { return sources_[source].file; }
    int source_parent(int source) const { return sources_[source].parent; }

private:
    struct Source {
        MappedText text;
        std::string file;
        int parent;
    };
    std::deque<Source> sources_;
    std::size_t reading_ = 0;   // the source being read
    std::size_t pos_ = 0;       // position in its text
    std::size_t released_ = 0;  // its text before this position has left memory
    int last_source_ = -1;
};

class CONVERTER : public fistr_model, public res2frd {
public:
    CONVERTER();

    void input_heading(std::string_view text);
    void input_include_file(DeckLines& texts);

    // Data-line readers, one per parse state; text is the normalised data line.
    void input_node(std::string_view text);
    void input_elem(std::string_view text);
    // input_elem with the raw deck line of the text (whether it continues on the next).
    void input_elem_line(std::string_view text, std::string_view raw);
    void input_nset(std::string_view text);
    void input_elset(std::string_view text);
    void input_surface(std::string_view text);
    void input_contact(std::string_view text);
    void input_material(std::string_view text);
    void input_amp(std::string_view text);
    void input_temprature(std::string_view text);
    void input_boundary(std::string_view text);
    void input_cload(std::string_view text);
    void input_dload(std::string_view text);
    void input_friction(std::string_view text);
    void input_tied(std::string_view text);
    void input_transform(std::string_view text);
    void input_step(std::string_view text);
    void input_icond(std::string_view text);
    // Ends the current element block: an element whose node list is still incomplete
    // (continued over lines that never completed it) is a failure.
    void input_elem_end();

    void keyword2header(const std::string& text);
    // Reads the data lines of a long node or element block (whole lines, the first
    // not yet counted in inp_error_log) on several threads.
    // more_bytes: what follows the block in the file when the block goes on there.
    void read_block_in_parallel(std::string_view block, std::size_t more_bytes);
    // The same for a node or an element block cut into pieces at bounds (block offsets,
    // the first 0, the last the block's size), read on up to threads threads.
    void read_node_pieces(std::string_view block, const std::vector<std::size_t>& bounds,
                          std::size_t more_bytes, std::size_t threads);
    void read_element_pieces(std::string_view block, const std::vector<std::size_t>& bounds,
                             std::size_t more_bytes, std::size_t threads);
    void main_process(DeckLines& texts);

    // Preparation.
    void get_SGROUP();
    void get_order();
    void redirect_set();
    void calc_t();
    void rot_condition();
    std::string get_equ_text(const Row& data, std::int64_t csys_id);
    std::vector<Row> get_rot_cload(const Row& data, std::int64_t csys_id);
    // One constraint: an equation block, or "" after appending a row to eq2bc.
    std::string make_eq(const Vec3& vec, double val, const Member& ngrp);
    void del_empty_cond();
    // Makes each step's boundary and load groups hold the conditions in force in it: what
    // the steps before left in force, changed and added to by the step's own rows, kind
    // by kind, up to a line with OP=NEW of the kind. Runs after del_empty_cond.
    void carry_conditions();

    // Result side.
    std::string model_write();
    // The same text in pieces, in order (formatted on several threads for a large
    // model); nothing is returned when an element cannot be written.
    std::vector<std::string> model_write_pieces();
    // The same text handed to emit piece by piece as it is made; a failure ends it
    // after the pieces before the failing one.
    void model_write_to(const std::function<void(std::string&)>& emit);
    void read_resfile(const std::vector<std::string_view>& texts);
    // The same reading from the file's whole text, cut into lines as they are read.
    void read_resfile_text(std::string_view text);
    // The same into the given result state (of the file results.resfile_name) instead of
    // this model's own; the model is only read.
    void read_resfile_text(std::string_view text, res2frd& results) const;
    void write_frd(const std::string& path, std::int64_t step);

    // The groups named by a *NODE (NSET=) or *ELEMENT (ELSET=) keyword hold exactly the
    // numbers of their block: [group index, block index]. Once the reading ends, each
    // views its block's number list (bind_block_groups) instead of holding a copy.
    std::vector<std::array<std::size_t, 2>> node_block_groups;
    std::vector<std::array<std::size_t, 2>> elem_block_groups;
    void bind_block_groups();

    // Node count of the current element block's type (4, 10, 8 or 6).
    std::size_t elem_nodes = 0;
    // The fields of an element whose node list continues on the next data line.
    std::string pending_elem;
};
