// Model preparation: order tables, surface pairs, sets of sets, empty conditions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "support.h"

using ::testing::HasSubstr;

using testing_support::failure_message;

namespace {

// Pushes in the given order, which counts: a generated group is read as first, last and increment.
// Numbers and texts both turn into Member, so {"EALL", 5} gives one mixed group.
Group group_of(std::initializer_list<Member> members) {
    Group g;
    for (const Member& m : members) g.push(m);
    return g;
}

// Copies the members into a plain vector, so that a test compares the whole content, length and
// order included, in one EXPECT_EQ.
std::vector<Member> members_of(const Group& g) {
    std::vector<Member> out;
    for (std::size_t i = 0; i < g.size(); ++i) out.push_back(g[i]);
    return out;
}

// The index is taken before the push, so the dictionary names the slot the group is about to get.
// egrp and egrp_header must grow together, because a group's header is found under the same index;
// an empty header means the members are listed one by one.
void add_egrp(CONVERTER& m, const std::string& name, Group g, const std::string& header = "") {
    m.egrp_dict[name] = m.egrp.size();
    m.egrp.push_back(std::move(g));
    m.egrp_header.push_back(header);
}

// Node sets carry their header inside the dictionary entry instead of in a parallel list. As with
// add_egrp, the size has to be read before the push.
void add_ngrp(CONVERTER& m, const std::string& name, Group g, const std::string& header = "") {
    m.ngrp_dict[name] = NodeGroupEntry{m.ngrp.size(), header};
    m.ngrp.push_back(std::move(g));
}

// The surface is named by its own index, "0", "1" and so on. sgrp gets an empty list at the same
// index, which get_SGROUP fills from the lines stored here.
void add_surface(CONVERTER& m, std::vector<std::string> lines) {
    m.sgrp_dict[std::to_string(m.surfaces.size())] = m.surfaces.size();
    m.surfaces.push_back(std::move(lines));
    m.sgrp.emplace_back();
}

// Marks a group as generated. The tests give this one header to sets of several names, so the set
// name written in it need not match the dictionary name.
const std::string kGen = "!EGROUP,EGRP=EG,GENERATE";

}  // namespace

// get_order joins the blocks into one list of numbers and builds a table from number to place in
// that list. The table has one slot for each number from 0 to the largest, and -1 marks a number
// that is not used.
TEST(PrepareOrder, TablesFollowTheBlocks) {
    struct Case {
        std::vector<NumberList> blocks;
        std::vector<std::int64_t> ids;
        std::vector<OrderPosition> order;
    };
    // For the blocks {10, 11} and {5} the list is 10, 11, 5. The table then has 12 slots: slot 10
    // holds 0, slot 11 holds 1, slot 5 holds 2 and the rest hold -1.
    const Case cases[] = {
        {{{1, 2, 3}}, {1, 2, 3}, {-1, 0, 1, 2}},
        {{{10, 11}, {5}}, {10, 11, 5}, {-1, -1, -1, -1, -1, 2, -1, -1, -1, -1, 0, 1}},
        // A repeated number keeps both places in the list; its slot holds the last.
        {{{4, 2}, {1, 4}}, {4, 2, 1, 4}, {-1, 2, 1, -1, 3}},
        {{{0}}, {0}, {0}},
    };
    for (const Case& c : cases) {
        CONVERTER m;
        // Nodes and elements get the same blocks, because both tables must follow the same rule.
        m.node_id = c.blocks;
        m.elem_id = c.blocks;
        m.get_order();
        EXPECT_EQ(m.gl_node_id, c.ids);
        EXPECT_EQ(m.node_order, c.order);
        // The count is the length of the list, repeats included: {4, 2}, {1, 4} counts as 4
        // although only three numbers differ.
        EXPECT_EQ(m.nnode, static_cast<std::int64_t>(c.ids.size()));
        EXPECT_EQ(m.gl_elem_id, c.ids);
        EXPECT_EQ(m.elem_order, c.order);
        EXPECT_EQ(m.nelem, static_cast<std::int64_t>(c.ids.size()));
    }
}

