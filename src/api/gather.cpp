#include "gather.h"

#include "base/parallel.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

namespace polywind {

namespace {

// Faces a task: enough to pay for handing it out, few enough that the threads stay busy to
// the end.
const std::size_t faces_a_task = 1 << 15;

[[noreturn]] void invalid(const std::string& what)
{
    throw mesh_error(error_kind::invalid, what);
}

template <class Real> vector point_at(const Real* xyz, std::uint64_t p)
{
    return {float(xyz[3 * p]), float(xyz[3 * p + 1]), float(xyz[3 * p + 2])};
}

// A corner's point as an unsigned number: a negative one becomes a huge one, which names no
// point either.
template <class Index> std::uint64_t point_number(Index c)
{
    if constexpr (std::is_signed_v<Index>)
        if (c < 0)
            return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

// The lowest corner that names no point, kept by whichever thread finds one.
struct first_bad {
    std::atomic<std::uint64_t> corner{std::numeric_limits<std::uint64_t>::max()};
    void note(std::uint64_t c)
    {
        std::uint64_t seen = corner.load(std::memory_order_relaxed);
        while (c < seen && !corner.compare_exchange_weak(seen, c, std::memory_order_relaxed)) {
        }
    }
};

// The triangles of the faces into list, or (list null) only the check that every corner names
// a point.
template <class Real, class Index>
void gather(std::span<const Real> points, std::span<const Index> corners, std::size_t face_size,
            std::span<const std::uint32_t> face_start, const face_map& faces, polygon* list)
{
    const std::uint64_t point_total = points.size() / 3;
    const Real* xyz = points.data();
    const Index* c = corners.data();
    const std::size_t face_total =
        face_size ? corners.size() / face_size : face_start.size() - (face_start.empty() ? 0 : 1);
    first_bad bad;
    run_ranges(face_total, faces_a_task, processors(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t f = lo; f < hi; f++) {
            std::size_t begin, end, t;
            if (face_size) {
                begin = f * face_size, end = begin + face_size, t = f * (face_size - 2);
            } else {
                begin = face_start[f], end = face_start[f + 1], t = faces.start[f];
            }
            bool in_range = true;
            for (std::size_t k = begin; k < end; k++)
                if (point_number(c[k]) >= point_total) {
                    bad.note(k);
                    in_range = false;
                    break;
                }
            if (!in_range || !list)
                continue;
            const vector first = point_at(xyz, point_number(c[begin]));
            vector last = point_at(xyz, point_number(c[begin + 1]));
            for (std::size_t k = begin + 2; k < end; k++) {
                const vector next = point_at(xyz, point_number(c[k]));
                list[t++] = {first, last, next};
                last = next;
            }
        }
    });
    const std::uint64_t at = bad.corner.load();
    if (at != std::numeric_limits<std::uint64_t>::max()) {
        invalid("corners[" + std::to_string(at) + "] = " + std::to_string(c[at]) +
                ": no such point (" + std::to_string(point_total) + " points)");
    }
}

std::size_t corner_total(const mesh_view& m)
{
    return std::visit([](auto s) { return s.size(); }, m.corners);
}

// The triangles of m's faces, and where each face's start; the shape of m checked.
std::size_t fans_of(const mesh_view& m, face_map& faces)
{
    faces.start.clear();
    const std::size_t point_values = std::visit([](auto s) { return s.size(); }, m.points);
    const std::size_t corners = corner_total(m);
    if (point_values % 3 != 0)
        invalid("points: " + std::to_string(point_values) +
                " coordinates, not a whole number of points (three each)");
    std::size_t triangles;
    if (m.face_size) {
        if (m.face_size < 3)
            invalid("faces of " + std::to_string(m.face_size) +
                    " corners: a face has three or more");
        if (corners % m.face_size != 0)
            invalid(std::to_string(corners) + " corners, not a whole number of faces of " +
                    std::to_string(m.face_size));
        const std::size_t face_total = corners / m.face_size, fan = m.face_size - 2;
        triangles = face_total * fan;
        if (triangles > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc(); // beyond what the walk numbers
        if (fan > 1) {
            faces.start.resize(face_total + 1);
            for (std::size_t f = 0; f <= face_total; f++)
                faces.start[f] = std::uint32_t(f * fan);
        }
    } else {
        // The triangles of face f start at faces.start[f], as the readers number them.
        const std::span<const std::uint32_t> s = m.face_start;
        if (s.empty() ? corners != 0 : s.front() != 0 || s.back() != corners)
            invalid("face_start: must run from 0 to the number of corners (" +
                    std::to_string(corners) + ")");
        const std::size_t face_total = s.empty() ? 0 : s.size() - 1;
        faces.start.resize(face_total + 1);
        std::uint64_t t = 0;
        for (std::size_t f = 0; f < face_total; f++) {
            if (s[f + 1] < s[f] + 3)
                invalid("face " + std::to_string(f) + ": " +
                        (s[f + 1] < s[f] ? std::string("face_start goes down")
                                         : std::to_string(s[f + 1] - s[f]) +
                                               " corners; a face has three or more"));
            faces.start[f] = std::uint32_t(t);
            t += s[f + 1] - s[f] - 2;
            if (t > std::numeric_limits<std::uint32_t>::max())
                throw std::bad_alloc(); // beyond what the walk numbers
        }
        faces.start[face_total] = std::uint32_t(t);
        triangles = t;
    }
    return triangles;
}

} // namespace

gathered gather_triangles(const mesh_view& m)
{
    gathered out;
    out.count = fans_of(m, out.faces);
    // Left uninitialized and on small pages: every thread writes its own part once, and takes
    // its pages' faults alongside the others, where large pages would have each fault wait
    // for the kernel to gather two megabytes (on a busy machine that alone took longer than
    // the check).
    out.list.reset(new polygon[out.count]);
    std::visit(
        [&](auto points, auto corner_span) {
            gather(points, corner_span, m.face_size, m.face_start, out.faces, out.list.get());
        },
        m.points, m.corners);
    return out;
}

std::size_t check_view(const mesh_view& m)
{
    face_map faces;
    const std::size_t triangles = fans_of(m, faces);
    std::visit(
        [&](auto points, auto corner_span) {
            gather(points, corner_span, m.face_size, m.face_start, faces, nullptr);
        },
        m.points, m.corners);
    return triangles;
}

} // namespace polywind
