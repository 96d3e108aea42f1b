// Local coordinate systems: third axes, node marks, equations, rotated loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "converter/converter.h"
#include "functions/errors.h"
#include "support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;

using testing_support::failure_message;

namespace {

// Takes numbers and texts alike, so a test can also place a member such as "B, C" that is no node
// number.
Group group_of(std::initializer_list<Member> members) {
    Group g;
    for (const Member& m : members) g.push(m);
    return g;
}

// A small model: nodes, node sets and systems, prepared up to the systems' axes.
struct Model {
    CONVERTER m;

    Model& node(std::int64_t number, Vec3 p) {
        // Number and point go to the same index of node_id[0] and nodes_coord, so the two lists
        // must grow together.
        if (m.node_id.empty()) m.node_id.emplace_back();
        m.node_id[0].push_back(number);
        m.nodes_coord.push_back(p);
        return *this;
    }
    Model& set(const std::string& name, Group g, const std::string& header = "") {
        // The entry holds the index the group is about to get, so it has to be made before the
        // push_back.
        m.ngrp_dict[name] = NodeGroupEntry{m.ngrp.size(), header};
        m.ngrp.push_back(std::move(g));
        return *this;
    }
    // Systems are numbered from 0 in the order of these calls. That index appears in node_csys and
    // is the last argument of get_equ_text and get_rot_cload.
    Model& system(const std::string& type, const std::string& nset, Vec3 a, Vec3 b) {
        m.transform.push_back({type, nset, {a, b}});
        return *this;
    }
    // The returned reference points into this Model, so the Model must outlive it. The one element
    // number is set here because the helper has no call for elements.
    CONVERTER& prepared() {
        m.elem_id = {{1}};
        m.get_order();
        m.calc_t();
        return m;
    }
};

// The "C" system of the worked example: axis through the origin along z, node 7 at (3, 4, 5).
Model& add_cylinder(Model& model) {
    // Node 7 is 5 away from the axis, so its radial direction is (3, 4, 0) / 5 = (0.6, 0.8, 0) and
    // its tangential one is z x R = (-0.8, 0.6, 0). The height 5 plays no part. The expected texts
    // and loads further down rest on these two directions.
    return model.node(7, {3, 4, 5})
        .set("S1", group_of({7}))
        .system("C", "S1", {0, 0, 0}, {0, 0, 1});
}

using Rows = std::vector<Row>;

}  // namespace

TEST(CsysVector, NormalizeKeepsZeroAndScalesOthers) {
    // A zero vector has no length to divide by, so it must come back unchanged and not as NaN. (3,
    // 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    EXPECT_EQ(normalize({0.0, -0.0, 0.0}), (Vec3{0.0, -0.0, 0.0}));
    EXPECT_EQ(normalize({3, 4, 0}), (Vec3{0.6, 0.8, 0.0}));
    EXPECT_EQ(normalize({0, 0, -2}), (Vec3{0.0, 0.0, -1.0}));
}