TEST(PrepareOrder, BadNumberingFailsWithAMessage) {
    struct Case {
        std::vector<NumberList> nodes;
        std::vector<NumberList> elements;
        const char* message;
    };
    // Each case breaks one rule and leaves the other list valid, so the message can only come from
    // that rule. The last number is the largest a signed 64-bit integer holds; a table size of one
    // more would overflow, so the range has to be refused before the size is worked out.
    const Case cases[] = {
        {{}, {{1}}, "no node block"},
        {{{1}}, {}, "no element block"},
        {{{1}, {}}, {{1}}, "node block 2 !NODE,NGRP=B has no data lines"},
        {{{1, -4}}, {{1}}, "negative node number -4"},
        {{{1}}, {{-1}}, "negative element number -1"},
        // A few nodes numbered up to 2^31 would need a table of gigabytes.
        {{{1, 2, 2147483648}}, {{1}}, "go up to 2147483648 for only 3 nodes"},
        {{{1}}, {{9223372036854775807}}, "go up to 9223372036854775807"},
    };
    for (const Case& c : cases) {
        CONVERTER m;
        m.node_id = c.nodes;
        // The message about an empty block quotes its header and counts blocks from 1, hence "node
        // block 2" for index 1.
        m.node_key = {"!NODE,NGRP=A", "!NODE,NGRP=B"};
        m.elem_id = c.elements;
        EXPECT_THAT(failure_message([&] { m.get_order(); }), HasSubstr(c.message));
    }
}

TEST(PrepareOrder, SparseButNotAbsurdNumberingWorks) {
    CONVERTER m;
    m.node_id = {{1, 1000000}};
    m.elem_id = {{1}};
    // Two nodes cost a table of 1000001 slots here, and that is accepted. The refusal of sparse
    // numbering must leave room for decks like this one.
    m.get_order();
    ASSERT_EQ(m.node_order.size(), 1000001u);
    EXPECT_EQ(m.node_order[1000000], 1);
}

TEST(PrepareSurface, PairsElementsWithTheirFace) {
    struct Case {
        Group group;
        std::string header;
        std::string line;
        std::vector<SurfacePair> pairs;
    };
    // A generated group counts from the first number to the last, both included: 1, 9, 4 gives 1,
    // 5, 9, while 5, 1, 1 gives nothing and is no failure. The face is the single digit after an
    // S, so S12 means face 1 and XS4S5 means face 4.
    const Case cases[] = {
        {group_of({7, 9}), "", "EALL,S3", {{7, 3}, {9, 3}}},
        {group_of({1, 9, 4}), kGen, "EALL,S3", {{1, 3}, {5, 3}, {9, 3}}},
        // Entries after the third of a generated group are not members.
        {group_of({1, 9, 4, 100}), kGen, "EALL,S2", {{1, 2}, {5, 2}, {9, 2}}},
        {group_of({3, 8, 5}), kGen, "EALL,S6", {{3, 6}, {8, 6}}},
        {group_of({5, 1, 1}), kGen, "EALL,S6", {}},
        {group_of({7}), "", "EALL,S12", {{7, 1}}},
        {group_of({7}), "", "EALL,XS4S5", {{7, 4}}},
    };
    for (const Case& c : cases) {
        CONVERTER m;
        add_egrp(m, "EALL", c.group, c.header);
        add_surface(m, {c.line});
        m.get_SGROUP();
        ASSERT_EQ(m.sgrp.size(), 1u);
        EXPECT_EQ(m.sgrp[0], c.pairs) << c.line;
    }
}

TEST(PrepareSurface, LinesFollowInOrderPerSurface) {
    CONVERTER m;
    add_egrp(m, "A", group_of({1, 2}));
    add_egrp(m, "B", group_of({3}));
    // Set A lists two elements and B one, so the first surface gets three pairs: its lines are
    // worked through in order, each with its own face. The second surface starts a list of its
    // own.
    add_surface(m, {"A,S1", "B,S2"});
    add_surface(m, {"B,S4"});
    m.get_SGROUP();
    EXPECT_EQ(m.sgrp[0], (std::vector<SurfacePair>{{1, 1}, {2, 1}, {3, 2}}));
    EXPECT_EQ(m.sgrp[1], (std::vector<SurfacePair>{{3, 4}}));
}

TEST(PrepareSurface, SetOfSetsResolvesToElements) {
    CONVERTER m;
    add_egrp(m, "E1", group_of({1, 2}));
    add_egrp(m, "EG", group_of({10, 14, 2}), kGen);
    add_egrp(m, "INNER", group_of({"E1"}));
    // Names a set of sets and a generated set; resolved through both.
    add_egrp(m, "OUTER", group_of({"INNER", "EG"}));
    add_surface(m, {"OUTER,S2"});
    // redirect_set has not run here, so get_SGROUP must follow the names itself: OUTER to INNER to
    // E1 for 1 and 2, then EG, where 10, 14, 2 gives 10, 12, 14.
    m.get_SGROUP();
    EXPECT_EQ(m.sgrp[0], (std::vector<SurfacePair>{{1, 2}, {2, 2}, {10, 2}, {12, 2}, {14, 2}}));
}

