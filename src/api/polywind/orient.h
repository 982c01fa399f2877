// Orientation: which faces to turn so that faces joined by an edge are wound alike, by one of
// the rules of `polywind-mesh orient`, and turning them.
#pragma once

#include "polywind/mesh.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace polywind {

enum class orient_rule {
    // Every face looking out of the material: a closed piece outward (positive volume), a
    // cavity inside one inward, an open piece by the side the winding number of the whole
    // mesh reads for it (as its walk winds it where that is not clear). orient's default.
    outward,
    // The faces joined to the first, wound like it, exactly as polywind -n winds them (orient
    // --like-first); the rest are left as they are.
    like_first,
    // Every piece wound like its own first face (orient --every-piece).
    each_first,
};
// "outward", "like_first", "each_first".
const char* orient_rule_name(orient_rule r) noexcept;

// What to do with a piece that cannot be wound alike (a Moebius band, say, or faces that
// disagree on a shared edge whichever way each turns).
enum class on_conflict {
    fail,  // throw mesh_error (conflict), as orient fails with status 2
    leave, // leave that piece as it is and say so in orient_result::left (--keep-going)
};

struct orient_result {
    std::vector<std::uint8_t> turn; // a face each: 1 where the face is to turn
    std::uint64_t turned = 0;       // the faces to turn
    // What was left as it stands (on_conflict::leave): a line for each piece that cannot be
    // wound alike and each face that cannot turn whole, as orient prints it.
    std::vector<std::string> left;
};

// The faces to turn; changes nothing. A face turns whole: a polygon whose triangles would face
// different ways cannot, and stays. A face with a repeated point stays as it is; a copy of an
// earlier face is wound like it. Throws mesh_error: conflict (with on_conflict::fail) with
// the line orient prints for the first piece that cannot be wound alike or face that cannot
// turn whole; invalid as check does.
orient_result orient(const mesh_view& m, orient_rule rule = orient_rule::outward,
                     on_conflict then = on_conflict::fail);
orient_result orient(const mesh& m, orient_rule rule = orient_rule::outward,
                     on_conflict then = on_conflict::fail);
orient_result orient(std::span<const triangle> list, orient_rule rule = orient_rule::outward,
                     on_conflict then = on_conflict::fail);

// Turns every face f of m where turn[f] is set: corner 0 stays first and the others come in
// reverse order, each with its own texture coordinate and normal; an STL's stored normal is
// negated. Turning the same faces again gives m back. Throws mesh_error (invalid) when turn
// does not hold one entry for each face.
void turn_faces(mesh& m, std::span<const std::uint8_t> turn);
// The same for triangles that hold their points: v and w exchanged.
void turn_faces(std::span<triangle> list, std::span<const std::uint8_t> turn);

} // namespace polywind
