/*
 * Finds the edges that one triangle uses alone or three or more share, and the triangles that
 * repeat a point or repeat another triangle. The work goes vertex by vertex: each edge is gathered
 * at its lower end, sorted so that its users sit side by side, and judged from that run. Blocks of
 * vertices fill separate partial surveys, which are then joined and sorted into one order.
 * find_odd_faces builds the vertex index the survey reads, and plain_faces needs the ascending
 * lists the survey leaves.
 */
#include "check/odd_faces.h"

#include "base/parallel.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace polywind {

namespace {

// One edge of one triangle seen from its lower vertex p.
struct end {
    u32 other, third, polygon; // polygon as a list index
    std::uint8_t corner;       // the edge runs from this corner to the next
    std::uint8_t forward;      // it runs from p to other
};

// Puts the users of one edge next to each other, and within them a triangle's own ends, so that a
// change of polygon marks a new triangle.
bool before(const end& x, const end& y)
{
    return x.other != y.other       ? x.other < y.other
           : x.polygon != y.polygon ? x.polygon < y.polygon
                                    : x.corner < y.corner;
}

// Most stars are short: insertion beats a general sort there.
template <class Less>
void sort_small(std::vector<end>& v, std::size_t lo, std::size_t hi, Less less)
{
    // std::sort may swap equal elements where insertion does not, so less has to tell apart any
    // two ends whose order matters.
    if (hi - lo > 24) {
        std::sort(v.begin() + lo, v.begin() + hi, less);
        return;
    }
    for (std::size_t i = lo + 1; i < hi; i++) {
        const end e = v[i];
        std::size_t j = i;
        for (; j > lo && less(e, v[j - 1]); j--)
            v[j] = v[j - 1];
        v[j] = e;
    }
}

} // namespace