TEST(CsysPrepare, ThirdAxisOfEachType) {
    struct Case {
        const char* type;
        Vec3 a, b, axis;
    };
    // For R the axis is the cross product of the two points made unit: (2, 0, 0) x (0, 3, 0) = (0,
    // 0, 6) becomes (0, 0, 1). For C it runs from the first point to the second: (1, 1, 3) - (1,
    // 1, 1) = (0, 0, 2), again (0, 0, 1). The S row starts at the origin and gives (0, 4, 3) / 5.
    // Two equal points leave the zero vector.
    const Case cases[] = {
        {"R", {1, 0, 0}, {0, 1, 0}, {0.0, 0.0, 1.0}}, {"R", {2, 0, 0}, {0, 3, 0}, {0.0, 0.0, 1.0}},
        {"R", {1, 0, 0}, {2, 0, 0}, {0.0, 0.0, 0.0}},  // parallel points: zero stays
        {"C", {1, 1, 1}, {1, 1, 3}, {0.0, 0.0, 1.0}}, {"S", {0, 0, 0}, {0, 4, 3}, {0.0, 0.8, 0.6}},
        {"C", {1, 1, 1}, {1, 1, 1}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        Model model;
        CONVERTER& m = model.node(1, {0, 0, 0})
                           .set("A", group_of({1}))
                           .system(c.type, "A", c.a, c.b)
                           .prepared();
        ASSERT_EQ(m.transform[0].vectors.size(), 3u);
        EXPECT_EQ(m.transform[0].vectors[2], c.axis) << c.type;
        EXPECT_EQ(m.transform[0].vectors[0], c.a);  // the points stay as read
    }
}

TEST(CsysPrepare, NodeMarksFillFromTheLeft) {
    Model model;
    for (std::int64_t n = 1; n <= 12; ++n) model.node(n, {0, 0, 0});
    // A names node 5 twice, so system 0 takes two of its three slots and system 1 the last one,
    // which leaves none for system 3. A slot of -1 is free.
    model.set("A", group_of({5, 2, 5}))
        .set("B", group_of({5}))
        .set("G", group_of({1, 10, 3, 2}), "!NGROUP,NGRP=G,GENERATE")
        .set("C", group_of({5}))
        .system("R", "A", {1, 0, 0}, {0, 1, 0})
        .system("R", "B", {1, 0, 0}, {0, 1, 0})
        .system("C", "G", {0, 0, 0}, {0, 0, 1})
        .system("S", "C", {0, 0, 0}, {0, 0, 1});
    CONVERTER& m = model.prepared();
    // Rows are indexed by the node number itself, so the largest number, 12, needs 13 rows, and
    // row 0 belongs to no node.
    ASSERT_EQ(m.node_csys.size(), 13u);
    using Slots = std::array<std::int64_t, 3>;
    EXPECT_EQ(m.node_csys[5], (Slots{0, 0, 1}));  // a fourth system finds no free slot
    EXPECT_EQ(m.node_csys[2], (Slots{0, -1, -1}));
    // GENERATE takes 1, 10, 3 as first, last and increment, which gives 1, 4, 7 and 10. The fourth
    // number of the set, 2, is not used: node 2 has no mark of system 2.
    for (std::int64_t n : {1, 4, 7, 10}) EXPECT_EQ(m.node_csys[n], (Slots{2, -1, -1})) << n;
    for (std::int64_t n : {0, 3, 6, 8, 9, 11, 12}) EXPECT_EQ(m.node_csys[n], (Slots{-1, -1, -1}));
}

// A deck of a few nodes, one of a very large number: every number up to it has its row,
// and the marks land on the members (the rows are not all held in memory).
TEST(CsysPrepare, MarksOfAVeryLargeNodeNumber) {
    constexpr std::int64_t kLarge = 97234692;
    Model model;
    // The largest number stands in the middle of the list, so the row count cannot come from the
    // last node or from the number of nodes.
    model.node(1, {0, 0, 0}).node(kLarge, {1, 0, 0}).node(3, {0, 1, 0});
    model.set("A", group_of({kLarge, 3}))
        .set("B", group_of({kLarge}))
        .system("R", "A", {1, 0, 0}, {0, 1, 0})
        .system("C", "B", {0, 0, 0}, {0, 0, 1});
    CONVERTER& m = model.prepared();
    using Slots = std::array<std::int64_t, 3>;
    ASSERT_EQ(m.node_csys.size(), static_cast<std::size_t>(kLarge + 1));
    EXPECT_EQ(m.node_csys[kLarge], (Slots{0, 1, -1}));
    EXPECT_EQ(m.node_csys[3], (Slots{0, -1, -1}));
    EXPECT_EQ(m.node_csys[kLarge - 1], (Slots{-1, -1, -1}));
    EXPECT_EQ(m.node_csys[1], (Slots{-1, -1, -1}));
}

TEST(CsysPrepare, UnsupportedTypeIsLoggedAndStopsTheConversion) {
    TempDir dir;
    Model model;
    model.node(1, {0, 0, 0})
        .set("A", group_of({1}))
        .system("R", "A", {1, 0, 0}, {0, 1, 0})
        .system("T", "A", {1, 0, 0}, {0, 1, 0})
        .system("R", "A", {1, 0, 0}, {0, 1, 0});
    // calc_t writes the unsupported type to the log before it raises the error, so the log has to
    // be open by then.
    model.m.log_file = std::make_unique<TextWriter>((dir / "convert.log").string());
    try {
        model.prepared();
        FAIL() << "no ConvertError";
    } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), trans_error("T"));
        EXPECT_THAT(std::string(e.what()), ::testing::EndsWith("\"T\""));
    }
    // Closing writes out what is still buffered, so the file is complete when it is read back.
    model.m.log_file->close();
    EXPECT_EQ(read_file(dir / "convert.log"), "NOT SUPPORTED COORDINATE SYSTEM:T\n");
    // The system before the failing one is prepared, the one after it is not.
    EXPECT_EQ(model.m.transform[0].vectors.size(), 3u);
    EXPECT_EQ(model.m.transform[2].vectors.size(), 2u);
    // The mark set for system 0 survives the failure; nothing is rolled back.
    EXPECT_EQ(model.m.node_csys[1][0], 0);
}

