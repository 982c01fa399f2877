#include "check/outward.h"

#include "base/parallel.h"
#include "check/nesting.h"
#include "check/winding_number.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace polywind {

namespace {

// The faces of an open piece its side is read at, spread over it, and the most in all.
constexpr u32 samples_a_piece = 24;
constexpr std::size_t samples_in_all = std::size_t{1} << 15;
// Rounds of reading: a piece read against others as their walks left them may turn, and those
// near it read again.
constexpr int rounds = 3;
constexpr float inf = std::numeric_limits<float>::infinity();

double to_even(double v)
{
    return std::abs(v - 2 * std::round(v / 2));
}

double to_odd(double v)
{
    return to_even(v - 1);
}

// A face's centroid, unit normal as it stands (turned: the other way) and a step off it about
// its own size; false for a face of no area.
bool face_frame(const polygon& p, bool turned, double c[3], double n[3], double& step)
{
    const double a[3] = {p.u.x, p.u.y, p.u.z}, b[3] = {p.v.x, p.v.y, p.v.z},
                 w[3] = {p.w.x, p.w.y, p.w.z};
    double e[3], f[3];
    for (int d = 0; d < 3; d++) {
        e[d] = b[d] - a[d];
        f[d] = w[d] - a[d];
        c[d] = (a[d] + b[d] + w[d]) / 3;
    }
    n[0] = e[1] * f[2] - e[2] * f[1];
    n[1] = e[2] * f[0] - e[0] * f[2];
    n[2] = e[0] * f[1] - e[1] * f[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    for (int d = 0; d < 3; d++)
        n[d] = (turned ? -n[d] : n[d]) / length;
    step = std::sqrt(length / 2);
    return true;
}

} // namespace

std::vector<piece_side> decide_sides(std::span<const polygon> list, std::span<const u32> piece,
                                     std::span<const std::uint8_t> walked,
                                     std::span<const piece_facts> pieces, unsigned threads)
{
    const u32 count = static_cast<u32>(pieces.size());
    std::vector<piece_side> sides(count);
    if (count == 0)
        return sides;
    std::vector<std::uint8_t> closed(count);
    for (u32 k = 0; k < count; k++)
        closed[k] = pieces[k].closed;
    const nesting nest = find_nesting(list, piece, count, closed, threads);

    // Closed pieces by their volume and depth.
    std::vector<u32> open;
    for (u32 k = 0; k < count; k++) {
        piece_side& s = sides[k];
        const piece_facts& f = pieces[k];
        s.depth = nest.depth[k];
        s.inside = nest.inside[k];
        if (!f.orientable)
            continue;
        if (f.closed) {
            if (f.volume_sign != 0) {
                s.decided = true;
                s.margin = 1;
                s.turn = (f.volume_sign > 0) != (s.depth % 2 == 0);
            }
        } else {
            open.push_back(k);
        }
    }
    if (open.empty())
        return sides;

    // Open pieces: the winding number of the whole mesh, wound as decided so far, a face's size
    // in front of and behind each sampled face. Turning the piece itself changes the mesh by
    // twice its own winding number, read from the same tree.
    std::vector<double> extent(count, 0); // an open piece's size, the diagonal of its box
    std::vector<std::uint8_t> turned(list.size());
    run_ranges(list.size(), 65536, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t t = lo; t < hi; t++)
            turned[t] = piece[t] != none && (walked[t] != 0) != sides[piece[t]].turn;
    });
    for (int round = 0; round < rounds; round++) {
        const winding_tree tree = build_winding_tree(list, piece, turned, count, threads);
        struct sample {
            u32 piece, triangle;
            double fit_kept = 0, fit_turned = 0; // how far from the ideal: 0 best, 2 worst
        };
        // An even share of the samples a piece, at least one and at most samples_a_piece, the
        // largest pieces first: a soup of a million loose triangles reads its 32,768 largest
        // pieces and leaves the rest undecided. Pieces by their size, counted into buckets of
        // size up to samples_a_piece and over it, in their own order within each.
        std::vector<u32> by_size;
        {
            std::vector<std::vector<u32>> bucket(samples_a_piece + 1);
            for (u32 k : open) {
                const u32 m = tree.group_range[2 * k + 1] - tree.group_range[2 * k];
                bucket[std::min(m, samples_a_piece)].push_back(k);
            }
            for (std::size_t b = bucket.size(); b-- > 1;)
                by_size.insert(by_size.end(), bucket[b].begin(), bucket[b].end());
        }
        const u32 share = static_cast<u32>(std::clamp<std::size_t>(
            samples_in_all / std::max<std::size_t>(1, by_size.size()), 1, samples_a_piece));
        std::vector<sample> picked;
        for (u32 k : by_size) {
            if (picked.size() == samples_in_all)
                break;
            const u32 lo = tree.group_range[2 * k], hi = tree.group_range[2 * k + 1];
            const u32 m = hi - lo;
            const u32 want =
                std::min<u32>({share, m, static_cast<u32>(samples_in_all - picked.size())});
            for (u32 i = 0; i < want; i++)
                picked.push_back({k, tree.order[lo + u32(std::uint64_t{i} * m / want)]});
        }
        // Each sampled piece's size, the diagonal of its box, from its run in the tree's order.
        run_ranges(by_size.size(), 256, threads, [&](std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; i++) {
                const u32 k = by_size[i];
                float box[6] = {inf, inf, inf, -inf, -inf, -inf};
                for (u32 at = tree.group_range[2 * k]; at < tree.group_range[2 * k + 1]; at++) {
                    const polygon& p = list[tree.order[at]];
                    for (const vector& v : {p.u, p.v, p.w}) {
                        const float c[3] = {v.x, v.y, v.z};
                        for (int d = 0; d < 3; d++) {
                            box[d] = std::min(box[d], c[d]);
                            box[3 + d] = std::max(box[3 + d], c[d]);
                        }
                    }
                }
                double e = 0;
                for (int d = 0; d < 3; d++) {
                    const double h = double(box[3 + d]) - box[d];
                    e += h > 0 ? h * h : 0;
                }
                extent[k] = std::sqrt(e);
            }
        });
        run_ranges(picked.size(), 1, threads, [&](std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; i++) {
                sample& s = picked[i];
                double c[3], n[3], step;
                if (!face_frame(list[s.triangle], turned[s.triangle], c, n, step)) {
                    s.piece = none;
                    continue;
                }
                // Read at twice the face's own size and farther out, up to a quarter of the
                // piece's size: a small piece's side shows only in what lies around it.
                const double reach = std::max(step, extent[s.piece] / 4);
                double last = -1, fit_kept = 0, fit_turned = 0;
                for (const double scale : {2.0, 8.0, 32.0}) {
                    const double at = std::min(step * scale, reach);
                    if (at == last) { // a small piece's reach cuts the steps short: once is enough
                        s.fit_kept += fit_kept;
                        s.fit_turned += fit_turned;
                        continue;
                    }
                    last = at;
                    double front[3], back[3];
                    for (int d = 0; d < 3; d++) {
                        front[d] = c[d] + at * n[d];
                        back[d] = c[d] - at * n[d];
                    }
                    double all_front, all_back, own_front, own_back;
                    winding_numbers(tree, front, s.piece, all_front, own_front);
                    winding_numbers(tree, back, s.piece, all_back, own_back);
                    fit_kept = (to_odd(all_back) + to_even(all_front)) / 3;
                    // Turned, front and back change places and the piece's own part its sign.
                    fit_turned =
                        (to_odd(all_front - 2 * own_front) + to_even(all_back - 2 * own_back)) / 3;
                    s.fit_kept += fit_kept;
                    s.fit_turned += fit_turned;
                }
            }
        });
        std::vector<double> kept(count, 0), other(count, 0);
        std::vector<u32> seen(count, 0);
        for (const sample& s : picked)
            if (s.piece != none) {
                kept[s.piece] += s.fit_kept;
                other[s.piece] += s.fit_turned;
                seen[s.piece]++;
            }
        std::vector<std::uint8_t> flip(count, 0);
        bool changed = false;
        for (u32 k : open) {
            piece_side& s = sides[k];
            if (seen[k] == 0) {
                s.decided = false;
                s.margin = 0;
                continue;
            }
            const double a = kept[k] / seen[k], b = other[k] / seen[k];
            s.margin = std::min(1.0, std::abs(a - b) / 2);
            s.decided = s.margin >= clear_margin;
            if (s.decided && b < a) {
                flip[k] = 1;
                s.turn = !s.turn;
                changed = true;
            }
        }
        if (!changed)
            break;
        for (std::size_t t = 0; t < list.size(); t++)
            if (piece[t] != none && flip[piece[t]])
                turned[t] ^= 1;
    }
    // A piece left undecided stays as its walk leaves it, whatever an earlier round made of it.
    for (u32 k : open)
        if (!sides[k].decided)
            sides[k].turn = false;
    return sides;
}

} // namespace polywind
