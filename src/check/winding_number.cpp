#include "check/winding_number.h"

#include "base/memory.h"
#include "base/parallel.h"
#include "core/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace polywind {

namespace {

// A node is seen from afar, through its expansion, beyond this many radii; the error is then
// about (1 / far)^3 of what the node adds.
constexpr double far = 2.5;
constexpr std::size_t leaf_size = 16;

// Where spread[i][.] keeps the pair j, k.
constexpr int pair_at[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

// The solid angle of a b c seen from q, over 4 pi; 0 where q lies in their plane, which is
// the mean of the two sides' values when q lies inside the triangle.
double solid_angle(const double a[3], const double b[3], const double c[3], const double q[3])
{
    double A[3], B[3], C[3];
    for (int d = 0; d < 3; d++) {
        A[d] = a[d] - q[d];
        B[d] = b[d] - q[d];
        C[d] = c[d] - q[d];
    }
    const double la = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
    const double lb = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
    const double lc = std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]);
    const double det = A[0] * (B[1] * C[2] - B[2] * C[1]) + A[1] * (B[2] * C[0] - B[0] * C[2]) +
                       A[2] * (B[0] * C[1] - B[1] * C[0]);
    if (!(std::abs(det) > 1e-12 * la * lb * lc))
        return 0;
    const double ab = A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
    const double bc = B[0] * C[0] + B[1] * C[1] + B[2] * C[2];
    const double ca = C[0] * A[0] + C[1] * A[1] + C[2] * A[2];
    const double den = la * lb * lc + ab * lc + bc * la + ca * lb;
    return std::atan2(det, den) / (2 * std::numbers::pi);
}

void corners(const polygon& p, bool turned, double a[3], double b[3], double c[3])
{
    const vector& v = turned ? p.w : p.v;
    const vector& w = turned ? p.v : p.w;
    a[0] = p.u.x, a[1] = p.u.y, a[2] = p.u.z;
    b[0] = v.x, b[1] = v.y, b[2] = v.z;
    c[0] = w.x, c[1] = w.y, c[2] = w.z;
}

// The bits of q (below 2^10) moved to every third place.
u32 spread(u32 q)
{
    q = (q | q << 16) & 0x030000ff;
    q = (q | q << 8) & 0x0300f00f;
    q = (q | q << 4) & 0x030c30c3;
    return (q | q << 2) & 0x09249249;
}

// A node's sums in single precision, and its radius from its centre as stored (box: low
// corner, then high), with room for the rounding.
void store_sums(winding_node& node, const double normal[3], const double moment[9],
                const double spread[3][6], const float* box)
{
    for (int d = 0; d < 3; d++)
        node.normal[d] = float(normal[d]);
    for (int i = 0; i < 9; i++)
        node.moment[i] = float(moment[i]);
    for (int x = 0; x < 3; x++)
        for (int q = 0; q < 6; q++)
            node.spread[x][q] = float(spread[x][q]);
    double rr = 0;
    for (int d = 0; d < 3; d++) {
        const double h = std::max(std::abs(box[d] - double(node.centre[d])),
                                  std::abs(box[3 + d] - double(node.centre[d])));
        rr += h * h;
    }
    node.radius = float(std::sqrt(rr) * (1 + 1e-6));
}

// The nodes of a tree over m triangles, ranges halved down to leaf_size.
u32 nodes_over(u32 m)
{
    return m <= leaf_size ? 1 : 1 + nodes_over(m / 2) + nodes_over(m - m / 2);
}

// items by key_of_item (below 2^bits), stable: passes of a counting sort, 15 bits each, each
// pass counted and scattered by chunks of the items on the threads.
std::vector<u32> radix_sorted(std::vector<u32> items, const std::vector<u32>& key_of_item, int bits,
                              unsigned threads = 1)
{
    constexpr int digit = 15;
    constexpr u32 buckets = u32{1} << digit, mask = buckets - 1;
    const std::size_t n = items.size();
    const std::size_t chunks = std::clamp<std::size_t>(n / 65536, 1, 2 * std::size_t{threads});
    const std::size_t size = (n + chunks - 1) / chunks;
    std::vector<u32> out(n);
    std::vector<u32> start(chunks * buckets);
    for (int shift = 0; shift < bits; shift += digit) {
        run_tasks(chunks, threads, [&](std::size_t c) {
            u32* count = &start[c * buckets];
            std::fill(count, count + buckets, 0);
            for (std::size_t i = c * size; i < std::min(n, (c + 1) * size); i++)
                count[(key_of_item[items[i]] >> shift) & mask]++;
        });
        // Bucket by bucket, chunk by chunk: where each chunk's run of each bucket begins.
        u32 at = 0;
        for (u32 k = 0; k < buckets; k++)
            for (std::size_t c = 0; c < chunks; c++) {
                const u32 here = start[c * buckets + k];
                start[c * buckets + k] = at;
                at += here;
            }
        run_tasks(chunks, threads, [&](std::size_t c) {
            u32* next = &start[c * buckets];
            for (std::size_t i = c * size; i < std::min(n, (c + 1) * size); i++)
                out[next[(key_of_item[items[i]] >> shift) & mask]++] = items[i];
        });
        items.swap(out);
    }
    return items;
}

