/*
 * Turns the findings of a mesh report into decisions per face: which faces to turn under a winding
 * rule, and which to drop as degenerate or as copies. Flags are first worked out per triangle,
 * then gathered into faces through the face map; with an empty map each triangle is its own face.
 * Planning the winding also counts the pieces wound and left and lists the conflicts and the faces
 * whose triangles disagree. Dropping takes its input from either of two reports, and both end in
 * the same routine.
 */
#include "check/winding_plan.h"

#include <algorithm>

namespace polywind {

// The last start not above the triangle marks its face: with starts 0, 2, 5, triangle 2 finds the
// 5 at index 2 and gives face 1. Starts must ascend from 0 and the triangle lie below the last
// one. Where an empty face shares its start with the next, the later face is given.
std::uint64_t face_of(const face_map& faces, std::uint64_t triangle)
{
    if (faces.start.empty())
        return triangle;
    auto it = std::upper_bound(faces.start.begin(), faces.start.end(), triangle);
    return static_cast<std::uint64_t>(it - faces.start.begin()) - 1;
}

namespace {

// The starts end with a closing entry, hence one face fewer than entries.
std::size_t face_count(const face_map& faces, std::size_t triangles)
{
    return faces.start.empty() ? triangles : faces.start.size() - 1;
}

// The faces' flags from the triangles': a face turns when all its triangles that belong to a
// piece do; split when only some would.
void by_face(const std::vector<std::uint8_t>& triangle_turn, const mesh_report& r,
             const face_map& faces, winding_plan& plan)
{
    if (faces.start.empty()) {
        plan.turn = triangle_turn;
        return;
    }
    const std::size_t count = face_count(faces, r.triangles);
    plan.turn.assign(count, 0);
    for (std::size_t f = 0; f < count; f++) {
        // The flags are summed, so each must be 0 or 1 for the comparison with all to hold.
        std::size_t on = 0, all = 0;
        for (std::size_t t = faces.start[f]; t < faces.start[f + 1] && t < triangle_turn.size();
             t++) {
            if (r.piece_of[t] == no_piece)
                continue;
            all++;
            on += triangle_turn[t];
        }
        // Flags 1, 1, 0 give on = 2 of all = 3: the face is listed as split and its own flag stays
        // 0 from the assign, so it is not turned in part.
        if (on > 0 && on < all)
            plan.split_faces.push_back(f);
        else
            plan.turn[f] = on > 0;
    }
}

} // namespace

winding_plan plan_winding(const mesh_report& r, const face_map& faces, wind_rule rule)
{
    winding_plan plan;
    const std::size_t n = r.triangles;
    std::vector<std::uint8_t> turn(n, 0);
    if (rule == wind_rule::like_first) {
        if (r.like_first && n > 0) {
            const first_walk& w = *r.like_first;
            // A conflict leaves the flags at zero, so no face turns; it is reported as piece 1,
            // built here from the walk.
            if (w.conflict) {
                piece_report p;
                p.first = 0;
                p.flips = w.flips;
                p.orientable = false;
                p.conflict = w.conflict;
                plan.conflicts.push_back({1, p});
            } else {
                turn = w.flipped;
            }
        }
        plan.wound = plan.conflicts.empty() && n > 0 ? 1 : 0;
        // The min keeps the unsigned subtraction from wrapping when there are triangles but no
        // pieces: 0 - min(0, 1) is 0.
        plan.left = r.pieces.size() - std::min<std::size_t>(r.pieces.size(), plan.wound);
    } else {
        for (std::size_t k = 0; k < r.pieces.size(); k++) {
            const piece_report& p = r.pieces[k];
            if (!p.orientable) {
                // Pieces are reported counting from 1, while k counts from 0.
                plan.conflicts.push_back({k + 1, p});
                plan.left++;
                continue;
            }
            plan.wound++;
            // An undecided piece is counted as wound too; the two counts overlap.
            if (rule == wind_rule::outward && p.faces == facing::undecided)
                plan.undecided++;
        }
        for (std::size_t t = 0; t < n; t++) {
            const std::uint32_t k = r.piece_of[t];
            if (k == no_piece || !r.pieces[k].orientable)
                continue;
            turn[t] = rule == wind_rule::outward ? r.turn[t] : r.flipped[t];
        }
        // Copies belong to no piece, so the loop above passed them by. Each ends up wound as its
        // original does: if the original flips (1) and the copy is wound the other way, 1 ^ 1 = 0
        // leaves the copy as it is.
        if (rule == wind_rule::every_piece)
            for (const duplicate_face& d : r.duplicates)
                if (r.pieces[r.piece_of[d.original]].orientable)
                    turn[d.copy] = r.flipped[d.original] ^ (d.same_winding ? 0 : 1);
    }
    by_face(turn, r, faces, plan);
    for (std::uint8_t t : plan.turn)
        plan.turned += t;
    return plan;
}

namespace {

// The faces to drop, from the triangles with a repeated point (ascending) and the copies.
template <class Degenerate, class Copies>
std::vector<std::uint8_t> dropped(std::size_t triangles, const face_map& faces, bool degenerate,
                                  bool duplicates, const Degenerate& repeated, const Copies& copies)
{
    const std::size_t count = face_count(faces, triangles);
    std::vector<std::uint8_t> drop(count, 0);
    // One triangle with a repeated point is enough to drop its whole face.
    if (degenerate)
        for (std::uint64_t t : repeated)
            drop[face_of(faces, t)] = 1;
    if (duplicates) {
        // A face is a copy when each of its triangles copies a triangle of one earlier face.
        std::vector<std::uint64_t> copied(triangles, ~std::uint64_t{0});
        // Holds the original's face, not its triangle, so that the triangles of one face can be
        // compared; all bits set means no copy.
        for (const auto& [original, copy] : copies)
            copied[copy] = face_of(faces, original);
        for (std::size_t f = 0; f < count; f++) {
            const std::size_t lo = faces.start.empty() ? f : faces.start[f];
            const std::size_t hi = faces.start.empty() ? f + 1 : faces.start[f + 1];
            // An empty face is never a copy. With starts 0, 2, 4 and triangles 2 and 3 copying 0
            // and 1, both hold face 0, which is below 1, so face 1 is dropped. The test against f
            // keeps a face that repeats a triangle within itself.
            bool copy = hi > lo;
            for (std::size_t t = lo; t < hi && copy; t++)
                copy = copied[t] != ~std::uint64_t{0} && copied[t] == copied[lo] && copied[t] < f;
            if (copy)
                drop[f] = 1;
        }
    }
    return drop;
}

} // namespace

std::vector<std::uint8_t> faces_to_drop(const mesh_report& r, const face_map& faces,
                                        bool degenerate, bool duplicates)
{
    // Reduced to pairs of original and copy, in that order, as the shared routine unpacks them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> copies;
    for (const duplicate_face& d : r.duplicates)
        copies.push_back({d.original, d.copy});
    return dropped(r.triangles, faces, degenerate, duplicates, r.repeated_points, copies);
}

std::vector<std::uint8_t> faces_to_drop(const odd_faces& odd, std::size_t triangles,
                                        const face_map& faces, bool degenerate, bool duplicates)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> copies;
    for (const copy_of& c : odd.copies)
        copies.push_back({c.original, c.copy});
    return dropped(triangles, faces, degenerate, duplicates, odd.degenerate, copies);
}

} // namespace polywind