TEST(PrepareSurface, BadLinesAndSetsFail) {
    struct Case {
        std::string line;
        const char* message;
    };
    // Names are matched exactly: a leading blank makes " EALL" an unknown set, and "7" is looked
    // up as a name, not taken as an element number.
    const Case cases[] = {
        {"NALL", "surface line \"NALL\" is not an element set and a face label"},
        {"EALL,S1,X", "\"EALL,S1,X\" is not an element set"},
        {"EXX,S1", "\"EXX\" is not an element set name"},
        {" EALL,S1", "\" EALL\" is not an element set name"},
        {"7,S1", "\"7\" is not an element set name"},
        {"EALL,P3", "the face label \"P3\" names no face S1 to S6"},
        {"EALL,S7", "names no face"},
        {"SHORT,S1", "holds 2 numbers"},
        {"ZERO,S1", "increment 0"},
        {"DOWN,S1", "increment -2"},
        {"HUGE,S1", "more than 134217728 numbers"},
        {"MIXED,S1", "\"1, A\" is not an element number"},
        {"LOOP,S1", "names itself"},
        {"NUMS,S1", "also the number 5"},
    };
    // Every case holds all the broken sets, yet the message concerns the set on its line. A broken
    // set that no surface uses must therefore not stop the conversion.
    for (const Case& c : cases) {
        CONVERTER m;
        add_egrp(m, "EALL", group_of({1}));
        add_egrp(m, "SHORT", group_of({1, 9}), kGen);
        add_egrp(m, "ZERO", group_of({1, 9, 0}), kGen);
        add_egrp(m, "DOWN", group_of({9, 1, -2}), kGen);
        // This would be 2^62 elements, so the limit has to be checked on the computed count,
        // before any member is written out.
        add_egrp(m, "HUGE", group_of({1, std::int64_t{1} << 62, 1}), kGen);
        // A number comes first, so this is a list of elements, and the text behind it is refused
        // as a number.
        add_egrp(m, "MIXED", group_of({2, "1, A"}));
        // LOOP and LOOP2 name each other. Without a check for sets already being followed,
        // resolving them would never end.
        add_egrp(m, "LOOP", group_of({"LOOP2"}));
        add_egrp(m, "LOOP2", group_of({"LOOP"}));
        // A name comes first, so this is a set of sets, and such a set may not hold numbers as
        // well.
        add_egrp(m, "NUMS", group_of({"EALL", 5}));
        add_surface(m, {c.line});
        EXPECT_THAT(failure_message([&] { m.get_SGROUP(); }), HasSubstr(c.message)) << c.line;
    }
}

TEST(PrepareSets, SetsOfSetsTakeTheMembersOfTheNamedSets) {
    CONVERTER m;
    add_egrp(m, "E1", group_of({1, 2}));
    add_egrp(m, "E2", group_of({5}));
    add_egrp(m, "E3", group_of({"E1", "E2"}));
    // As a member of another set this counts as 10, 13, 16; the fourth entry is ignored.
    add_egrp(m, "EG", group_of({10, 16, 3, 99}), kGen);
    add_egrp(m, "E4", group_of({"E3", "EG"}));  // E3 is expanded before E4 is visited
    add_egrp(m, "E5", group_of({"E6"}));        // E6 comes later: its names stay
    add_egrp(m, "E6", group_of({"E1"}));
    add_egrp(m, "E7", group_of({3, "E1"}));  // a number first: not a set of sets
    add_ngrp(m, "N1", group_of({4, 8}));
    add_ngrp(m, "NG", group_of({1, 5, 2}), "!NGROUP,NGRP=NG,GENERATE");
    add_ngrp(m, "N2", group_of({"NG", "N1", "N1"}));
    // Works in place and in the order of the groups, so what a set receives depends on whether the
    // named set was already expanded.
    m.redirect_set();

    using V = std::vector<Member>;
    EXPECT_EQ(members_of(m.egrp[0]), (V{1, 2}));
    EXPECT_EQ(members_of(m.egrp[1]), (V{5}));
    EXPECT_EQ(members_of(m.egrp[2]), (V{1, 2, 5}));
    // A generated set keeps its raw numbers; it is spelled out only where its members are copied
    // into another set.
    EXPECT_EQ(members_of(m.egrp[3]), (V{10, 16, 3, 99}));
    EXPECT_EQ(members_of(m.egrp[4]), (V{1, 2, 5, 10, 13, 16}));
    // E5 took over what E6 held at that moment, the name E1. The later expansion of E6 does not
    // reach back to it.
    EXPECT_EQ(members_of(m.egrp[5]), (V{"E1"}));
    EXPECT_EQ(members_of(m.egrp[6]), (V{1, 2}));
    EXPECT_EQ(members_of(m.egrp[7]), (V{3, "E1"}));
    EXPECT_EQ(members_of(m.ngrp[0]), (V{4, 8}));
    // N1 is named twice and its members come twice: duplicates are kept.
    EXPECT_EQ(members_of(m.ngrp[2]), (V{1, 3, 5, 4, 8, 4, 8}));
}