edge_survey survey_edges(std::span<const polygon> list, const vertex_index& ix, const u32* order,
                         unsigned threads)
{
    const u32* ids = ix.ids.get();
    const std::size_t grain = 4096;
    std::vector<edge_survey> parts((ix.vertex_count + grain - 1) / grain);
    run_ranges(ix.vertex_count, grain, threads, [&](std::size_t lo, std::size_t hi) {
        // Holds only while each range starts at a multiple of grain: every block then writes to
        // its own part and needs no lock.
        edge_survey& out = parts[lo / grain];
        std::vector<end> group, mine;
        for (u32 p = static_cast<u32>(lo); p < hi; p++) {
            group.clear();
            for (u32 i = ix.star_start[p]; i < ix.star_start[p + 1]; i++) {
                // A star entry packs place and corner as 3 * place + corner: 7 is corner 1 of the
                // triangle at place 2.
                const u32 a = ix.star[i] / 3, k = ix.star[i] % 3;
                const u32* id = &ids[3 * a];
                const u32 after = id[(k + 1) % 3], before = id[(k + 2) % 3];
                // A triangle with ids 5, 2, 2 comes up at vertex 2 for corners 1 and 2; only
                // corner 1 reports it.
                if ((after == p || before == p || after == before) &&
                    std::min({id[0], id[1], id[2]}) == p &&
                    k == (id[0] == p   ? 0u
                          : id[1] == p ? 1u
                                       : 2u))
                    out.odd.degenerate.push_back(order[a]); // once, at its first lowest corner
                // Strictly greater keeps each edge at its lower end alone and drops an edge from a
                // vertex to itself.
                if (after > p)
                    group.push_back({after, before, order[a], static_cast<std::uint8_t>(k), 1});
                if (before > p)
                    group.push_back(
                        {before, after, order[a], static_cast<std::uint8_t>((k + 2) % 3), 0});
            }
            // This is the function again; the id of the same name ended with the loop above.
            sort_small(group, 0, group.size(), before);
            for (std::size_t g = 0, h; g < group.size(); g = h) {
                // Counts triangles, not ends: ids 4, 4, 9 put two ends on edge 4-9, yet that edge
                // has one user and is boundary, listed once by its lower corner.
                std::size_t distinct = 1;
                for (h = g + 1; h < group.size() && group[h].other == group[g].other; h++)
                    distinct += group[h].polygon != group[h - 1].polygon;
                if (distinct == 1) {
                    out.boundary.push_back({group[g].polygon, group[g].corner});
                } else if (distinct >= 3) {
                    crowded_edge e;
                    const polygon& q = list[group[g].polygon];
                    e.edge[0] = corner(q, group[g].corner);
                    e.edge[1] = corner(q, (group[g].corner + 1) % 3);
                    for (std::size_t i = g; i < h; i++)
                        if (i == g || group[i].polygon != group[i - 1].polygon)
                            e.triangles.push_back(group[i].polygon);
                    out.crowded.push_back(std::move(e));
                }
                if (distinct == 1)
                    continue;
                // Copies, seen once each: at the triangle's lowest point p, on its edge to the
                // lower of its two other points, with the same third point; a triangle of three
                // distinct points has one such end. Each with the first of its points' triangles.
                mine.clear();
                // With p below other, third above other leaves one end a triangle; a repeated id
                // makes third equal to p or to other, so degenerate triangles drop out.
                for (std::size_t i = g; i < h; i++)
                    if (group[i].third > group[i].other)
                        mine.push_back(group[i]);
                if (mine.size() < 2 || (mine.size() == 2 && mine[0].third != mine[1].third))
                    continue;
                sort_small(mine, 0, mine.size(), [](const end& x, const end& y) {
                    return x.third != y.third ? x.third < y.third : x.polygon < y.polygon;
                });
                for (std::size_t i = 1; i < mine.size(); i++) {
                    std::size_t o = i;
                    // Steps back to the start of the run with this third point, which the sort
                    // made the lowest list index, so three equal triangles 2, 5, 8 give the pairs
                    // 2-5 and 2-8.
                    while (o > 0 && mine[o - 1].third == mine[i].third)
                        o--;
                    // Equal direction along the shared edge means equal winding: 1 2 3 and 2 3 1
                    // both run 1 to 2, while 1 3 2 runs 2 to 1.
                    if (o < i)
                        out.odd.copies.push_back(
                            {mine[o].polygon, mine[i].polygon, mine[o].forward == mine[i].forward});
                }
            }
        }
    });
    edge_survey r;
    // The boundary by triangle and corner: a bit a corner, each triangle's three in a byte,
    // read back in order, in place of sorting what may be three edges a triangle.
    std::vector<std::uint8_t> open_at(list.size(), 0);
    std::size_t boundary = 0;
    for (edge_survey& f : parts) {
        for (const triangle_edge& e : f.boundary)
            open_at[e.triangle] |= std::uint8_t(1u << e.corner);
        boundary += f.boundary.size();
        f.boundary = {};
        for (crowded_edge& e : f.crowded)
            r.crowded.push_back(std::move(e));
        r.odd.degenerate.insert(r.odd.degenerate.end(), f.odd.degenerate.begin(),
                                f.odd.degenerate.end());
        r.odd.copies.insert(r.odd.copies.end(), f.odd.copies.begin(), f.odd.copies.end());
    }
    r.boundary.reserve(boundary);
    // The shift ends the loop once no higher bit is left: a byte of 5 gives corners 0 and 2.
    for (std::size_t t = 0; t < open_at.size(); t++)
        for (std::uint8_t k = 0; open_at[t] >> k; k++)
            if ((open_at[t] >> k) & 1)
                r.boundary.push_back({t, k});
    std::sort(r.crowded.begin(), r.crowded.end(), [](const crowded_edge& x, const crowded_edge& y) {
        if (x.triangles != y.triangles)
            return x.triangles < y.triangles;
        return std::memcmp(x.edge, y.edge, sizeof x.edge) < 0;
    });
    std::sort(r.odd.degenerate.begin(), r.odd.degenerate.end());
    std::sort(r.odd.copies.begin(), r.odd.copies.end(),
              [](const copy_of& x, const copy_of& y) { return x.copy < y.copy; });
    return r;
}

odd_faces find_odd_faces(std::span<const polygon> list, unsigned threads)
{
    if (list.empty())
        return {};
    if (threads == 0)
        threads = processors();
    // The same array goes to both calls, so the survey turns places into list indices by the order
    // the index was given.
    std::vector<u32> place(list.size());
    std::iota(place.begin(), place.end(), u32{0});
    vertex_index ix;
    index_vertices(ix, list, place.data(), threads);
    return survey_edges(list, ix, place.data(), threads).odd;
}

std::vector<u32> plain_faces(const odd_faces& odd, u32 count)
{
    std::vector<u32> plain;
    // The subtraction is unsigned: count must be the size of the surveyed list, or at least cover
    // both lists.
    plain.reserve(count - odd.degenerate.size() - odd.copies.size());
    // One cursor for each ascending list, moved only on a match: count 5 with 1 degenerate and 3 a
    // copy leaves 0, 2, 4.
    std::size_t d = 0, c = 0;
    for (u32 i = 0; i < count; i++) {
        if (d < odd.degenerate.size() && odd.degenerate[d] == i) {
            d++;
            continue;
        }
        if (c < odd.copies.size() && odd.copies[c].copy == i) {
            c++;
            continue;
        }
        plain.push_back(i);
    }
    return plain;
}

} // namespace polywind
