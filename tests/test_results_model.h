// The small model of the result conversion tests: ten nodes in two blocks (numbers 1 to
// 9 and 12), a 4-node element 1 and a 10-node element 5, with the order tables that the
// preparation makes for them.
#pragma once

#include "converter/converter.h"

inline void fill_small_model(CONVERTER& m) {
    m.heading = "TEST MODEL";
    m.node_key = {"!NODE, NGRP=NALL", "!NODE, NGRP=NALL"};
    m.node_id = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 12}};
    m.nodes_coord = {
        {0, 0, 0},     {1, 0, 0},   {0, 1, 0},   {0, 0, 1},     {0.5, 0, 0},
        {0.5, 0.5, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0, 0.5}, {-1.5, 123456.5, 1e-5}};
    m.elem_key = {"!ELEMENT,TYPE=341", "!ELEMENT,TYPE=342"};
    m.elems.resize(2);
    m.elems[0].push_back("1,1,2,3,4");
    // As the deck reader stores a 10-node line: the deck's fifth to seventh nodes moved.
    m.elems[1].push_back("5, 1, 2, 3, 4, 6, 7, 5, 8, 9, 12");
    m.elem_id = {{1}, {5}};
    m.get_order();
}
