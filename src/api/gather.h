// A view's faces as the triangles the check and the walk take: one polygon list, the fan of
// each face in face order, every point where the view's corner names it.
#pragma once

#include "base/types.h"
#include "polywind/mesh.h"

#include <cstddef>
#include <memory>
#include <span>

namespace polywind {

// A view's faces as the check's triangles, in memory of their own.
struct gathered {
    std::unique_ptr<polygon[]> list;
    std::size_t count = 0;
    face_map faces; // where each face's triangles start; empty when every face is one
    std::span<const polygon> triangles() const { return {list.get(), count}; }
};

// The triangles of m's faces, on every processor: a face of k corners c0 .. c(k-1) gives (c0,
// c1, c2), (c0, c2, c3), ..., doubles go to the nearest float. Throws mesh_error (invalid) for
// a view that is no mesh: points not in threes, faces of fewer than three corners, face_start
// out of order, a corner that names no point (the first such); std::bad_alloc.
gathered gather_triangles(const mesh_view& m);

// The triangles of m's faces, once m has been found a mesh as gather_triangles finds it (and
// throws as it does): for a call that needs no triangles.
std::size_t check_view(const mesh_view& m);

// list's triangles as the polygons the layers take: the same nine floats in the same order.
inline std::span<const polygon> as_polygons(std::span<const triangle> list)
{
    static_assert(sizeof(triangle) == sizeof(polygon) && alignof(triangle) == alignof(polygon));
    return {reinterpret_cast<const polygon*>(list.data()), list.size()};
}
inline std::span<polygon> as_polygons(std::span<triangle> list)
{
    return {reinterpret_cast<polygon*>(list.data()), list.size()};
}

} // namespace polywind