TEST(PrepareSets, BadSetsOfSetsFail) {
    struct Case {
        Group group;
        const char* message;
    };
    const Case cases[] = {
        {Group{}, "node set \"S\" has no members"},
        {group_of({"NOPE"}), "\"NOPE\" is not a node set name"},
        {group_of({"A, B"}), "\"A, B\" is not a node set name"},
        {group_of({"A", 3}), "also the number 3"},
        {group_of({"A", "HUGE"}), "more than 134217728 numbers"},
        {group_of({"ZERO"}), "node set \"ZERO\" is generated with the increment 0"},
        // The whole 64-bit range once made the member count wrap to zero.
        {group_of({"A", "FULL"}), "more than 134217728 numbers"},
    };
    for (const Case& c : cases) {
        CONVERTER m;
        add_ngrp(m, "A", group_of({1}));
        // B exists, so "A, B" fails because the text is looked up as one name, not because a set
        // is absent.
        add_ngrp(m, "B", group_of({2}));
        add_ngrp(m, "HUGE", group_of({1, std::int64_t{1} << 62, 1}), "!NGROUP,NGRP=H,GENERATE");
        add_ngrp(m, "ZERO", group_of({1, 5, 0}), "!NGROUP,NGRP=Z,GENERATE");
        add_ngrp(m, "FULL",
                 group_of({std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), 1}),
                 "!NGROUP,NGRP=F,GENERATE");
        // HUGE, ZERO and FULL start with a number and are left alone by themselves; they fail only
        // when S names them.
        add_ngrp(m, "S", c.group);
        EXPECT_THAT(failure_message([&] { m.redirect_set(); }), HasSubstr(c.message));
    }
    // The element sets go through the same check, with their own wording in the message.
    CONVERTER m;
    add_egrp(m, "EMPTY", Group{});
    EXPECT_THAT(failure_message([&] { m.redirect_set(); }),
                HasSubstr("element set \"EMPTY\" has no members"));
}

TEST(PrepareConditions, BlocksWithoutRowsAreRemoved) {
    CONVERTER m;
    // Empty blocks stand on both sides of the filled one, and two blocks share GRPID=1. Removal
    // must go by the rows of each block, not by its header or place.
    m.boundary = {{"!BOUNDARY,GRPID=1", {}},
                  {"!BOUNDARY,GRPID=1", {{"A", "1", "1", "0.0"}}},
                  {"!BOUNDARY,GRPID=2", {}}};
    m.cload = {{"!CLOAD,GRPID=1", {}}, {"!CLOAD,GRPID=2", {{"A", "1", "1.0"}}}};
    m.dload = {{"!DLOAD,GRPID=1", {{"E", "P1", "1.0"}}}, {"!DLOAD,GRPID=2", {}}};
    m.temperature = {{"!TEMPERATURE,GRPID=1", {}}};
    m.del_empty_cond();
    ASSERT_EQ(m.boundary.size(), 1u);
    EXPECT_EQ(m.boundary[0].rows.size(), 1u);
    ASSERT_EQ(m.cload.size(), 1u);
    EXPECT_EQ(m.cload[0].header, "!CLOAD,GRPID=2");
    ASSERT_EQ(m.dload.size(), 1u);
    EXPECT_EQ(m.dload[0].header, "!DLOAD,GRPID=1");
    // An empty temperature block stays: del_empty_cond leaves this list alone.
    EXPECT_EQ(m.temperature.size(), 1u);
}