TEST(CsysPrepare, BadSetsFail) {
    struct Case {
        Group group;
        std::string header;
        const char* message;
    };
    const std::string gen = "!NGROUP,NGRP=A,GENERATE";
    // The nodes are 1 and 2, so 50 lies above the table and -3 below it. A text member cannot be a
    // row index. GENERATE needs three numbers, and with an increment of 0 it would never get from
    // 1 to 2.
    const Case cases[] = {
        {group_of({1, 50}), "", "node 50 of the node set \"A\" is not within the node numbers"},
        {group_of({-3}), "", "node -3 of the node set \"A\""},
        {group_of({1, "B, C"}), "", "\"B, C\" is not a node number"},
        {group_of({1, 2}), gen, "holds 2 numbers"},
        {group_of({1, 2, 0}), gen, "increment 0"},
    };
    for (const Case& c : cases) {
        Model model;
        model.node(1, {0, 0, 0}).node(2, {0, 0, 0}).set("A", c.group, c.header);
        model.system("R", "A", {1, 0, 0}, {0, 1, 0});
        EXPECT_THAT(failure_message([&] { model.prepared(); }), HasSubstr(c.message));
    }
    Model missing;
    missing.node(1, {0, 0, 0}).system("C", "NOPE", {0, 0, 0}, {0, 0, 1});
    EXPECT_THAT(failure_message([&] { missing.prepared(); }),
                HasSubstr("\"NOPE\" is not a node set name"));
    // The set is valid here, so the failure can only come from the empty point list, which leaves
    // nothing to build an axis from.
    Model no_points;
    no_points.node(1, {0, 0, 0}).set("A", group_of({1}));
    no_points.m.transform.push_back({"R", "A", {}});
    EXPECT_THAT(failure_message([&] { no_points.prepared(); }), HasSubstr("two points"));
}

TEST(CsysEquation, MakeEqBlocksAndGlobalRows) {
    struct Case {
        Vec3 vec;
        double val;
        Member name;
        std::string text;
        Rows rows;
    };
    // A component is a term when its size is above 1e-08. Two or three terms give an equation
    // block with the term count and the value; the value is divided by the x component if that is
    // a term, so 0.5 / 0.6 = 0.8333333333333334, while (0, 0.6, 0.8) keeps 0.5. A single term
    // gives no text but a row in eq2bc, with the value times the component: 0.5 * 2.0 = 1.0.
    const Case cases[] = {
        {{0.0, 0.6, 0.8}, 0.5, "S1", "!EQUATION\n2,0.5\nS1,2,0.6,S1,3,0.8\n", {}},
        {{0.6, 0.8, 0.0}, 0.5, "S1", "!EQUATION\n2,0.8333333333333334\nS1,1,0.6,S1,2,0.8\n", {}},
        {{0.6, 0.0, 0.8},
         0.5,
         std::int64_t{12},
         "!EQUATION\n2,0.8333333333333334\n12,1,0.6,12,3,0.8\n",
         {}},
        {{0.5, 0.5, 0.5}, 1.0, "S1", "!EQUATION\n3,2.0\nS1,1,0.5,S1,2,0.5,S1,3,0.5\n", {}},
        // 1e-08 itself is no term.
        {{1.0, 1e-08, 0.0}, 0.5, "S1", "", {{"S1", "1", "1", "0.5"}}},
        {{0.0, -1.0, 0.0}, 0.5, "S1", "", {{"S1", "2", "2", "-0.5"}}},
        {{0.0, 0.0, 2.0}, 0.5, std::int64_t{7}, "", {{"7", "3", "3", "1.0"}}},
        // A zero value is kept as it is, its sign included.
        {{0.0, 0.0, -1.0}, -0.0, "S1", "", {{"S1", "3", "3", "-0.0"}}},
        {{-1.0, 0.0, 0.0}, 0.0, "S1", "", {{"S1", "1", "1", "0.0"}}},
        {{0.0, 0.0, 0.0}, 0.5, "S1", "!EQUATION\n0,0.5\n\n", {}},
    };
    for (const Case& c : cases) {
        CONVERTER m;
        EXPECT_EQ(m.make_eq(c.vec, c.val, c.name), c.text);
        EXPECT_EQ(m.eq2bc, c.rows);
    }
}