// A stable counting sort of items by key (below keys).
std::vector<u32> counted(const std::vector<u32>& items, const std::vector<u32>& key_of_item,
                         std::size_t keys)
{
    std::vector<u32> start(keys + 1, 0);
    for (u32 i : items)
        start[key_of_item[i] + 1]++;
    for (std::size_t k = 0; k < keys; k++)
        start[k + 1] += start[k];
    std::vector<u32> out(items.size());
    for (u32 i : items)
        out[start[key_of_item[i]]++] = i;
    return out;
}

} // namespace

winding_tree build_winding_tree(std::span<const polygon> list, std::span<const u32> group,
                                std::span<const std::uint8_t> turned, u32 groups, unsigned threads)
{
    winding_tree tree;
    tree.list = list;
    const std::size_t n = list.size();

    // The triangles taken and the box of their centroids, range by range on the threads, for
    // a grid of about leaf_size triangles a cell.
    const std::size_t grain = 65536, ranges = (n + grain - 1) / grain;
    struct part {
        std::size_t taken = 0;
        double lo[3], hi[3];
    };
    std::vector<part> parts(ranges);
    auto centroid = [&](const polygon& p, double c[3]) {
        c[0] = (double(p.u.x) + p.v.x + p.w.x) / 3;
        c[1] = (double(p.u.y) + p.v.y + p.w.y) / 3;
        c[2] = (double(p.u.z) + p.v.z + p.w.z) / 3;
    };
    run_ranges(n, grain, threads, [&](std::size_t a, std::size_t b) {
        part r; // kept here and stored once: neighbouring ranges' parts share cache lines
        for (int d = 0; d < 3; d++)
            r.lo[d] = std::numeric_limits<double>::infinity(), r.hi[d] = -r.lo[d];
        for (std::size_t t = a; t < b; t++) {
            if (group[t] == none || !finite(list[t]))
                continue;
            r.taken++;
            double c[3];
            centroid(list[t], c);
            for (int d = 0; d < 3; d++) {
                r.lo[d] = std::min(r.lo[d], c[d]);
                r.hi[d] = std::max(r.hi[d], c[d]);
            }
        }
        parts[a / grain] = r;
    });
    double lo[3], hi[3];
    for (int d = 0; d < 3; d++)
        lo[d] = std::numeric_limits<double>::infinity(), hi[d] = -lo[d];
    std::vector<std::size_t> first(ranges + 1, 0);
    for (std::size_t r = 0; r < ranges; r++) {
        first[r + 1] = first[r] + parts[r].taken;
        for (int d = 0; d < 3; d++) {
            lo[d] = std::min(lo[d], parts[r].lo[d]);
            hi[d] = std::max(hi[d], parts[r].hi[d]);
        }
    }
    std::vector<u32> members(first[ranges]);
    // A fine grid, 1024 cells along each axis: a surface fills few of the cells of its box, and
    // a leaf should hold triangles that lie together.
    const int bits = 10;
    const u32 side = u32{1} << bits;
    double scale[3];
    for (int d = 0; d < 3; d++)
        scale[d] = hi[d] > lo[d] ? side / (hi[d] - lo[d]) : 0;
    std::vector<u32> cell(n, 0);
    bool one_group = true;
    std::vector<std::uint8_t> mixed(ranges, 0);
    const u32 some_group = members.empty() ? none : [&] {
        for (std::size_t t = 0; t < n; t++)
            if (group[t] != none)
                return group[t];
        return none;
    }();
    run_ranges(n, grain, threads, [&](std::size_t a, std::size_t b) {
        std::size_t at = first[a / grain];
        bool other = false;
        for (std::size_t t = a; t < b; t++) {
            if (group[t] == none || !finite(list[t]))
                continue;
            members[at++] = static_cast<u32>(t);
            other |= group[t] != some_group;
            double c[3];
            centroid(list[t], c);
            u32 key = 0;
            for (int d = 0; d < 3; d++) {
                const double f = (c[d] - lo[d]) * scale[d];
                const u32 k = f > 0 ? std::min(side - 1, static_cast<u32>(f)) : 0;
                key |= spread(k) << d;
            }
            cell[t] = key;
        }
        mixed[a / grain] = other;
    });
    for (std::uint8_t m : mixed)
        one_group = one_group && !m;
    // By cell, then by group, groups in the order of the cell of their first triangle: each
    // group's triangles lie side by side, in cell order, and groups near each other in space
    // lie near each other in the order.
    std::vector<u32> by_cell = radix_sorted(std::move(members), cell, 3 * bits, threads);
    if (one_group) {
        tree.order = std::move(by_cell);
        cell = {};
        tree.group_range.assign(2 * std::size_t{groups}, 0);
        if (some_group != none)
            tree.group_range[2 * some_group + 1] = static_cast<u32>(tree.order.size());
    } else {
        std::vector<u32> group_cell(groups, none); // the lowest cell of each group
        for (u32 t : by_cell)
            if (group_cell[group[t]] == none)
                group_cell[group[t]] = cell[t];
        std::vector<u32> groups_by_cell(groups);
        for (u32 g = 0; g < groups; g++)
            groups_by_cell[g] = g;
        std::vector<u32> rank_key(groups);
        for (u32 g = 0; g < groups; g++)
            rank_key[g] = group_cell[g] == none ? 0 : group_cell[g];
        groups_by_cell = radix_sorted(std::move(groups_by_cell), rank_key, 3 * bits, threads);
        std::vector<u32> rank(groups);
        for (u32 i = 0; i < groups; i++)
            rank[groups_by_cell[i]] = i;
        std::vector<u32> rank_of(n, 0);
        for (u32 t : by_cell)
            rank_of[t] = rank[group[t]];
        cell = {};
        tree.order = counted(by_cell, rank_of, groups);
        rank_of = {};
        // Each group's range in the order.
        {
            std::vector<u32> count(groups, 0);
            for (u32 t : tree.order)
                count[group[t]]++;
            std::vector<u32> begin(groups, 0);
            u32 at = 0;
            for (u32 i = 0; i < groups; i++) {
                begin[groups_by_cell[i]] = at;
                at += count[groups_by_cell[i]];
            }
            tree.group_range.resize(2 * std::size_t{groups});
            for (u32 g = 0; g < groups; g++) {
                tree.group_range[2 * g] = begin[g];
                tree.group_range[2 * g + 1] = begin[g] + count[g];
            }
        }
    }
    tree.turned.resize(tree.order.size());
    run_ranges(tree.order.size(), grain, threads, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; i++)
            tree.turned[i] = turned.empty() ? 0 : turned[tree.order[i]];
    });
    if (tree.order.empty())
        return tree;

    // The nodes depth first, each range split at its middle, in one array whose layout follows
    // from the sizes alone: so the subtrees below the top levels are built on the threads, each
    // its leaves' sums from their triangles and its inner nodes' from their children, and the
    // top levels last.
    const u32 m = static_cast<u32>(tree.order.size());
    tree.node_count = nodes_over(m);
    tree.nodes = uninitialized<winding_node>(tree.node_count); // each is written once, below
    std::vector<float> box(6 * std::size_t{tree.node_count});
    auto fill_leaf = [&](u32 k) {
        winding_node& node = tree.nodes[k];
        float* bx = &box[6 * k];
        for (int d = 0; d < 3; d++)
            bx[d] = std::numeric_limits<float>::infinity(), bx[3 + d] = -bx[d];
        for (u32 i = node.lo; i < node.hi; i++) {
            const polygon& p = list[tree.order[i]];
            for (const vector& v : {p.u, p.v, p.w}) {
                const float c[3] = {v.x, v.y, v.z};
                for (int d = 0; d < 3; d++) {
                    bx[d] = std::min(bx[d], c[d]);
                    bx[3 + d] = std::max(bx[3 + d], c[d]);
                }
            }
        }
        double centre[3], normal[3] = {0, 0, 0}, moment[9] = {};
        for (int d = 0; d < 3; d++)
            centre[d] = (double(bx[d]) + bx[3 + d]) / 2;
        for (int d = 0; d < 3; d++)
            centre[d] = double(float(centre[d])); // the centre as stored
        double spread[3][6] = {};
        for (u32 i = node.lo; i < node.hi; i++) {
            double a3[3], b3[3], c3[3];
            corners(list[tree.order[i]], tree.turned[i], a3, b3, c3);
            double e[3], f[3], m[3];
            for (int d = 0; d < 3; d++) {
                e[d] = b3[d] - a3[d], f[d] = c3[d] - a3[d];
                m[d] = (a3[d] + b3[d] + c3[d]) / 3;
            }
            const double area[3] = {(e[1] * f[2] - e[2] * f[1]) / 2,
                                    (e[2] * f[0] - e[0] * f[2]) / 2,
                                    (e[0] * f[1] - e[1] * f[0]) / 2};
            // Over the triangle, (x - centre)(x - centre) averages to the centroid's term and
            // a twelfth of the corners' spread about the centroid.
            double pair[6];
            for (int j = 0; j < 3; j++)
                for (int k = j; k < 3; k++) {
                    double around = 0;
                    for (const double* v : {a3, b3, c3})
                        around += (v[j] - m[j]) * (v[k] - m[k]);
                    pair[pair_at[j][k]] = (m[j] - centre[j]) * (m[k] - centre[k]) + around / 12;
                }
            for (int x = 0; x < 3; x++) {
                normal[x] += area[x];
                for (int y = 0; y < 3; y++)
                    moment[3 * x + y] += area[x] * (m[y] - centre[y]);
                for (int q = 0; q < 6; q++)
                    spread[x][q] += area[x] * pair[q];
            }
        }
        for (int d = 0; d < 3; d++)
            node.centre[d] = float(centre[d]);
        store_sums(node, normal, moment, spread, bx);
    };
    auto fill_inner = [&](u32 k) {
        winding_node& node = tree.nodes[k];
        const u32 first = static_cast<u32>(k + 1), second = node.second;
        float* bx = &box[6 * k];
        for (int d = 0; d < 3; d++) {
            bx[d] = std::min(box[6 * first + d], box[6 * second + d]);
            bx[3 + d] = std::max(box[6 * first + 3 + d], box[6 * second + 3 + d]);
            node.centre[d] = float((double(bx[d]) + bx[3 + d]) / 2);
        }
        // Moved from a child's centre by s = child - node: (x - node) = (x - child) + s.
        double normal[3] = {0, 0, 0}, moment[9] = {}, spread[3][6] = {};
        for (u32 c : {first, second}) {
            const winding_node& child = tree.nodes[c];
            double shift[3];
            for (int d = 0; d < 3; d++)
                shift[d] = double(child.centre[d]) - node.centre[d];
            for (int x = 0; x < 3; x++) {
                normal[x] += child.normal[x];
                for (int y = 0; y < 3; y++)
                    moment[3 * x + y] +=
                        child.moment[3 * x + y] + double(child.normal[x]) * shift[y];
                for (int j = 0; j < 3; j++)
                    for (int k = j; k < 3; k++)
                        spread[x][pair_at[j][k]] += child.spread[x][pair_at[j][k]] +
                                                    double(child.moment[3 * x + j]) * shift[k] +
                                                    double(child.moment[3 * x + k]) * shift[j] +
                                                    double(child.normal[x]) * shift[j] * shift[k];
            }
        }
        store_sums(node, normal, moment, spread, bx);
    };
    // Node k over [lo, hi): its children, and below depth `split` everything.
    std::vector<u32> tops, subtrees;
    const int split = 6;
    auto lay_out = [&](auto& self, u32 k, u32 lo, u32 hi, int depth, bool whole) -> void {
        winding_node& node = tree.nodes[k];
        node.lo = lo;
        node.hi = hi;
        node.second = none;
        if (!whole && depth == split) {
            subtrees.push_back(k);
            return;
        }
        if (hi - lo <= leaf_size) {
            if (!whole)
                subtrees.push_back(k);
            else
                fill_leaf(k);
            return;
        }
        const u32 mid = lo + (hi - lo) / 2;
        node.second = k + 1 + nodes_over(mid - lo);
        self(self, k + 1, lo, mid, depth + 1, whole);
        self(self, node.second, mid, hi, depth + 1, whole);
        if (whole)
            fill_inner(k);
        else
            tops.push_back(k);
    };
    if (m > 0)
        lay_out(lay_out, 0, 0, m, 0, false);
    run_tasks(subtrees.size(), threads, [&](std::size_t i) {
        const winding_node& node = tree.nodes[subtrees[i]];
        lay_out(lay_out, subtrees[i], node.lo, node.hi, split, true);
    });
    for (u32 k : tops) // children before parents, as laid out
        fill_inner(k);
    return tree;
}

