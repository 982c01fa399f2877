// The mesh check: pieces by joining neighbours, each piece walked from its first triangle, the
// loop of each conflict, the edges that one or three and more triangles use, and volumes.
#include "check/mesh_check.h"

#include "base/parallel.h"
#include "check/crossing.h"
#include "check/exact.h"
#include "check/odd_faces.h"
#include "check/outward.h"
#include "core/transform.h"
#include "core/walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace polywind {

namespace {

// A short loop around which no winding is consistent, through at: the shortest path from at
// as it stands to at turned, over pairs of neighbours wound consistently, found breadth first
// within a budget of steps; where a polygon comes twice on it, the part between is such a loop
// itself and shorter. Only pairs of triangles with three distinct points are taken: between
// those, one winding of the one allows exactly one of the other, so a path that ends turned
// is a loop no winding suits. Empty when the budget runs out or no such path exists (the
// conflict then lies with triangles that hold a point twice). The tables of from are kept
// across calls, so that many small conflicts cost what they touch.
struct loop_search {
    std::vector<u32> from[2];
    std::vector<u32> queue; // nodes: 2 * place + turned

    std::vector<u32> run(const walk_table& t, u32 at, std::size_t budget)
    {
        if (from[0].empty())
            for (auto& f : from)
                f.assign(t.count, none);
        queue.assign(1, 2 * at);
        from[0][at] = 2 * at;
        std::size_t steps = 0;
        bool found = false;
        for (std::size_t q = 0; q < queue.size() && !found && steps < budget; q++) {
            const u32 x = queue[q] / 2, sx = queue[q] % 2;
            for_each_neighbour(t, x, [&](u32 y) {
                steps++;
                if (holds_point_twice(t, x) || holds_point_twice(t, y))
                    return;
                for (unsigned sy = 0; sy < 2 && !found; sy++)
                    if (from[sy][y] == none && !turns(t, x, sx, y, sy)) {
                        from[sy][y] = queue[q];
                        queue.push_back(2 * y + sy);
                        found = y == at && sy == 1;
                    }
            });
        }
        std::vector<u32> path; // at turned, back along the search to at as it stands
        if (found)
            for (u32 node = 2 * at + 1; node != 2 * at; node = from[node % 2][node / 2])
                path.push_back(node / 2);
        for (u32 node : queue)
            from[node % 2][node / 2] = none;
        // The first polygon that comes again, turned the other way, closes a shorter loop.
        for (bool cut = !path.empty(); cut;) {
            cut = false;
            std::unordered_map<u32, std::size_t> seen;
            for (std::size_t j = 0; j < path.size(); j++) {
                auto [it, fresh] = seen.insert({path[j], j});
                if (!fresh) {
                    path = std::vector<u32>(path.begin() + it->second, path.begin() + j);
                    cut = true;
                    break;
                }
            }
        }
        std::reverse(path.begin(), path.end());
        return path;
    }
};

// The loop the walk itself closed: the path of first visits between at and from, one of them
// reached through the other, and the pair itself.
std::vector<u32> walk_loop(const std::vector<u32>& parent, u32 at, u32 from)
{
    auto up_to = [&](u32 lower, u32 upper, std::vector<u32>& path) {
        for (u32 p = lower;; p = parent[p]) {
            path.push_back(p);
            if (p == upper)
                return true;
            if (parent[p] == p)
                return false;
        }
    };
    std::vector<u32> path;
    if (up_to(from, at, path))
        return path;
    path.clear();
    up_to(at, from, path);
    return path;
}

// a + b exactly as hi + lo.
void two_sum(double a, double b, double& hi, double& lo)
{
    hi = a + b;
    const double v = hi - a;
    lo = (a - (hi - v)) + (b - v);
}

// Six times a piece's signed volume from one corner o of it, in doubles with a bound on their
// error: each tetrahedron's term comes with its own bound, and the terms are summed with their
// rounding errors kept, so that the bound stays near that of the terms.
struct volume_sum {
    double hi = 0, lo = 0;
    double bound = 0;     // the terms' bounds
    double magnitude = 0; // the terms' absolute values
    std::uint64_t count = 0;
    bool finite = true;
    void add(double x)
    {
        double h, l;
        two_sum(hi, x, h, l);
        hi = h;
        lo += l;
    }
    void add(const volume_term& t)
    {
        add(t.value);
        bound += t.bound;
        magnitude += std::abs(t.value);
        count++;
    }
    void add(const volume_sum& part)
    {
        add(part.hi);
        add(part.lo);
        bound += part.bound;
        magnitude += part.magnitude;
        count += part.count + 2;
        finite = finite && part.finite;
    }
    double value() const { return hi + lo; }
    // The value's distance from the exact sum is at most this: the terms' bounds, the
    // roundings of the low parts, of the final sum and of the sums of bounds.
    double error() const
    {
        const double n = static_cast<double>(count) + 4;
        return (bound + n * half_ulp * half_ulp * magnitude) * (1 + 4 * n * half_ulp) +
               2 * half_ulp * std::abs(value());
    }
};

// The walk of piece from its first triangle: its flips, and its conflict with the loop to look
// at. Where mark is given, mark[place] = value for every place the walk settles. The conflict's
// own flip is undone: the triangle it meets stays as it was settled.
void walk_piece(walk_table& t, std::span<const polygon> list, piece_report& piece, u32* mark,
                u32 value, std::vector<u32>& parent, loop_search& search)
{
    walk_end end = walk(
        t, t.place[piece.first], [](u32) { return true; }, conflict_flip::undone, mark, value,
        parent.data());
    piece.flips = end.flips;
    if (!end.conflict)
        return;
    piece.orientable = false;
    conflict_report c;
    c.at = t.order[end.at];
    c.from = t.order[end.from];
    unsigned corners[2];
    const int shared = shared_corners(t, end.at, end.from, corners);
    for (int k = 0; k < shared; k++)
        c.edge[k] = corner(list[c.at], corners[k]);
    if (shared == 1) // a point held twice by one of them is the one point they share
        c.edge[1] = c.edge[0];
    std::vector<u32> loop = search.run(t, end.at, 16 * std::size_t{t.count} + 1000000);
    if (loop.empty()) // the conflict lies with a point held twice
        loop = walk_loop(parent, end.at, end.from);
    // The loop starts at the triangle where the walk met the conflict.
    std::rotate(loop.begin(), std::find(loop.begin(), loop.end(), end.at), loop.end());
    for (u32 p : loop)
        c.loop.push_back(t.order[p]);
    piece.conflict = std::move(c);
}

// polywind -n's walk from triangle 1 on the table of the whole list.
first_walk walk_first(walk_table& t, std::span<const polygon> list)
{
    std::vector<u32> parent(t.count);
    loop_search search;
    piece_report piece;
    std::vector<u32> mark(t.count, none);
    walk_piece(t, list, piece, mark.data(), 0, parent, search);
    first_walk w;
    w.flips = piece.flips;
    w.conflict = std::move(piece.conflict);
    w.flipped.resize(t.count);
    for (u32 i = 0; i < t.count; i++) {
        const u32 p = t.place[i];
        w.flipped[i] = mark[p] == 0 && turned(t, p) ? 1 : 0;
    }
    return w;
}

// Pieces, walks, edges and volumes of a list with no odd triangle, on its table; its edges
// from the survey where one was made on the table.
mesh_report check_plain(std::span<const polygon> list, walk_table& t, unsigned threads,
                        edge_survey* survey = nullptr)
{
    mesh_report r;
    r.triangles = list.size();
    const u32 count = t.count;

    // Each piece's walk from its first triangle, in list order. A walk that ends without a
    // conflict has settled its whole piece and marked it; one that meets a conflict stops short
    // of part of its piece, and from there on the pieces come from joining neighbours.
    std::vector<u32> piece_at(count, none); // by place
    std::vector<u32> parent(count);
    loop_search search;
    u32 walked = 0;
    bool joined_up = false;
    for (u32 i = 0; i < count && !joined_up; i++) {
        if (piece_at[t.place[i]] != none)
            continue;
        r.pieces.push_back({});
        r.pieces.back().first = i;
        walk_piece(t, list, r.pieces.back(), piece_at.data(), walked, parent, search);
        joined_up = !r.pieces.back().orientable;
        walked++;
    }
    if (joined_up) {
        disjoint_sets sets(count);
        join_pieces(t, sets);
        std::vector<u32> piece_of_root(count, none);
        for (u32 k = 0; k < walked; k++)
            piece_of_root[sets.root(t.place[r.pieces[k].first])] = k;
        for (u32 i = 0; i < count; i++) {
            const u32 root = sets.root(t.place[i]);
            if (piece_of_root[root] == none) {
                piece_of_root[root] = static_cast<u32>(r.pieces.size());
                r.pieces.push_back({});
                r.pieces.back().first = i;
            }
            piece_at[t.place[i]] = piece_of_root[root];
        }
        for (u32 k = walked; k < r.pieces.size(); k++)
            walk_piece(t, list, r.pieces[k], nullptr, 0, parent, search);
    }
    search = {};
    parent = {};

    // Per triangle, on the threads: its piece and whether its walk turned it.
    r.piece_of.resize(count);
    r.flipped.resize(count);
    const std::size_t grain = 65536;
    const std::size_t ranges = (count + grain - 1) / grain;
    run_ranges(count, grain, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; i++) {
            const u32 p = t.place[i];
            r.piece_of[i] = piece_at[p];
            r.flipped[i] = turned(t, p) ? 1 : 0;
        }
    });
    piece_at = {};
    for (u32 i = 0; i < count; i++)
        r.pieces[r.piece_of[i]].triangles++;

    edge_survey made;
    if (!survey) {
        made = survey_edges(list, t.ix, t.order.get(), threads);
        survey = &made;
    }
    r.boundary = std::move(survey->boundary);
    r.crowded_edges = std::move(survey->crowded);
    made = {};
    for (const triangle_edge& e : r.boundary)
        r.pieces[r.piece_of[e.triangle]].boundary_edges++;
    // Volumes in ranges on the threads, each range's sums kept apart and added up after, where
    // the pieces are few enough for every range to keep a sum of each (the sums then come in
    // the same order however many threads run). Each piece's sum is
    // taken from the first point of its first triangle, which keeps the terms small. Only
    // closed pieces wound alike have a volume, and only they get a sum.
    std::vector<u32> sum_of(r.pieces.size(), none);
    std::vector<vector> origin;
    for (std::size_t k = 0; k < r.pieces.size(); k++)
        if (r.pieces[k].boundary_edges == 0 && r.pieces[k].orientable) {
            sum_of[k] = static_cast<u32>(origin.size());
            origin.push_back(list[r.pieces[k].first].u);
        }
    const std::size_t sums = origin.size();
    std::vector<volume_sum> volume(sums);
    auto add_range = [&](std::size_t lo, std::size_t hi, std::vector<volume_sum>& to) {
        for (std::size_t i = lo; i < hi; i++) {
            const u32 k = sum_of[r.piece_of[i]];
            if (k == none)
                continue;
            const polygon& p = list[i];
            if (!finite(p) || !finite(origin[k])) {
                to[k].finite = false;
                continue;
            }
            to[k].add(r.flipped[i] ? volume_of(origin[k], p.u, p.w, p.v)
                                   : volume_of(origin[k], p.u, p.v, p.w));
        }
    };
    const bool apart = std::uint64_t{sums} * ranges <= (std::uint64_t{1} << 18);
    if (sums > 0 && apart) {
        std::vector<std::vector<volume_sum>> parts(ranges, std::vector<volume_sum>(sums));
        run_ranges(count, grain, threads,
                   [&](std::size_t lo, std::size_t hi) { add_range(lo, hi, parts[lo / grain]); });
        for (const auto& part : parts)
            for (std::size_t k = 0; k < sums; k++)
                volume[k].add(part[k]);
    } else if (sums > 0) {
        add_range(0, count, volume);
    }
    // Where the bound leaves the sign open (a flat closed piece, say), the sum is made exact.
    std::vector<u32> exact_at(sums, none);
    std::vector<exact_sum> exact;
    for (std::size_t k = 0; k < sums; k++)
        if (volume[k].finite && !(std::abs(volume[k].value()) > volume[k].error())) {
            exact_at[k] = static_cast<u32>(exact.size());
            exact.emplace_back();
        }
    if (!exact.empty())
        for (std::size_t i = 0; i < count; i++) {
            const u32 k = sum_of[r.piece_of[i]];
            if (k == none || exact_at[k] == none)
                continue;
            const polygon& p = list[i];
            if (r.flipped[i])
                add_volume(exact[exact_at[k]], origin[k], p.u, p.w, p.v);
            else
                add_volume(exact[exact_at[k]], origin[k], p.u, p.v, p.w);
        }
    for (std::size_t k = 0; k < r.pieces.size(); k++) {
        const u32 v = sum_of[k];
        if (v != none && volume[v].finite)
            r.pieces[k].volume =
                (exact_at[v] != none ? exact[exact_at[v]].value() : volume[v].value()) / 6;
    }
    for (piece_report& piece : r.pieces)
        piece.closed = piece.boundary_edges == 0;
    return r;
}