TEST(CsysEquation, RectangularSystemUsesThePointsAsRead) {
    struct Case {
        Vec3 a, b;
        Row row;
        std::string text;
        Rows rows;
    };
    // The first point is the direction of DOF 1 without being made unit: (2, 0, 0) turns 0.5 into
    // 1.0, and (1, 1, 0) gives the coefficients 1.0 and 1.0. Values are parsed and printed anew,
    // so 1.E-5 comes out as 1e-05.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {"S1", "1", "1", "0.5"}, "", {{"S1", "1", "1", "0.5"}}},
        {{2, 0, 0}, {0, 1, 0}, {"S1", "1", "1", "0.5"}, "", {{"S1", "1", "1", "1.0"}}},
        {{1, 1, 0},
         {0, 1, 0},
         {"S1", "1", "1", "0.5"},
         "!EQUATION\n2,0.5\nS1,1,1.0,S1,2,1.0\n",
         {}},
        {{1, 0, 0}, {0, 1, 0}, {"S1", "3", "3", "0.5"}, "", {{"S1", "3", "3", "0.5"}}},
        // The last DOF is not read: only the first direction is constrained.
        {{1, 0, 0}, {0, 1, 0}, {"S1", "1", "3", "0.0"}, "", {{"S1", "1", "1", "0.0"}}},
        {{1, 0, 0}, {0, 1, 0}, {"S1", "2", "2", "1.E-5"}, "", {{"S1", "2", "2", "1e-05"}}},
    };
    for (const Case& c : cases) {
        Model model;
        // The node's place (9, 9, 9) has no influence: the directions of an R system are the same
        // everywhere, so the output can keep the set name S1 in place of node numbers.
        CONVERTER& m = model.node(1, {9, 9, 9})
                           .set("S1", group_of({1}))
                           .system("R", "S1", c.a, c.b)
                           .prepared();
        EXPECT_EQ(m.get_equ_text(c.row, 0), c.text);
        EXPECT_EQ(m.eq2bc, c.rows);
    }
    Model model;
    CONVERTER& m = model.node(1, {0, 0, 0})
                       .set("S1", group_of({1}))
                       .system("R", "S1", {1, 0, 0}, {0, 1, 0})
                       .prepared();
    // DOF 0 is an error in an R system, whereas the cylindrical test below expects just the
    // comment line for it.
    EXPECT_THAT(failure_message([&] {
                    m.get_equ_text({"S1", "0", "0", "1.0"}, 0);
                }),
                HasSubstr("degree of freedom 0 has no direction"));
}