namespace {

// What a node adds through its expansion, seen from q with r = centre - q and d2 = |r|^2: the
// normal against the field of a dipole, its first moment against the field's derivative and
// its second against half the second derivative, each contracted in closed form.
double far_part(const winding_node& node, const double r[3], double d2)
{
    const double inv3 = 1 / (d2 * std::sqrt(d2)), inv5 = inv3 / d2, inv7 = inv5 / d2;
    const float* m = node.moment;
    double s = (node.normal[0] * r[0] + node.normal[1] * r[1] + node.normal[2] * r[2]) * inv3;
    double mr[3];
    for (int x = 0; x < 3; x++)
        mr[x] = m[3 * x] * r[0] + m[3 * x + 1] * r[1] + m[3 * x + 2] * r[2];
    s += (m[0] + m[4] + m[8]) * inv3 - 3 * (r[0] * mr[0] + r[1] * mr[1] + r[2] * mr[2]) * inv5;
    const auto& t = node.spread; // t[i][jk], jk as 00 01 02 11 12 22
    const double a[3] = {double(t[0][0]) + t[1][1] + t[2][2], double(t[0][1]) + t[1][3] + t[2][4],
                         double(t[0][2]) + t[1][4] + t[2][5]};
    double ar = 0, br = 0, rtr = 0;
    for (int i = 0; i < 3; i++) {
        ar += a[i] * r[i];
        br += (double(t[i][0]) + t[i][3] + t[i][5]) * r[i];
        rtr += r[i] * (t[i][0] * r[0] * r[0] + t[i][3] * r[1] * r[1] + t[i][5] * r[2] * r[2] +
                       2 * (t[i][1] * r[0] * r[1] + t[i][2] * r[0] * r[2] + t[i][4] * r[1] * r[2]));
    }
    s += 0.5 * (-3 * inv5 * (2 * ar + br) + 15 * inv7 * rtr);
    return s / (4 * std::numbers::pi);
}

} // namespace