// r, made for the list of the triangles plain names, in terms of the whole list.
void name_in_whole(mesh_report& r, const std::vector<u32>& plain, std::size_t whole)
{
    for (piece_report& p : r.pieces) {
        p.first = plain[p.first];
        if (p.conflict) {
            p.conflict->at = plain[p.conflict->at];
            p.conflict->from = plain[p.conflict->from];
            for (std::uint64_t& t : p.conflict->loop)
                t = plain[t];
        }
    }
    for (crowded_edge& e : r.crowded_edges)
        for (std::uint64_t& t : e.triangles)
            t = plain[t];
    for (triangle_edge& e : r.boundary)
        e.triangle = plain[e.triangle];
    std::vector<std::uint32_t> piece_of(whole, no_piece);
    std::vector<std::uint8_t> walked(whole, 0);
    for (std::size_t i = 0; i < plain.size(); i++) {
        piece_of[plain[i]] = r.piece_of[i];
        walked[plain[i]] = r.flipped[i];
    }
    r.piece_of = std::move(piece_of);
    r.flipped = std::move(walked);
    r.triangles = whole;
}

// The pieces' sides by the rule, the triangles the default orient turns, and the verdict.
void apply_rule(std::span<const polygon> list, const face_map& faces, mesh_report& r,
                unsigned threads)
{
    const std::size_t n = list.size();
    // Copies follow the triangle they copy, into its piece and its winding; the surfaces the
    // rule reads are the pieces without them.
    std::vector<u32> surface_copy;
    if (!r.duplicates.empty())
        surface_copy.assign(r.piece_of.begin(), r.piece_of.end());
    const std::span<const u32> surface =
        r.duplicates.empty() ? std::span<const u32>(r.piece_of) : surface_copy;
    for (const duplicate_face& d : r.duplicates) {
        r.piece_of[d.copy] = r.piece_of[d.original];
        r.flipped[d.copy] = r.flipped[d.original] ^ (d.same_winding ? 0 : 1);
        r.pieces[r.piece_of[d.copy]].triangles++;
    }
    std::vector<piece_facts> facts(r.pieces.size());
    for (std::size_t k = 0; k < r.pieces.size(); k++) {
        const piece_report& p = r.pieces[k];
        facts[k].closed = p.closed;
        facts[k].orientable = p.orientable;
        facts[k].volume_sign = p.volume ? (*p.volume > 0) - (*p.volume < 0) : 0;
    }
    const std::vector<piece_side> sides = decide_sides(list, surface, r.flipped, facts, threads);
    // Per triangle on the threads, and each piece's count of them, each range's counts kept
    // apart where the pieces are few.
    r.turn.resize(n);
    const std::size_t grain = 65536, ranges = (n + grain - 1) / grain;
    const std::size_t kept = r.pieces.size() <= 64 ? r.pieces.size() : 0;
    std::vector<std::vector<std::uint64_t>> counts(ranges, std::vector<std::uint64_t>(kept));
    run_ranges(n, grain, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; t++) {
            const u32 k = r.piece_of[t];
            r.turn[t] = k != no_piece && r.pieces[k].orientable
                            ? r.flipped[t] ^ (sides[k].turn ? 1 : 0)
                            : 0;
        }
    });
    for (const duplicate_face& d : r.duplicates)
        r.turn[d.copy] = r.turn[d.original] ^ (d.same_winding ? 0 : 1);
    if (kept > 0) {
        run_ranges(n, grain, threads, [&](std::size_t lo, std::size_t hi) {
            std::vector<std::uint64_t>& c = counts[lo / grain];
            for (std::size_t t = lo; t < hi; t++)
                if (r.piece_of[t] != no_piece)
                    c[r.piece_of[t]] += r.turn[t];
        });
        for (const auto& c : counts)
            for (std::size_t k = 0; k < kept; k++)
                r.pieces[k].turn += c[k];
    } else {
        for (std::size_t t = 0; t < n; t++)
            if (r.piece_of[t] != no_piece)
                r.pieces[r.piece_of[t]].turn += r.turn[t];
    }
    bool closed_all = !r.pieces.empty(), turns = false, conflict = !r.crowded_edges.empty();
    for (std::size_t k = 0; k < r.pieces.size(); k++) {
        piece_report& p = r.pieces[k];
        const piece_side& s = sides[k];
        p.depth = s.depth;
        if (s.inside != none)
            p.inside = s.inside;
        if (!p.closed && p.orientable)
            p.margin = s.margin;
        p.faces = !p.orientable           ? facing::none
                  : !s.decided            ? facing::undecided
                  : p.turn == 0           ? facing::out
                  : p.turn == p.triangles ? facing::in
                                          : facing::mixed;
        closed_all = closed_all && p.closed && p.orientable && s.decided;
        turns |= p.turn > 0;
        conflict |= !p.orientable;
    }
    // A face turns whole: one whose triangles the rule would turn apart cannot be oriented.
    if (!faces.start.empty())
        for (std::size_t f = 0; f + 1 < faces.start.size(); f++) {
            std::size_t on = 0, all = 0;
            for (std::size_t t = faces.start[f]; t < faces.start[f + 1] && t < n; t++) {
                if (r.piece_of[t] == no_piece)
                    continue; // a triangle of no area in the fan follows the rest
                all++;
                on += r.turn[t];
            }
            if (on > 0 && on < all)
                r.split_faces.push_back(f);
        }
    conflict |= !r.split_faces.empty();
    r.result = conflict ? verdict::conflict : turns ? verdict::fixable : verdict::consistent;
    r.bounds_volume = closed_all && r.result == verdict::consistent &&
                      !pieces_cross(list, surface, static_cast<u32>(r.pieces.size()), threads);
}

} // namespace