TEST(CsysEquation, CylindricalWorkedExample) {
    struct Case {
        Row row;
        std::string text;
        Rows rows;
    };
    // The value lines are 0.2 / 0.6 = 0.33333333333333337 for DOF 1 and 0.2 / -0.8 = -0.25 for DOF
    // 2. Both directions depend on the node, so the terms name node 7, after a comment line with
    // set, DOF and value. DOF 3 runs along the axis, alike for all members, and stays one row on
    // S1 without a comment line.
    const Case cases[] = {
        {{"S1", "1", "1", "0.2"},
         "# S1, 1, 0.2\n!EQUATION\n2,0.33333333333333337\n7,1,0.6,7,2,0.8\n",
         {}},
        {{"S1", "2", "2", "0.2"}, "# S1, 2, 0.2\n!EQUATION\n2,-0.25\n7,1,-0.8,7,2,0.6\n", {}},
        {{"S1", "3", "3", "0.2"}, "", {{"S1", "3", "3", "0.2"}}},
        {{"S1", "1", "1", "0"}, "# S1, 1, 0.0\n!EQUATION\n2,0.0\n7,1,0.6,7,2,0.8\n", {}},
        // No direction for DOF 0: the comment line alone.
        {{"S1", "0", "0", "1.E-5"}, "# S1, 0, 1e-05\n", {}},
    };
    for (const Case& c : cases) {
        Model model;
        add_cylinder(model);
        CONVERTER& m = model.prepared();
        EXPECT_EQ(m.get_equ_text(c.row, 0), c.text);
        EXPECT_EQ(m.eq2bc, c.rows);
    }
}

TEST(CsysEquation, PerNodeDirectionsSkipAxisAndCentre) {
    Model model;
    model
        .node(1, {0, 0, 4})  // on the axis / on the line through the centre along z
        .node(2, {2, 0, 0})  // radial along x
        .node(3, {0, 0, 0})  // the centre
        .set("S1", group_of({1, 2, 3}))
        .system("C", "S1", {0, 0, 0}, {0, 0, 1})
        .system("S", "S1", {0, 0, 0}, {0, 0, 1});
    CONVERTER& m = model.prepared();
    // Nodes 1 and 3 lie on the axis and have no radial direction, so they are passed over without
    // an error. Node 2 has the single term x and goes to eq2bc, which leaves the comment line
    // alone as text.
    EXPECT_EQ(m.get_equ_text({"S1", "1", "1", "0.5"}, 0), "# S1, 1, 0.5\n");
    EXPECT_EQ(m.eq2bc, (Rows{{"2", "1", "1", "0.5"}}));
    // Rows gather in eq2bc from call to call, so it is emptied before the next check.
    m.eq2bc.clear();
    // Sphere: node 2 has R = x and z = the global z; z x R = y.
    EXPECT_EQ(m.get_equ_text({"S1", "2", "2", "0.5"}, 1), "# S1, 2, 0.5\n");
    EXPECT_EQ(m.eq2bc, (Rows{{"2", "2", "2", "0.5"}}));
    m.eq2bc.clear();
    EXPECT_EQ(m.get_equ_text({"S1", "3", "3", "0.5"}, 1), "# S1, 3, 0.5\n");
    EXPECT_EQ(m.eq2bc, (Rows{{"2", "3", "3", "0.5"}}));
    // Node 1 is above the sphere's centre, where z x R is zero. It gets no load even for DOF 1,
    // just as it got no row for DOF 3 above.
    EXPECT_EQ(m.get_rot_cload({"S1", "1", "2.0"}, 1), (Rows{{"2", "1", "2.0"}}));
}

TEST(CsysEquation, MemberThatIsNoNodeFails) {
    Model model;
    // 8 lies within the order table but is no node of the deck.
    model.node(7, {3, 4, 5}).node(9, {1, 1, 1});
    model.set("S1", group_of({7, 8})).system("C", "S1", {0, 0, 0}, {0, 0, 1});
    // Preparing passes because 8 is below the largest number, 9. The gap shows only when the
    // coordinates of node 8 are needed for its own direction.
    CONVERTER& m = model.prepared();
    EXPECT_THAT(failure_message([&] {
                    m.get_equ_text({"S1", "1", "1", "0.2"}, 0);
                }),
                HasSubstr("node 8 of the node set \"S1\" is no node of the deck"));
    EXPECT_THAT(failure_message([&] {
                    m.get_rot_cload({"S1", "2", "1.0"}, 0);
                }),
                HasSubstr("node 8"));
}

