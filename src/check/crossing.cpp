/*
 * Tells whether an edge of one piece's triangle passes through the inside of another piece's
 * triangle. Two coarse filters come first: a sweep over the pieces' boxes, then a grid over the
 * triangles of the pieces that remain. They only leave out pairs whose boxes share no point, so
 * the answer itself rests on the exact signs of orient3d. Triangles too large for the grid skip it
 * and are compared directly in a last pass. Both passes run on threads that share one flag, which
 * ends the search early.
 */
#include "check/crossing.h"

#include "base/parallel.h"
#include "check/box.h"
#include "check/exact.h"
#include "core/transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace polywind {

namespace {

// Edges are tried both ways, since an edge of s may pierce t while no edge of t pierces s.
bool triangles_cross(const polygon& s, const polygon& t)
{
    const vector a[3] = {s.u, s.v, s.w}, b[3] = {t.u, t.v, t.w};
    for (int k = 0; k < 3; k++) {
        if (segment_crosses(a[k], a[(k + 1) % 3], t.u, t.v, t.w))
            return true;
        if (segment_crosses(b[k], b[(k + 1) % 3], s.u, s.v, s.w))
            return true;
    }
    return false;
}

// The pieces whose boxes meet another's, by a sweep along x.
std::vector<std::uint8_t> meeting_pieces(const std::vector<box>& boxes,
                                         const std::vector<std::uint8_t>& present)
{
    std::vector<u32> by_lo;
    for (u32 k = 0; k < boxes.size(); k++)
        if (present[k])
            by_lo.push_back(k);
    std::sort(by_lo.begin(), by_lo.end(),
              [&](u32 a, u32 b) { return boxes[a].lo[0] < boxes[b].lo[0]; });
    std::vector<std::uint8_t> meets(boxes.size(), 0);
    // Each box against those after it that start before it ends; once a box is known to meet
    // another, it needs no more looking from its own side.
    for (std::size_t i = 0; i < by_lo.size(); i++) {
        const box& a = boxes[by_lo[i]];
        // The order by lower x lets the scan stop at the first box that starts beyond a; equal
        // values go on, so boxes that only touch count as meeting.
        for (std::size_t j = i + 1; j < by_lo.size() && boxes[by_lo[j]].lo[0] <= a.hi[0]; j++) {
            // A pair is skipped only when both are marked: the later box may owe its mark to this
            // pair alone.
            if (meets[by_lo[i]] && meets[by_lo[j]])
                continue;
            if (a.meets(boxes[by_lo[j]]))
                meets[by_lo[i]] = meets[by_lo[j]] = 1;
        }
    }
    return meets;
}

} // namespace

bool segment_crosses(vector p, vector q, vector a, vector b, vector c)
{
    const int sp = orient3d(a, b, c, p), sq = orient3d(a, b, c, q);
    // A zero means an end lies on the plane, which is touching; equal signs leave both ends on one
    // side.
    if (sp == 0 || sq == 0 || sp == sq)
        return false;
    // The segment's line passes strictly inside when it turns the same way round every edge.
    const int s = orient3d(p, q, a, b);
    return s != 0 && orient3d(p, q, b, c) == s && orient3d(p, q, c, a) == s;
}