mesh_report check_mesh(std::span<const polygon> list, unsigned threads)
{
    return check_mesh(list, check_settings{threads});
}

mesh_report check_mesh(std::span<const polygon> list, const check_settings& options)
{
    mesh_report r;
    r.triangles = list.size();
    if (list.empty()) {
        if (options.like_first)
            r.like_first.emplace();
        return r;
    }
    const unsigned threads = threads_for(list.size(), options.threads);
    const std::size_t n = list.size();
    walk_table t;
    build_walk_table(t, list, threads);

    // Triangles with a repeated point and copies take no part in the walks: the pieces are
    // those of the rest, on a table of their own where there are any.
    edge_survey survey = survey_edges(list, t.ix, t.order.get(), threads);
    odd_faces odd = std::move(survey.odd);
    if (odd.empty()) {
        r = check_plain(list, t, threads, &survey);
        if (options.like_first) {
            first_walk w;
            w.flips = r.pieces[0].flips;
            w.conflict = r.pieces[0].conflict;
            w.flipped.resize(n);
            for (std::size_t i = 0; i < n; i++)
                w.flipped[i] = r.piece_of[i] == 0 ? r.flipped[i] : 0;
            r.like_first = std::move(w);
        }
        t = walk_table();
    } else {
        std::optional<first_walk> first;
        if (options.like_first)
            first = walk_first(t, list);
        t = walk_table();
        survey = {};
        const std::vector<u32> plain = plain_faces(odd, static_cast<u32>(n));
        if (plain.empty()) {
            r.piece_of.assign(n, no_piece);
            r.flipped.assign(n, 0);
        } else {
            std::vector<polygon> kept(plain.size());
            for (std::size_t i = 0; i < plain.size(); i++)
                kept[i] = list[plain[i]];
            build_walk_table(t, kept, threads_for(kept.size(), threads));
            r = check_plain(kept, t, threads);
            t = walk_table();
            name_in_whole(r, plain, n);
        }
        r.like_first = std::move(first);
        for (const copy_of& c : odd.copies)
            r.duplicates.push_back({c.original, c.copy, c.same_winding});
        r.repeated_points.assign(odd.degenerate.begin(), odd.degenerate.end());
    }
    odd = {};
    {
        const std::size_t grain = 65536;
        std::vector<std::vector<std::uint64_t>> found((n + grain - 1) / grain);
        run_ranges(n, grain, threads, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; i++)
                if (!finite(list[i]))
                    found[lo / grain].push_back(i);
        });
        for (const auto& f : found)
            r.not_finite.insert(r.not_finite.end(), f.begin(), f.end());
    }
    apply_rule(list, options.faces ? *options.faces : face_map{}, r, threads);
    return r;
}

} // namespace polywind