TEST(CsysLoad, RotatedLoadRows) {
    struct Case {
        const char* type;
        Vec3 a, b;
        Row row;
        Rows rows;
    };
    // Each global component gets load times direction: 10 * (0.6, 0.8, 0) gives 6 and 8. Parts
    // smaller than 1e-08 are dropped, so 5e-09 leaves no row, but 1e-08 itself stays, unlike a
    // component of that size in make_eq. R rows keep the set name; C rows name the node, except
    // along the axis.
    const Case cases[] = {
        {"R",
         {0.6, 0.8, 0.0},
         {0, 1, 0},
         {"S1", "1", "10.0"},
         {{"S1", "1", "6.0"}, {"S1", "2", "8.0"}}},
        {"R",
         {1, 1, 0},
         {0, 1, 0},
         {"S1", "1", "10.0"},
         {{"S1", "1", "10.0"}, {"S1", "2", "10.0"}}},
        {"R", {1, 0, 0}, {0, 1, 0}, {"S1", "1", "0.0"}, {}},
        {"R", {1, 0, 0}, {0, 1, 0}, {"S1", "1", "5e-09"}, {}},
        {"R", {1, 0, 0}, {0, 1, 0}, {"S1", "1", "1e-08"}, {{"S1", "1", "1e-08"}}},
        // DOF 2 takes the second point as read; DOF 3 the unit third axis, here
        // (0, 0, 1) x (-4, 3, 0) = (-3, -4, 0) made unit.
        {"R", {0, 0, 1}, {-4, 3, 0}, {"S1", "2", "0.5"}, {{"S1", "1", "-2.0"}, {"S1", "2", "1.5"}}},
        {"R",
         {0, 0, 1},
         {-4, 3, 0},
         {"S1", "3", "10.0"},
         {{"S1", "1", "-6.0"}, {"S1", "2", "-8.0"}}},
        {"C", {0, 0, 0}, {0, 0, 1}, {"S1", "2", "10.0"}, {{"7", "1", "-8.0"}, {"7", "2", "6.0"}}},
        {"C", {0, 0, 0}, {0, 0, 1}, {"S1", "1", "10.0"}, {{"7", "1", "6.0"}, {"7", "2", "8.0"}}},
        {"C", {0, 0, 0}, {0, 0, 1}, {"S1", "3", "10.0"}, {{"S1", "3", "10.0"}}},
    };
    for (const Case& c : cases) {
        Model model;
        CONVERTER& m = model.node(7, {3, 4, 5})
                           .set("S1", group_of({7}))
                           .system(c.type, "S1", c.a, c.b)
                           .prepared();
        EXPECT_EQ(m.get_rot_cload(c.row, 0), c.rows) << c.type << " " << c.row[2];
    }
}

TEST(CsysLoad, BadLoadRowsFail) {
    Model model;
    add_cylinder(model);
    // Adds an R system with index 1 beside the C system with index 0, so that DOF 4 is tried on
    // both kinds.
    model.system("R", "S1", {1, 0, 0}, {0, 1, 0});
    CONVERTER& m = model.prepared();
    EXPECT_THAT(failure_message([&] { m.get_rot_cload({"S1", "1"}, 0); }), HasSubstr("no field 3"));
    EXPECT_THAT(failure_message([&] {
                    m.get_rot_cload({"S1", "X", "1.0"}, 0);
                }),
                HasSubstr("\"X\" is not an integer"));
    EXPECT_THAT(failure_message([&] {
                    m.get_rot_cload({"S1", "4", "1.0"}, 0);
                }),
                HasSubstr("degree of freedom 4 has no direction"));
    EXPECT_THAT(failure_message([&] {
                    m.get_rot_cload({"S1", "4", "1.0"}, 1);
                }),
                HasSubstr("degree of freedom 4 has no direction"));
}