bool pieces_cross(std::span<const polygon> list, std::span<const u32> piece, u32 pieces,
                  unsigned threads)
{
    const std::size_t n = list.size();
    std::vector<box> boxes(pieces, box{});
    std::vector<std::uint8_t> present(pieces, 0);
    // Any piece number other than none must be below pieces, as it indexes both tables unchecked.
    for (std::size_t t = 0; t < n; t++)
        if (piece[t] != none && finite(list[t])) {
            present[piece[t]] = 1;
            for (const vector& v : {list[t].u, list[t].v, list[t].w})
                boxes[piece[t]].add(v);
        }
    const std::vector<std::uint8_t> meets = meeting_pieces(boxes, present);
    // The triangles that may meet another piece's: those of pieces whose boxes meet, on a grid
    // of cells about as many as the triangles, each in every cell its box reaches.
    std::vector<u32> taken;
    box all = box{};
    for (std::size_t t = 0; t < n; t++)
        if (piece[t] != none && meets[piece[t]] && finite(list[t])) {
            taken.push_back(static_cast<u32>(t));
            for (const vector& v : {list[t].u, list[t].v, list[t].w})
                all.add(v);
        }
    // This also keeps the division by taken.size() below away from zero.
    if (taken.size() < 2)
        return false;
    double size[3], cells_along[3];
    double volume = 1;
    for (int d = 0; d < 3; d++) {
        size[d] = std::max(double(all.hi[d]) - all.lo[d], 0.0);
        volume *= std::max(size[d], 1e-30);
    }
    // An extent of 4 by 4 by 4 with 8 triangles gives volume 64, cell edge 2 and three cells along
    // each axis. An axis of no extent gets one cell.
    const double cell = std::cbrt(volume / double(taken.size())) + 1e-30;
    for (int d = 0; d < 3; d++)
        cells_along[d] = std::clamp(std::floor(size[d] / cell) + 1, 1.0, 1024.0);
    auto cell_of = [&](float c, int d) {
        // The index never falls as c grows, so triangles whose boxes share a point also share a
        // cell. The highest coordinate gives f equal to cells_along and is clamped into the last
        // cell.
        const double f = (double(c) - all.lo[d]) / (size[d] > 0 ? size[d] : 1) * cells_along[d];
        return static_cast<std::uint64_t>(std::clamp(f, 0.0, cells_along[d] - 1));
    };
    std::vector<std::pair<std::uint64_t, u32>> entries; // (cell, triangle)
    std::vector<u32> big;                               // triangles too large for cells
    for (u32 t : taken) {
        box b = box{};
        for (const vector& v : {list[t].u, list[t].v, list[t].w})
            b.add(v);
        std::uint64_t lo[3], hi[3], reach = 1;
        for (int d = 0; d < 3; d++) {
            lo[d] = cell_of(b.lo[d], d);
            hi[d] = cell_of(b.hi[d], d);
            reach *= hi[d] - lo[d] + 1;
        }
        // A box reaching 4 by 4 by 4 cells is still entered 64 times; one reaching 5 by 4 by 4
        // goes to big.
        if (reach > 64) {
            big.push_back(t);
            continue;
        }
        // Indices stay below 1024, so the key is unique to its cell: (2, 3, 4) gives 2100228.
        for (std::uint64_t x = lo[0]; x <= hi[0]; x++)
            for (std::uint64_t y = lo[1]; y <= hi[1]; y++)
                for (std::uint64_t z = lo[2]; z <= hi[2]; z++)
                    entries.push_back({(x * 1024 + y) * 1024 + z, t});
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < entries.size(); i++)
        if (i == 0 || entries[i].first != entries[i - 1].first)
            starts.push_back(i);
    // The closing entry gives the last cell its end; with no entries it leaves zero cells to run.
    starts.push_back(entries.size());
    auto box_of = [&](u32 t) {
        box b = box{};
        for (const vector& v : {list[t].u, list[t].v, list[t].w})
            b.add(v);
        return b;
    };
    std::atomic<bool> found{false};
    run_ranges(starts.size() - 1, 64, threads, [&](std::size_t lo, std::size_t hi) {
        // Relaxed order is enough: the flag only turns from false to true, and seeing it late
        // costs only extra work.
        for (std::size_t c = lo; c < hi && !found.load(std::memory_order_relaxed); c++)
            for (std::size_t i = starts[c]; i < starts[c + 1]; i++) {
                const u32 s = entries[i].second;
                const box bs = box_of(s);
                for (std::size_t j = i + 1; j < starts[c + 1]; j++) {
                    const u32 t = entries[j].second;
                    // The cheap tests come first. A pair sharing several cells may be tested
                    // again, which cannot change the result.
                    if (piece[s] != piece[t] && bs.meets(box_of(t)) &&
                        triangles_cross(list[s], list[t]))
                        found = true;
                }
            }
    });
    if (found)
        return true;
    // The large triangles against every taken triangle of another piece whose box they meet.
    run_ranges(big.size(), 1, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi && !found.load(std::memory_order_relaxed); i++) {
            const u32 s = big[i];
            const box bs = box_of(s);
            // Taken holds the large triangles too, so two large ones are compared here; s itself
            // drops out by its own piece number.
            for (u32 t : taken)
                if (piece[s] != piece[t] && bs.meets(box_of(t)) &&
                    triangles_cross(list[s], list[t])) {
                    found = true;
                    break;
                }
        }
    });
    return found;
}

} // namespace polywind
