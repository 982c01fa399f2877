/*
 * Finds the faces to leave out of a mesh and takes them out. The search runs on the triangles the
 * faces are split into, with a map that leads each result back to its face. The removal turns the
 * flags into one keep flag a face and one a corner, and packs the arrays by them, so that values
 * at the same index still belong together.
 */
#include "drop_faces.h"

#include "check/odd_faces.h"
#include "check/winding_plan.h"

namespace polywind {

std::vector<std::uint8_t> faces_to_leave_out(const mesh_data& m, bool degenerate, bool duplicates)
{
    polygon_list list;
    face_map faces;
    triangles_of(m, list, &faces);
    return faces_to_drop(find_odd_faces(list), list.size(), faces, degenerate, duplicates);
}

namespace {

// v without the entries whose keep flag is 0; untouched when empty.
template <class T> void keep_only(std::vector<T>& v, const std::vector<std::uint8_t>& keep)
{
    // An array the mesh does not carry is empty while keep is not, and must stay empty; otherwise
    // keep needs a flag for each entry.
    if (v.empty())
        return;
    std::size_t k = 0;
    // Packs in place: k never passes i, so no entry is overwritten before it is read.
    for (std::size_t i = 0; i < v.size(); i++)
        if (keep[i])
            v[k++] = v[i];
    v.resize(k);
}

} // namespace

std::size_t leave_out_faces(mesh_data& m, const std::vector<std::uint8_t>& drop)
{
    const std::size_t faces = face_count(m);
    std::size_t dropped = 0;
    std::vector<std::uint8_t> keep_face(faces, 1), keep_corner(corner_count(m), 1);
    // A drop shorter than the face count keeps the remaining faces; flags past the last face are
    // ignored.
    for (std::size_t f = 0; f < faces && f < drop.size(); f++)
        if (drop[f]) {
            dropped++;
            keep_face[f] = 0;
            for (std::size_t c = face_begin(m, f); c < face_end(m, f); c++)
                keep_corner[c] = 0;
        }
    if (dropped == 0)
        return 0;
    if (!m.face_start.empty()) {
        // Rebuilt from the lengths of the kept faces: starts 0, 3, 7, 10 without the middle face
        // become 0, 3, 6. keep_corner had to be filled before this, from the old starts.
        std::vector<std::uint32_t> start{0};
        for (std::size_t f = 0; f < faces; f++)
            if (keep_face[f])
                start.push_back(start.back() + m.face_start[f + 1] - m.face_start[f]);
        m.face_start = std::move(start);
    }
    if (m.soup) { // a corner is its point, with whatever the point carries
        keep_only(m.points, keep_corner);
        keep_only(m.normals, keep_corner);
        keep_only(m.texcoords, keep_corner);
        keep_only(m.colours, keep_corner);
    } else {
        // Only the corners go. The points stay, even those no face uses now, so the remaining
        // corners still refer to the right ones.
        keep_only(m.corners, keep_corner);
    }
    keep_only(m.corner_texcoords, keep_corner);
    keep_only(m.corner_normals, keep_corner);
    keep_only(m.face_colours, keep_face);
    keep_only(m.facet_normals, keep_face);
    keep_only(m.attributes, keep_face);
    return dropped;
}

} // namespace polywind