TEST(CsysRewrite, BoundaryRowsStaySplitOrVanish) {
    Model model;
    model.node(1, {0, 0, 0}).node(2, {3, 4, 0}).node(3, {5, 0, 0}).node(4, {3, 4, 0});
    // By index, system 0 holds node 2, system 1 holds node 4, and systems 2 and 3 both hold node
    // 3. Node 1 is in none.
    model.set("OUT", group_of({1}))
        .set("ONE", group_of({2}))
        .set("TWO", group_of({4}))
        // First node outside every system: the row stays although node 3 lies in one.
        .set("FIRSTOUT", group_of({1, 3}))
        .set("BOTH", group_of({3}))
        .system("R", "ONE", {1, 0, 0}, {0, 1, 0})
        .system("C", "TWO", {0, 0, 0}, {0, 0, 1})
        .system("C", "BOTH", {0, 0, 0}, {0, 0, 1})
        .system("R", "BOTH", {0, 1, 0}, {0, 0, 1});
    CONVERTER& m = model.prepared();
    m.boundary = {
        {"!BOUNDARY,GRPID=1",
         {{"OUT", "1", "3", "0.0"},
          {"ONE", "1", "1", "0.5"},
          {"TWO", "1", "1", "1.2"},
          {"FIRSTOUT", "2", "2", "0.0"}}},
        {"!BOUNDARY,GRPID=1", {{"TWO", "2", "2", "0.0"}}},
        {"!BOUNDARY,GRPID=2", {}},
        // Node 3 is in the systems 2 and 3: the row follows system 2 (radial along x).
        {"!BOUNDARY,GRPID=2", {{"BOTH", "1", "1", "0.1"}}},
    };
    m.cload = {
        {"!CLOAD,GRPID=1", {{"OUT", "1", "1.0"}, {"TWO", "2", "10.0"}, {"FIRSTOUT", "3", "2.0"}}},
        {"!CLOAD,GRPID=2", {{"ONE", "2", "0.0"}}},
    };
    m.rot_condition();

    // The second block held only a row that turned into an equation, and the third had no rows
    // from the start, so two of the four blocks remain.
    ASSERT_EQ(m.boundary.size(), 2u);
    EXPECT_EQ(m.boundary[0].header, "!BOUNDARY,GRPID=1");
    // Rows outside the systems keep their order. The row for ONE has a single term, passes through
    // eq2bc and is put back at the end of its own block, although it stood second.
    EXPECT_EQ(
        m.boundary[0].rows,
        (Rows{{"OUT", "1", "3", "0.0"}, {"FIRSTOUT", "2", "2", "0.0"}, {"ONE", "1", "1", "0.5"}}));
    EXPECT_EQ(m.boundary[1].header, "!BOUNDARY,GRPID=2");
    EXPECT_EQ(m.boundary[1].rows, (Rows{{"3", "1", "1", "0.1"}}));
    // There is one entry for each rotated boundary row, in reading order, empty when the row went
    // to eq2bc. Node 4 at (3, 4, 0) has the directions of the worked example, so the values are
    // 1.2 / 0.6 = 2.0 and 0.0 / -0.8 = -0.0. Node 3 is on the x axis and leaves its comment line
    // alone.
    EXPECT_THAT(m.equation, ElementsAre("", "# TWO, 1, 1.2\n!EQUATION\n2,2.0\n4,1,0.6,4,2,0.8\n",
                                        "# TWO, 2, 0.0\n!EQUATION\n2,-0.0\n4,1,-0.8,4,2,0.6\n",
                                        "# BOTH, 1, 0.1\n"));
    EXPECT_TRUE(m.eq2bc.empty());

    ASSERT_EQ(m.cload.size(), 2u);
    // Load rows are replaced where they stand, unlike boundary rows: the two rows for node 4, 10 *
    // (-0.8, 0.6), take the place of the row on TWO.
    EXPECT_EQ(
        m.cload[0].rows,
        (Rows{
            {"OUT", "1", "1.0"}, {"4", "1", "-8.0"}, {"4", "2", "6.0"}, {"FIRSTOUT", "3", "2.0"}}));
    EXPECT_TRUE(m.cload[1].rows.empty());  // stays until the empty blocks are removed
    m.del_empty_cond();
    EXPECT_EQ(m.cload.size(), 1u);
}

