// The library's face as a program sees it: only <polywind/polywind.h>, as installed.
#include <polywind/polywind.h>

#include "support/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <map>
#include <variant>

namespace {

using polywind::point;
using polywind::triangle;
// Reads coordinates back into floats, as the record holds them.
using float_json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                        std::uint64_t, float>;

// A cube's corners and its 12 triangles, wound outward.
const std::vector<point> cube_points = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                        {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
// A corner's number spells its position as 4x + 2y + z, so 5 is (1, 0, 1). The triangles come in
// pairs, one pair a side: 0 and 1 on x = 0, 2 and 3 on x = 1, then y = 0, y = 1, z = 0 and z = 1.
// Triangle 0, corners 0, 1, 3, has its normal along -x, out of the cube.
const std::vector<std::uint32_t> cube_corners = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5,
                                                 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6,
                                                 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

// Scales first, then moves, so at is where corner 0 ends up and the cube spans at to at + size.
// turned holds zero-based triangle numbers from 0 to 11; swapping the last two corners of one
// reverses its winding, and a number given twice turns it back.
polywind::mesh cube(point at = {0, 0, 0}, std::vector<int> turned = {}, float size = 1)
{
    polywind::mesh m;
    for (point p : cube_points)
        m.points.push_back({size * p[0] + at[0], size * p[1] + at[1], size * p[2] + at[2]});
    m.corners = cube_corners;
    for (int f : turned)
        std::swap(m.corners[3 * f + 1], m.corners[3 * f + 2]);
    return m;
}

// Reads the corners three at a time and ignores face_start, so it suits meshes of triangles only.
// The bound is c + 2 < size because size - 2 would wrap around on an empty mesh.
std::vector<triangle> soup_of(const polywind::mesh& m)
{
    std::vector<triangle> out;
    for (std::size_t c = 0; c + 2 < m.corners.size(); c += 3)
        out.push_back(
            {m.points[m.corners[c]], m.points[m.corners[c + 1]], m.points[m.corners[c + 2]]});
    return out;
}

// The right list's triangles are numbered after the left's, which the expected numbers below count
// on: in a sum of two cubes, triangle 8 of the second is triangle 20 of the whole.
std::vector<triangle> operator+(std::vector<triangle> a, const std::vector<triangle>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A band of three quads whose last joins the first turned over: no winding suits it.
std::vector<triangle> twisted_band()
{
    // Six triangles, two a quad. Quads 0 and 1 share the edge between top(1) and bottom(1) and
    // walk it in opposite directions, as neighbours wound alike do. The last quad takes bottom(0)
    // as c and top(0) as d, so its second triangle walks top(0) to bottom(0), the same direction
    // as quad 0's first triangle: one disagreement around the loop, which turning triangles can
    // move but not remove.
    std::vector<triangle> list;
    auto top = [](int i) { return point{float(i), 1, 0}; };
    auto bottom = [](int i) { return point{float(i), 0, 0}; };
    for (int i = 0; i < 3; i++) {
        point a = top(i), b = bottom(i);
        point c = i < 2 ? top(i + 1) : bottom(0), d = i < 2 ? bottom(i + 1) : top(0);
        list.push_back({a, b, d});
        list.push_back({a, d, c});
    }
    return list;
}

// The fixtures the record is read against its JSON on: every kind of finding.
std::vector<std::pair<const char*, std::vector<triangle>>> findings()
{
    // A, B and C make the base triangle; D and G lie off it, so that three triangles can meet on
    // the edge A to B without being copies of one another.
    const point A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{0, -1, 0}, G{0, 0, 1};
    const float nan = std::nanf(""), inf = INFINITY;
    // Details that are easy to break: the copied triangle is number 5 of the cube, repeated as
    // number 13; the outer cube starts at -1 with size 3, so it spans -1 to 2 and encloses the
    // unit cube without touching it; the strip's two triangles walk B to C in opposite directions,
    // so it is open yet wound alike. The empty list covers a report with no pieces.
    return {
        {"cube", soup_of(cube())},
        {"cube, three turned", soup_of(cube({0, 0, 0}, {1, 4, 9}))},
        {"two cubes", soup_of(cube()) + soup_of(cube({3, 0, 0}, {2}))},
        {"twisted band", twisted_band()},
        {"three on an edge", {{A, B, C}, {A, B, D}, {A, B, G}}},
        {"repeated point", {{A, B, C}, {A, A, C}, {B, C, G}}},
        {"not finite", {{A, B, C}, {point{nan, 0, 0}, B, C}, {A, point{-inf, inf, 0}, G}}},
        {"a copy", soup_of(cube()) + std::vector<triangle>{soup_of(cube())[4]}},
        {"a cube in a cube", soup_of(cube({-1, -1, -1}, {}, 3)) + soup_of(cube())},
        {"open strip", {{A, B, C}, {B, point{1, 1, 0}, C}}},
        {"nothing", {}},
    };
}

// The volume of piece i in a report's JSON, read as the double it is written as.
double volume_in(const std::string& json, std::size_t i)
{
    // Parsed with the plain json type on purpose: float_json would round the number to single
    // precision, and the comparison with the record's double would fail on volumes a float cannot
    // hold. i counts from 0.
    return nlohmann::json::parse(json)["pieces"][i]["volume"].get<double>();
}

void expect_point(const point& p, const float_json& j)
{
    for (int k = 0; k < 3; k++) {
        // A NaN equals nothing, not even itself, so values that are not finite are compared by
        // their words. The sign of a NaN has to come from signbit, since p[k] < 0 is false for
        // both signs.
        if (j[k].is_string())
            EXPECT_EQ(j[k], std::isnan(p[k]) ? (std::signbit(p[k]) ? "-NAN" : "+NAN")
                                             : (p[k] < 0 ? "-INF" : "+INF"));
        else
            EXPECT_EQ(j[k].get<float>(), p[k]);
    }
}

// The record holds what check --json prints, key for key, and no less.
TEST(Face, CheckRecordIsItsJsonKeyForKey)
{
    // One pass for each fixture; the trace puts its name into a failure message, as the checks
    // below are the same for each.
    for (const auto& [name, list] : findings()) {
        SCOPED_TRACE(name);
        const polywind::check_report r = polywind::check(list);
        // const, so that a lookup cannot insert the key it asks for as null, which would then
        // compare equal to a missing value.
        const float_json j = float_json::parse(polywind::check_json(list));
        // The number of keys is what makes the comparison complete: a key added to the JSON
        // without a field and a check here changes the 14 and fails. The pieces are held to their
        // own count in the same way.
        ASSERT_EQ(j.size(), 14u);
        EXPECT_EQ(j["file"], nullptr);
        EXPECT_EQ(j["format"], nullptr);
        EXPECT_EQ(j["schema"], 1);
        EXPECT_EQ(j["triangles"], r.triangles);
        // ASSERT and not EXPECT: with unequal lengths the loop would index past the end of the
        // shorter list.
        ASSERT_EQ(j["pieces"].size(), r.pieces.size());
        for (std::size_t i = 0; i < r.pieces.size(); i++) {
            const polywind::check_piece& p = r.pieces[i];
            const float_json& q = j["pieces"][i];
            EXPECT_EQ(q.size(), 14u);
            EXPECT_EQ(q["first"], p.first);
            EXPECT_EQ(q["triangles"], p.triangles);
            EXPECT_EQ(q["flips"], p.flips);
            EXPECT_EQ(q["closed"], p.closed);
            EXPECT_EQ(q["boundary_edges"], p.boundary_edges);
            EXPECT_EQ(q["orientable"], p.orientable);
            // Null in the JSON must mean an empty optional in the record, and the reverse; the
            // value itself is compared only where there is one.
            EXPECT_EQ(q["volume"].is_null(), !p.volume);
            if (p.volume) {
                // Taken from a fresh parse, because q holds the volume already rounded to a float.
                EXPECT_EQ(volume_in(polywind::check_json(list), i), *p.volume);
            }
            // Three states in one comparison: no winding is null, and the two windings are their
            // words.
            EXPECT_EQ(q["wound"], !p.wound ? float_json(nullptr)
                                  : *p.wound == polywind::check_winding::outward
                                      ? float_json("outward")
                                      : float_json("inward"));
            // Stops here on a mismatch, since the lines below look inside the conflict object and
            // a null has no keys.
            ASSERT_EQ(q["conflict"].is_null(), !p.conflict);
            if (p.conflict) {
                EXPECT_EQ(q["conflict"]["at"], p.conflict->at);
                EXPECT_EQ(q["conflict"]["from"], p.conflict->from);
                expect_point(p.conflict->edge[0], q["conflict"]["edge"][0]);
                expect_point(p.conflict->edge[1], q["conflict"]["edge"][1]);
                EXPECT_EQ(q["conflict"]["loop"], p.conflict->loop);
            }
            EXPECT_EQ(q["depth"], p.depth);
            EXPECT_EQ(q["inside"], p.inside ? float_json(*p.inside) : float_json(nullptr));
            // Indexed by the enum's value, so the words must stay in the order of its enumerators;
            // a new enumerator needs a word here, or the index runs past the array.
            const char* facing[] = {"out", "in", "mixed", "undecided"};
            EXPECT_EQ(q["faces"], p.faces ? float_json(facing[int(*p.faces)]) : float_json());
            EXPECT_EQ(q["turn"], p.turn);
            EXPECT_EQ(q["margin"].is_null(), !p.margin);
            if (p.margin) {
                // Read as a double for the same reason as the volume.
                EXPECT_EQ(nlohmann::json::parse(polywind::check_json(list))["pieces"][i]["margin"]
                              .get<double>(),
                          *p.margin);
            }
        }
        // As with the pieces, equal lengths come first, because i indexes both lists.
        ASSERT_EQ(j["crowded_edges"].size(), r.crowded_edges.size());
        for (std::size_t i = 0; i < r.crowded_edges.size(); i++) {
            expect_point(r.crowded_edges[i].edge[0], j["crowded_edges"][i]["edge"][0]);
            expect_point(r.crowded_edges[i].edge[1], j["crowded_edges"][i]["edge"][1]);
            EXPECT_EQ(j["crowded_edges"][i]["triangles"], r.crowded_edges[i].triangles);
        }
        EXPECT_EQ(j["repeated_points"], r.repeated_points);
        EXPECT_EQ(j["not_finite"], r.not_finite);
        EXPECT_EQ(j["degenerate"], r.degenerate);
        EXPECT_EQ(j["duplicates"], r.duplicates);
        EXPECT_EQ(j["turn"], r.turn);
        EXPECT_EQ(j["split_faces"], r.split_faces);
        EXPECT_EQ(j["bounds_volume"], r.bounds_volume);
        EXPECT_EQ(j["verdict"], polywind::check_verdict_name(r.verdict));
    }
}

// The view only refers to the caller's arrays, so they must outlive it. Faces are given either by
// face_size, here three corners by default, or by starts, in which case the callers pass 0 as the
// size.
polywind::mesh_view view(decltype(polywind::mesh_view::points) points,
                         decltype(polywind::mesh_view::corners) corners, std::size_t face_size = 3,
                         std::span<const std::uint32_t> starts = {})
{
    polywind::mesh_view v;
    v.points = points;
    v.corners = corners;
    v.face_size = face_size;
    v.face_start = starts;
    return v;
}

// One mesh, its arrays in every type a view takes, its faces as a size or as starts, and as
// triangles that hold their points: one report.
TEST(Face, EveryViewOfOneMeshGivesOneReport)
{
    // Two triangles are turned so that the report has flips in it; a mesh without findings would
    // compare less.
    const polywind::mesh m = cube({0, 0, 0}, {3, 7});
    const std::string expected = polywind::check_json(soup_of(m));
    // The doubles are widened from the same floats, so both arrays hold exactly equal coordinates
    // and the reports have no rounding to differ by.
    std::vector<float> f;
    std::vector<double> d;
    for (point p : m.points)
        for (float c : p)
            f.push_back(c), d.push_back(c);
    std::vector<std::int32_t> i32(m.corners.begin(), m.corners.end());
    std::vector<std::uint32_t> u32(m.corners.begin(), m.corners.end());
    std::vector<std::int64_t> i64(m.corners.begin(), m.corners.end());
    std::vector<std::uint64_t> u64(m.corners.begin(), m.corners.end());
    // One more start than faces: 0, 3, 6 and so on up to 36, which makes 13 for the 12 triangles.
    // The last one closes the last face, hence <= in the loop.
    std::vector<std::uint32_t> starts;
    for (std::uint32_t s = 0; s <= m.corners.size(); s += 3)
        starts.push_back(s);
    using points = decltype(polywind::mesh_view::points);
    using corners = decltype(polywind::mesh_view::corners);
    // Two coordinate types by four index types, each with a face size and with starts, makes 16
    // reports to compare with the one from the soup.
    for (points p : {points(std::span<const float>(f)), points(std::span<const double>(d))})
        for (corners c : {corners(std::span<const std::int32_t>(i32)),
                          corners(std::span<const std::uint32_t>(u32)),
                          corners(std::span<const std::int64_t>(i64)),
                          corners(std::span<const std::uint64_t>(u64))}) {
            // The variant positions name the types in a failure: "1 2" is double coordinates with
            // 64-bit signed corners.
            SCOPED_TRACE(std::to_string(p.index()) + " " + std::to_string(c.index()));
            EXPECT_EQ(polywind::check_json(view(p, c)), expected);
            EXPECT_EQ(polywind::check_json(view(p, c, 0, starts)), expected);
        }
    EXPECT_EQ(polywind::check_json(m), expected);
    // The same report with a file's name and format in its head. The first 60 characters end
    // inside the key "pieces", so this also fixes the order of the leading keys.
    const std::string named = polywind::check_json(m, {"x.stl", polywind::file_format::stl});
    EXPECT_EQ(named.substr(0, 60),
              R"({"file":"x.stl","format":"stl","schema":1,"triangles":12,"pi)");
}

// A view that is no mesh is refused before any work, with what is wrong in it.
TEST(Face, RefusesAViewThatIsNoMesh)
{
    // Nine zeros are three points, so 0 to 2 are the valid corners. The points may coincide,
    // because a view is refused for its shape and its indices, not for its geometry.
    const std::vector<float> xyz(9, 0), eight(8, 0);
    const std::vector<std::int32_t> bad = {0, 1, -1}, four = {0, 1, 2, 2};
    const std::vector<std::uint64_t> far = {0, 1, 3};
    const std::vector<std::uint32_t> ok = {0, 1, 2}, starts_low = {0, 2, 3}, starts_off = {1, 3},
                                     starts_down = {0, 3, 2};
    struct refusal {
        polywind::mesh_view view;
        const char* message;
    };
    // Each view has one thing wrong and the rest in order, so the message shows which test caught
    // it. starts_low runs from 0 to 3 as it should but gives face 0 two corners; starts_off begins
    // at 1; starts_down ends at 2 where there are 4 corners. The views point into the vectors
    // above, which must stay in scope through the loop.
    const refusal cases[] = {
        {view(eight, ok), "points: 8 coordinates, not a whole number of points (three each)"},
        {view(xyz, bad), "corners[2] = -1: no such point (3 points)"},
        {view(xyz, far), "corners[2] = 3: no such point (3 points)"},
        {view(xyz, four), "4 corners, not a whole number of faces of 3"},
        {view(xyz, ok, 2), "faces of 2 corners: a face has three or more"},
        {view(xyz, ok, 0, starts_low), "face 0: 2 corners; a face has three or more"},
        {view(xyz, ok, 0, starts_off), "face_start: must run from 0 to the number of corners (3)"},
        {view(xyz, four, 0, starts_down),
         "face_start: must run from 0 to the number of corners (4)"},
    };
    for (const refusal& c : cases) {
        try {
            polywind::check(c.view);
            // Reached only when check did not throw; without it, a view accepted by mistake would
            // pass the test.
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const polywind::mesh_error& e) {
            EXPECT_EQ(e.kind(), polywind::error_kind::invalid);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A grid of quads large enough to be gathered on several threads: the same report as its
// triangles, and of two corners that name no point, the first is the one named.
TEST(Face, GathersALargeMeshOnThreads)
{
    // 301 x 301 = 90601 points, the count in the message below, and 300 x 300 = 90000 quads with
    // 360000 corners.
    const int side = 300;
    polywind::mesh m;
    // Row by row, so the point at (x, y) has the index y * 301 + x. The height varies, which keeps
    // the quads from being all flat.
    for (int y = 0; y <= side; y++)
        for (int x = 0; x <= side; x++)
            m.points.push_back({float(x), float(y), float((x * y) % 7)});
    for (std::uint32_t y = 0; y < side; y++)
        for (std::uint32_t x = 0; x < side; x++) {
            // Around the quad in order: a at (x, y), b at (x + 1, y), c at (x + 1, y + 1), d at
            // (x, y + 1). For x = y = 0 that is 0, 1, 302, 301.
            const std::uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 2,
                                d = a + side + 1;
            m.corners.insert(m.corners.end(), {a, b, c, d});
            // The size is read before the push, so the starts come out as 0, 4, 8 and so on.
            m.face_start.push_back(std::uint32_t(m.face_start.size() * 4));
        }
    // The closing start, 360000, without which the last quad would have no end.
    m.face_start.push_back(std::uint32_t(m.corners.size()));
    std::vector<triangle> fans;
    // Splits each quad from its first corner into a, b, c and a, c, d. The library must split it
    // the same way and in the same order, or triangle numbers in the two reports would differ.
    for (std::size_t c = 0; c < m.corners.size(); c += 4) {
        const point& a = m.points[m.corners[c]];
        fans.push_back({a, m.points[m.corners[c + 1]], m.points[m.corners[c + 2]]});
        fans.push_back({a, m.points[m.corners[c + 2]], m.points[m.corners[c + 3]]});
    }
    EXPECT_EQ(polywind::check_json(m), polywind::check_json(fans));
    // Two bad corners far apart, with the later one set first: index 359995 lies near the end and
    // 123457 in the first half. Whichever thread finds its own first, the message must name the
    // lower index. 1u << 31 is also too large for a signed 32-bit number, so it must be printed as
    // unsigned.
    m.corners[m.corners.size() - 5] = 1u << 30;
    m.corners[123457] = 1u << 31;
    try {
        polywind::check(m);
        ADD_FAILURE() << "no error";
    } catch (const polywind::mesh_error& e) {
        EXPECT_STREQ(e.what(), "corners[123457] = 2147483648: no such point (90601 points)");
    }
}

// Builds the expected turn table from the numbers of the set faces: faces_set(4, {1, 3}) is 0, 1,
// 0, 1. at throws on a number outside the table, so a wrong expectation fails loudly instead of
// writing past the end.
std::vector<std::uint8_t> faces_set(std::size_t total, std::vector<int> set)
{
    std::vector<std::uint8_t> v(total, 0);
    for (int f : set)
        v.at(std::size_t(f)) = 1;
    return v;
}

// Cube A (faces 0-11) wound inward but faces 3 and 5; cube B (faces 12-23) outward but 20.
TEST(Face, OrientsByEachRule)
{
    // Turning ten of the twelve triangles leaves 3 and 5 outward and the cube mostly inward,
    // triangle 0 included. That is what separates the rules below.
    polywind::mesh a = cube({0, 0, 0}, {0, 1, 2, 4, 6, 7, 8, 9, 10, 11});
    polywind::mesh b = cube({3, 0, 0}, {8});
    std::vector<triangle> list = soup_of(a) + soup_of(b);
    struct rule_case {
        polywind::orient_rule rule;
        std::vector<int> turned;
    };
    // like_first follows triangle 0, which is inward, so the outward 3 and 5 turn and cube B is
    // not touched. each_first adds 20, the one unlike B's first triangle. outward turns the ten
    // inward triangles of A and 20 of B, eleven in all.
    const rule_case cases[] = {
        {polywind::orient_rule::like_first, {3, 5}},
        {polywind::orient_rule::each_first, {3, 5, 20}},
        {polywind::orient_rule::outward, {0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 20}},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(polywind::orient_rule_name(c.rule));
        polywind::orient_result r = polywind::orient(list, c.rule);
        EXPECT_EQ(r.turn, faces_set(24, c.turned));
        EXPECT_EQ(r.turned, c.turned.size());
        EXPECT_TRUE(r.left.empty());
        // A copy, since list is the input of the next rule too.
        std::vector<triangle> wound = list;
        polywind::turn_faces(wound, r.turn);
        polywind::check_report after = polywind::check(wound);
        // Consistent is what the default, outward, leaves: cube A inward is fixable still.
        EXPECT_EQ(after.verdict, c.rule == polywind::orient_rule::outward
                                     ? polywind::check_verdict::consistent
                                     : polywind::check_verdict::fixable);
        if (c.rule == polywind::orient_rule::outward) {
            // The first piece is cube A, as it holds the first triangle. An empty optional
            // compares unequal to outward, so a piece without a winding fails here too.
            EXPECT_TRUE(after.pieces[0].wound == polywind::check_winding::outward &&
                        after.pieces[1].wound == polywind::check_winding::outward);
        }
    }
}

// A piece that cannot be wound alike ends the call, or is left whole while the rest winds.
TEST(Face, AConflictFailsOrIsLeft)
{
    // The band takes triangles 0 to 5, so the cube's turned triangle 2 is number 8 of the whole
    // list.
    const std::vector<triangle> list = twisted_band() + soup_of(cube({5, 0, 0}, {2}));
    try {
        polywind::orient(list, polywind::orient_rule::each_first);
        ADD_FAILURE() << "no conflict";
    } catch (const polywind::mesh_error& e) {
        EXPECT_EQ(e.kind(), polywind::error_kind::conflict);
        // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
        // The triangle number after the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind("piece 1 (from triangle 1) cannot be wound "
                                              "alike: triangle ",
                                              0),
                  0u)
            << e.what();
    }
    // With leave, the band's six entries stay 0 and the cube is still wound, so 8 is the only face
    // set.
    polywind::orient_result r =
        polywind::orient(list, polywind::orient_rule::each_first, polywind::on_conflict::leave);
    EXPECT_EQ(r.turn, faces_set(list.size(), {8}));
    // Must hold before left[0] is read below.
    ASSERT_EQ(r.left.size(), 1u);
    EXPECT_EQ(r.left[0].rfind("piece 1 (from triangle 1) cannot be wound alike: ", 0), 0u);
    EXPECT_NE(r.left[0].find("no winding suits the loop"), std::string::npos);
}

// A face turns whole, each corner with its own references; turning it again gives it back.
TEST(Face, TurningTwiceGivesTheMeshBack)
{
    // A quad and a triangle, so that the rule is tested on faces of two sizes. Texture references
    // differ from corner to corner, and one is no_index, which has to travel with its corner like
    // the rest.
    polywind::mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    m.corners = {0, 1, 2, 3, 1, 4, 2};
    m.face_start = {0, 4, 7};
    m.corner_texcoords = {0, 1, 2, 3, 1, polywind::no_index, 2};
    m.corner_normals = {0, 0, 0, 0, 0, 0, 0};
    m.facet_normals = {{0, 0, 1}, {0, 0, 0}};
    const polywind::mesh before = m;
    polywind::turn_faces(m, std::vector<std::uint8_t>{1, 1});
    // A turned face keeps its first corner and reverses the others: 0, 1, 2, 3 becomes 0, 3, 2, 1,
    // and 1, 4, 2 becomes 1, 2, 4. Doing this twice restores the order, which the second turn
    // relies on.
    EXPECT_EQ(m.corners, (std::vector<std::uint32_t>{0, 3, 2, 1, 1, 2, 4}));
    EXPECT_EQ(m.corner_texcoords,
              (std::vector<std::uint32_t>{0, 3, 2, 1, 1, 2, polywind::no_index}));
    EXPECT_EQ(m.facet_normals[0], (point{-0.0f, -0.0f, -1}));
    // -0.0 equals 0.0, so a comparison of values could not tell whether the zero normal was
    // negated; only its sign bit shows that.
    EXPECT_FALSE(std::signbit(m.facet_normals[1][0])) << "no normal stays as it was";
    polywind::turn_faces(m, std::vector<std::uint8_t>{1, 1});
    EXPECT_EQ(m.corners, before.corners);
    EXPECT_EQ(m.corner_texcoords, before.corner_texcoords);
    EXPECT_EQ(m.facet_normals, before.facet_normals);
    // One byte for two faces: a table of the wrong length is refused.
    EXPECT_THROW(polywind::turn_faces(m, std::vector<std::uint8_t>{1}), polywind::mesh_error);
}

// Each format and encoding written and read back: the same triangles, and what the file was.
TEST(Face, FilesReadBackWhatWasWritten)
{
    polywind::scratch dir;
    // The coordinates are 0 and 1, which text and binary both hold exactly, so the triangles can
    // be compared for equality.
    const polywind::mesh m = cube({0, 0, 0}, {5});
    struct file_case {
        const char* name;
        std::optional<polywind::number_encoding> asked;
        polywind::file_format format;
        polywind::number_encoding read_as;
    };
    using polywind::file_format;
    const polywind::number_encoding text = polywind::number_encoding::text,
                                    binary = polywind::number_encoding::little_endian;
    // An empty asked leaves the encoding to the writer: binary for STL and PLY, text for the
    // others. "b.STL" also shows that the extension's case does not matter.
    const file_case cases[] = {
        {"a.txt", {}, file_format::text, text},  {"a.stl", {}, file_format::stl, binary},
        {"b.STL", text, file_format::stl, text}, {"a.obj", {}, file_format::obj, text},
        {"a.ply", {}, file_format::ply, binary}, {"b.ply", text, file_format::ply, text},
        {"a.off", {}, file_format::off, text},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        polywind::write(dir.at(c.name), m, {std::nullopt, c.asked});
        const polywind::mesh back = polywind::read(dir.at(c.name));
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.encoding, c.read_as);
        // Compared as triangles with their points, because a reader may number the points in
        // another order than m does.
        EXPECT_EQ(soup_of(back), soup_of(m));
        // STL and the tool's text repeat a point for each triangle that uses it, 36 in a cube, so
        // 8 means that equal points were joined on reading.
        EXPECT_EQ(back.points.size(), 8u) << "points once each";
    }
}

// A mesh with what a file can carry, through each format that holds it: the same values back,
// and one line for each kind a format drops.
TEST(Face, AttributesComeBackOrAreSaidDropped)
{
    polywind::scratch dir;
    polywind::mesh m = cube();
    // Each point gets values of its own, so attributes handed to the wrong point would show. i / 8
    // is exact in binary, and i / 255 is exactly what byte i stands for, so neither loses anything
    // on the way through a file.
    for (std::size_t i = 0; i < m.points.size(); i++) {
        m.normals.push_back({float(i), 0, 1});
        m.texcoords.push_back({float(i) / 8, 0.5f});
        m.colours.push_back({float(i) / 255, 1, 0, 1});
    }
    m.colours_as_bytes = true;
    struct carried {
        const char* name;
        polywind::number_encoding numbers;
        bool normals, texcoords, colours;
        std::vector<std::string> dropped;
    };
    using polywind::number_encoding;
    const carried cases[] = {
        {"a.ply", number_encoding::big_endian, true, true, true, {}},
        {"b.ply", number_encoding::text, true, true, true, {}},
        {"a.obj", number_encoding::text, true, true, true, {}},
        {"a.stl",
         number_encoding::little_endian,
         false,
         false,
         false,
         {"dropped 8 normals: STL holds none", "dropped 8 texture coordinates: STL holds none",
          "dropped 8 point colours: STL holds none"}},
    };
    for (const carried& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines about dropped data are the return value of write; an empty list means that the
        // format held everything.
        EXPECT_EQ(polywind::write(dir.at(c.name), m, {std::nullopt, c.numbers}), c.dropped);
        const polywind::mesh back = polywind::read(dir.at(c.name));
        EXPECT_EQ(back.encoding, c.numbers);
        EXPECT_EQ(soup_of(back), soup_of(m));
        // Compared one value a point. A mesh that comes back with references by corner keeps its
        // normals in another layout, which this comparison does not fit; the same goes for the
        // texture coordinates below.
        if (c.normals && back.corner_normals.empty()) {
            EXPECT_EQ(back.normals, m.normals);
        }
        if (c.texcoords && back.corner_texcoords.empty()) {
            EXPECT_EQ(back.texcoords, m.texcoords);
        }
        if (c.colours) {
            EXPECT_EQ(back.colours, m.colours);
            // OBJ writes fractions; PLY gives the bytes back as bytes.
            EXPECT_EQ(back.colours_as_bytes, back.format == polywind::file_format::ply);
        }
    }
    // Under strict, what was a line in the result above becomes an error, and it must come before
    // a file appears under the output's name.
    polywind::write_options strict;
    strict.strict = true;
    EXPECT_THROW(polywind::write(dir.at("c.stl"), m, strict), polywind::mesh_error);
    EXPECT_FALSE(dir.exists("c.stl"));
}

// Every failure is a mesh_error of its kind, with the tool's message.
TEST(Face, FileFailuresAreMeshErrorsOfTheirKind)
{
    polywind::scratch dir;
    dir.write("short.txt", "1 2 3\n");
    dir.write("bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n");
    const polywind::mesh m = cube();
    // system_error is the errno of the call that failed, and 0 where the content or the request
    // was at fault.
    struct failure {
        std::function<void()> call;
        polywind::error_kind kind;
        int system_error;
        std::string message;
    };
    // A directory can be opened for reading and fails at the first read, hence "cannot be read"
    // beside the missing file's "cannot be opened". /dev/full is a Linux device whose writes fail
    // with ENOSPC, which tests a failure after the open. The lambdas hold dir and m by reference
    // and run in the loop below.
    const failure cases[] = {
        {[&] { polywind::read(dir.at("none.stl")); }, polywind::error_kind::io, ENOENT,
         dir.at("none.stl") + ": cannot be opened (No such file or directory)"},
        {[&] { polywind::read(dir.path); }, polywind::error_kind::io, EISDIR,
         dir.path + ": cannot be read (Is a directory)"},
        {[&] { polywind::read(dir.at("short.txt")); }, polywind::error_kind::format, 0,
         dir.at("short.txt") + ": not in the tool's text format (fewer than nine numbers)"},
        {[&] { polywind::read(dir.at("bad.off")); }, polywind::error_kind::format, 0,
         dir.at("bad.off") + ": line 6: face index 7 out of range (3 vertices)"},
        {[&] { polywind::read_triangles(dir.at("short.txt")); }, polywind::error_kind::format, 0,
         dir.at("short.txt") + ": not in the tool's text format (fewer than nine numbers)"},
        {[&] { polywind::write(dir.at("a.3mf"), m); }, polywind::error_kind::invalid, 0,
         dir.at("a.3mf") + ": no format of this name's extension (.txt, .stl, .obj, .ply, "
                           ".off), and none given"},
        {[&] { polywind::write(dir.at("no/a.stl"), m); }, polywind::error_kind::io, ENOENT,
         dir.at("no/a.stl") + ": cannot be written (No such file or directory)"},
        {[&] { polywind::write_triangles("/dev/full", soup_of(m)); }, polywind::error_kind::io,
         ENOSPC, "/dev/full: writing failed (No space left on device)"},
    };
    for (const failure& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const polywind::mesh_error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.message;
            EXPECT_EQ(e.system_error(), c.system_error) << c.message;
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Only the two files made at the top remain, so no failed write left an output or a temporary
    // file in the directory.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"bad.off", "short.txt"}));
}

// The nine-number text as polywind reads and writes it, byte for byte.
TEST(Face, TriangleTextIsPolywinds)
{
    polywind::scratch dir;
    // Two triangles of nine numbers each: the first line has commas between its points, the second
    // mixes an exponent, a negative zero, the words for infinity and NaN, and a trailing word that
    // is not read as a number.
    dir.write("in.txt", "0 0 0, 1 0 0, 0 1 0\n1e-7 2.5 -0 +INF -NAN 3 4 5 6 rest\n");
    polywind::triangle_list list = polywind::read_triangles(dir.at("in.txt"));
    ASSERT_EQ(list.size(), 2u);
    // The fourth number of the second line: triangle 1, point 1, x.
    EXPECT_EQ(list[1][1][0], INFINITY);
    // Moving hands the triangles over and leaves the source empty, not merely valid, so it can be
    // asked for its size afterwards.
    polywind::triangle_list moved = std::move(list);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_TRUE(list.empty());
    polywind::write_triangles(dir.at("ours.txt"), moved);
    // The tool reads the same input and writes it without other options, so its output is the
    // reference for the library's bytes.
    polywind::run_result r = polywind::run_tool(dir, {"-i", "in.txt", "-o", "theirs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("ours.txt"), dir.read("theirs.txt"));
}

// Compares what the library was built as with what its header says. The number packs the three
// parts in steps of a hundred, so 1.2.3 would be 10203, which works as long as minor and patch
// stay below 100.
TEST(Face, VersionIsTheProjects)
{
    EXPECT_STREQ(polywind::library_version(), POLYWIND_VERSION_STRING);
    EXPECT_EQ(POLYWIND_VERSION, 10000 * polywind::version_major + 100 * polywind::version_minor +
                                    polywind::version_patch);
}

} // namespace
