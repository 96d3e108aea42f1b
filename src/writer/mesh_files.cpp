// The mesh include files: nodes, elements, and the node, element and surface groups.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "functions/errors.h"
#include "functions/numtext.h"
#include "functions/parallel_text.h"
#include "writer/writer.h"

namespace {

// Group members and surface pairs stand in lines of at most this many.
constexpr std::size_t kMembersPerLine = 10;
constexpr const char* kSurfaceGroupHead = "!SGROUP, SGRP=";
// More threads than this gain nothing on the formatting of node lines (and cost much on
// a machine that other programs use too).
constexpr std::size_t kMaxFormatThreads = 8;

// Large files are written in windows of this many lines, formatted on several threads.
constexpr std::size_t kLineWindow = 1 << 12;

// Writes lines 0 to lines - 1, each made by line(i, text) appending it to text, in
// order. Many lines are formatted on several threads (the text is the same); a few
// are appended directly.
template <class Line>
void write_lines(ModelFileOut& out, std::size_t lines, const Line& line) {
    if (lines < 2 * kLineWindow) {
        for (std::size_t i = 0; i < lines; ++i) {
            line(i, out.text());
            out.hand_on_if_large();
        }
        return;
    }
    format_in_order(
        lines, kLineWindow, kMaxFormatThreads,
        [&](std::size_t begin, std::size_t end, std::string& text) {
            for (std::size_t i = begin; i < end; ++i) line(i, text);
        },
        [&](const std::string& text) { out.write_through(text); });
}

// The members of a group, ten to a line, each line behind a blank.
void write_members(ModelFileOut& out, const Group& group) {
    const std::size_t lines = (group.size() + kMembersPerLine - 1) / kMembersPerLine;
    write_lines(out, lines, [&](std::size_t line, std::string& text) {
        const std::size_t start = line * kMembersPerLine;
        const std::size_t stop = std::min(group.size(), start + kMembersPerLine);
        text += ' ';
        for (std::size_t i = start; i < stop; ++i) {
            if (i != start) text += ',';
            if (group.is_text(i)) {
                text += group.text(i);
            } else {
                append_int(text, group.integer(i));
            }
        }
        text += '\n';
    });
}

// The node lines of a block: a blank, the number, ", ", the coordinates joined by ",".
// The shortest round-trip text of three numbers per node is by far the largest cost of
// the model files.
void write_node_lines(ModelFileOut& out, const std::int64_t* ids, const Vec3* xyz,
                      std::size_t count) {
    write_lines(out, count, [&](std::size_t i, std::string& text) {
        text += ' ';
        append_int(text, ids[i]);
        text += ", ";
        append_plain_number(text, xyz[i][0]);
        text += ',';
        append_plain_number(text, xyz[i][1]);
        text += ',';
        append_plain_number(text, xyz[i][2]);
        text += '\n';
    });
}

}  // namespace

void WRITER::write_node_file() {
    ModelFileOut out(model_file::kNode);
    // One running position over the coordinates of all blocks.
    std::size_t coord = 0;
    for (std::size_t block = 0; block < node_key.size(); ++block) {
        const std::string& header = node_key[block];
        out.add(header);
        out.end_line();
        if (block >= node_id.size()) {
            throw Failure("the node block \"" + header + "\" has no list of node numbers");
        }
        const NumberList& ids = node_id[block];
        const std::size_t with_coords = std::min(ids.size(), nodes_coord.size() - coord);
        write_node_lines(out, ids.data(), nodes_coord.data() + coord, with_coords);
        coord += with_coords;
        if (with_coords < ids.size()) {
            throw Failure("node " + std::to_string(ids[with_coords]) + " of the node block \"" +
                          header + "\" has no coordinates");
        }
    }
    out.close();
}

void WRITER::write_elem_file() {
    ModelFileOut out(model_file::kElem);
    for (std::size_t block = 0; block < elem_key.size(); ++block) {
        const std::string& header = elem_key[block];
        out.add(header);
        out.end_line();
        if (block >= elems.size()) {
            throw Failure("the element block \"" + header + "\" has no list of elements");
        }
        const TextList& list = elems[block];
        write_lines(out, list.size(), [&](std::size_t i, std::string& text) {
            text += ' ';
            list.append_to(text, i);
            text += '\n';
        });
    }
    out.close();
}

void WRITER::write_ngrp_file() {
    ModelFileOut out(model_file::kNgrp);
    for (const auto& [name, entry] : ngrp_dict) {
        // A group made by a node block has its header line in node.msh.
        if (entry.header.empty()) continue;
        out.add(entry.header);
        out.end_line();
        if (entry.index >= ngrp.size()) {
            throw Failure("the node group \"" + name + "\" has no member list");
        }
        write_members(out, ngrp[entry.index]);
    }
    out.close();
}

void WRITER::write_egrp_file() {
    ModelFileOut out(model_file::kEgrp);
    for (std::size_t i = 0; i < egrp_header.size(); ++i) {
        // A group made by an element block has its header line in elem.msh.
        if (egrp_header[i].empty()) continue;
        out.add(egrp_header[i]);
        out.end_line();
        if (i >= egrp.size()) {
            throw Failure("the element group \"" + egrp_header[i] + "\" has no member list");
        }
        write_members(out, egrp[i]);
    }
    out.close();
}

void WRITER::write_sgrp_file() {
    ModelFileOut out(model_file::kSgrp);
    for (const auto& [name, index] : sgrp_dict) {
        out.add(kSurfaceGroupHead);
        out.add(name);
        out.end_line();
        if (index >= sgrp.size()) {
            throw Failure("the surface \"" + name + "\" has no list of element faces");
        }
        const std::vector<SurfacePair>& pairs = sgrp[index];
        const std::size_t lines = (pairs.size() + kMembersPerLine - 1) / kMembersPerLine;
        write_lines(out, lines, [&](std::size_t line, std::string& text) {
            const std::size_t start = line * kMembersPerLine;
            const std::size_t stop = std::min(pairs.size(), start + kMembersPerLine);
            text += ' ';
            for (std::size_t i = start; i < stop; ++i) {
                if (i != start) text += ',';
                append_int(text, pairs[i][0]);
                text += ',';
                append_int(text, pairs[i][1]);
            }
            text += '\n';
        });
    }
    out.close();
}