TEST(CsysRewrite, RowsMustNameAUsableNodeSet) {
    struct Case {
        Row row;
        const char* message;
    };
    // The first member of the named set decides which system a row follows. A bare node number, an
    // empty set, a text member or a number above the table therefore cannot be placed and has to
    // fail.
    const Case cases[] = {
        {{"7", "1", "1", "0.0"}, "boundary row on \"7\": in a model with local coordinate systems"},
        {{"EMPTY", "1", "1", "0.0"}, "the node set has no members"},
        {{"NAMES", "1", "1", "0.0"}, "\"A, B\" is not a node number"},
        {{"HIGH", "1", "1", "0.0"}, "node 99 of the node set \"HIGH\""},
    };
    for (const Case& c : cases) {
        Model model;
        add_cylinder(model);
        // No system refers to these three sets, so preparing passes and the failure comes from
        // rot_condition.
        model.set("EMPTY", Group{}).set("NAMES", group_of({"A, B"})).set("HIGH", group_of({99}));
        CONVERTER& m = model.prepared();
        m.boundary = {{"!BOUNDARY,GRPID=1", {c.row}}};
        EXPECT_THAT(failure_message([&] { m.rot_condition(); }), HasSubstr(c.message));
        // Without the boundary rows the second failure can only come from the load row on the same
        // name.
        m.boundary.clear();
        m.cload = {{"!CLOAD,GRPID=1", {Row{c.row[0], "1", "1.0"}}}};
        EXPECT_THAT(failure_message([&] { m.rot_condition(); }), HasSubstr("\"" + c.row[0] + "\""));
    }
}

// A deck with a cylindrical system read by the deck reader and prepared in the
// driver's order.
TEST(CsysDeck, CylindricalSystemConvertsEndToEnd) {
    const std::string deck =
        "*NODE, NSET=NALL\n"
        "1, 0.0, 0.0, 0.0\n"
        "2, 1.0, 0.0, 0.0\n"
        "3, 0.0, 1.0, 0.0\n"
        "7, 3.0, 4.0, 5.0\n"
        "*ELEMENT, TYPE=C3D4, ELSET=EALL\n"
        "1, 1, 2, 3, 7\n"
        "*NSET, NSET=S1\n"
        "7\n"
        "*NSET, NSET=FIX\n"
        "1, 2, 3\n"
        "*TRANSFORM, NSET=S1, TYPE=C\n"
        "0., 0., 0., 0., 0., 1.\n"
        "*STEP\n"
        "*STATIC\n"
        "*BOUNDARY\n"
        "FIX, 1, 3\n"
        "S1, 1, 1, 0.2\n"
        "S1, 2, 2, 0.2\n"
        "S1, 3, 3, 0.2\n"
        "*CLOAD\n"
        "S1, 2, 10.0\n"
        "*END STEP\n";
    TempDir dir;
    CONVERTER m;
    m.log_file = std::make_unique<TextWriter>((dir / "convert.log").string());
    DeckLines lines;
    lines.append(deck, "deck.inp", -1);
    m.main_process(lines);
    m.get_SGROUP();
    m.get_order();
    m.redirect_set();
    ASSERT_FALSE(m.transform.empty());
    // rot_condition uses the marks and third axes that calc_t sets, so it must follow it. Turning
    // the rows can leave blocks without any, so del_empty_cond comes last.
    m.calc_t();
    m.rot_condition();
    m.del_empty_cond();

    // The empty third entry belongs to the DOF 3 row on S1, which needs no equation.
    EXPECT_THAT(m.equation,
                ElementsAre("# S1, 1, 0.2\n!EQUATION\n2,0.33333333333333337\n7,1,0.6,7,2,0.8\n",
                            "# S1, 2, 0.2\n!EQUATION\n2,-0.25\n7,1,-0.8,7,2,0.6\n", ""));
    ASSERT_EQ(m.boundary.size(), 1u);
    // The FIX row has no value in the deck and gets 0.0. Of the three rows on S1 only the one
    // along the axis is still a boundary row.
    EXPECT_EQ(m.boundary[0].rows, (Rows{{"FIX", "1", "3", "0.0"}, {"S1", "3", "3", "0.2"}}));
    ASSERT_EQ(m.cload.size(), 1u);
    EXPECT_EQ(m.cload[0].rows, (Rows{{"7", "1", "-8.0"}, {"7", "2", "6.0"}}));
}