void winding_numbers(const winding_tree& tree, const double q[3], u32 g, double& whole, double& own)
{
    whole = own = 0;
    if (tree.node_count == 0)
        return;
    const u32 lo = g == none ? 0 : tree.group_range[2 * g];
    const u32 hi = g == none ? 0 : tree.group_range[2 * g + 1];
    // Each node on the stack with what it is still asked for: 1 the whole, 2 the group's part.
    struct item {
        u32 node;
        std::uint8_t asked;
    };
    item stack[128];
    int top = 0;
    stack[top++] = {0, static_cast<std::uint8_t>(lo < hi ? 3 : 1)};
    while (top > 0) {
        const item it = stack[--top];
        const winding_node& node = tree.nodes[it.node];
        const bool inside = node.lo >= lo && node.hi <= hi;
        const bool apart = node.hi <= lo || node.lo >= hi;
        std::uint8_t asked = it.asked;
        if (apart)
            asked &= 1;
        if (asked == 0)
            continue;
        double r[3];
        for (int d = 0; d < 3; d++)
            r[d] = double(node.centre[d]) - q[d];
        const double d2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (d2 > far * far * double(node.radius) * node.radius) {
            const double f = far_part(node, r, d2);
            if (asked & 1)
                whole += f;
            if ((asked & 2) && inside) {
                own += f;
                asked &= 1;
            }
            if (!(asked & 2))
                continue;
            asked = 2; // the group's part of a node it shares: on through the children
        }
        if (node.second == none) {
            for (u32 i = node.lo; i < node.hi; i++) {
                const bool mine = i >= lo && i < hi;
                if (!(asked & 1) && !mine)
                    continue;
                double a[3], b[3], c[3];
                corners(tree.list[tree.order[i]], tree.turned[i], a, b, c);
                const double w = solid_angle(a, b, c, q);
                if (asked & 1)
                    whole += w;
                if ((asked & 2) && mine)
                    own += w;
            }
            continue;
        }
        stack[top++] = {node.second, asked};
        stack[top++] = {it.node + 1, asked};
    }
}

double winding_number(const winding_tree& tree, const double q[3], u32 g)
{
    if (g == none) {
        double whole, own;
        winding_numbers(tree, q, none, whole, own);
        return whole;
    }
    double whole, own;
    winding_numbers(tree, q, g, whole, own);
    return own;
}

double winding_number_direct(std::span<const polygon> list, const double q[3],
                             std::span<const std::uint8_t> turned)
{
    double sum = 0;
    for (std::size_t t = 0; t < list.size(); t++) {
        if (!finite(list[t]))
            continue;
        double a[3], b[3], c[3];
        corners(list[t], !turned.empty() && turned[t], a, b, c);
        sum += solid_angle(a, b, c, q);
    }
    return sum;
}

} // namespace polywind
