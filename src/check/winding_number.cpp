#include "check/winding_number.h"

#include "base/parallel.h"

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

bool finite(const polygon& p)
{
    for (float c : {p.u.x, p.u.y, p.u.z, p.v.x, p.v.y, p.v.z, p.w.x, p.w.y, p.w.z})
        if (!std::isfinite(c))
            return false;
    return true;
}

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

    // The box of the centroids, for a grid of about leaf_size triangles a cell.
    double lo[3], hi[3];
    for (int d = 0; d < 3; d++)
        lo[d] = std::numeric_limits<double>::infinity(), hi[d] = -lo[d];
    std::vector<u32> members;
    for (std::size_t t = 0; t < n; t++) {
        if (group[t] == none || !finite(list[t]))
            continue;
        members.push_back(static_cast<u32>(t));
        const polygon& p = list[t];
        const double c[3] = {(double(p.u.x) + p.v.x + p.w.x) / 3,
                             (double(p.u.y) + p.v.y + p.w.y) / 3,
                             (double(p.u.z) + p.v.z + p.w.z) / 3};
        for (int d = 0; d < 3; d++) {
            lo[d] = std::min(lo[d], c[d]);
            hi[d] = std::max(hi[d], c[d]);
        }
    }
    int bits = 1;
    while (bits < 7 && (std::uint64_t{leaf_size} << (3 * bits)) < members.size())
        bits++;
    const u32 side = u32{1} << bits;
    double scale[3];
    for (int d = 0; d < 3; d++)
        scale[d] = hi[d] > lo[d] ? side / (hi[d] - lo[d]) : 0;
    std::vector<u32> cell(n, 0);
    run_ranges(members.size(), 65536, threads, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; i++) {
            const polygon& p = list[members[i]];
            const double c[3] = {(double(p.u.x) + p.v.x + p.w.x) / 3,
                                 (double(p.u.y) + p.v.y + p.w.y) / 3,
                                 (double(p.u.z) + p.v.z + p.w.z) / 3};
            u32 key = 0;
            for (int d = 0; d < 3; d++) {
                const double f = (c[d] - lo[d]) * scale[d];
                const u32 k = f > 0 ? std::min(side - 1, static_cast<u32>(f)) : 0;
                key |= spread(k) << d;
            }
            cell[members[i]] = key;
        }
    });
    // By cell, then by group, groups in the order of the cell of their first triangle: each
    // group's triangles lie side by side, in cell order, and groups near each other in space
    // lie near each other in the order.
    std::vector<u32> by_cell = counted(members, cell, std::size_t{1} << (3 * bits));
    std::vector<u32> group_cell(groups, none);
    for (u32 t : members)
        if (group_cell[group[t]] == none)
            group_cell[group[t]] = cell[t];
    std::vector<u32> groups_by_cell(groups);
    for (u32 g = 0; g < groups; g++)
        groups_by_cell[g] = g;
    std::vector<u32> rank_key(groups);
    for (u32 g = 0; g < groups; g++)
        rank_key[g] = group_cell[g] == none ? 0 : group_cell[g];
    groups_by_cell = counted(groups_by_cell, rank_key, std::size_t{1} << (3 * bits));
    std::vector<u32> rank(groups);
    for (u32 i = 0; i < groups; i++)
        rank[groups_by_cell[i]] = i;
    std::vector<u32> rank_of(n, 0);
    for (u32 t : members)
        rank_of[t] = rank[group[t]];
    cell = {};
    tree.order = counted(by_cell, rank_of, groups);
    rank_of = {};
    tree.turned.resize(tree.order.size());
    for (std::size_t i = 0; i < tree.order.size(); i++)
        tree.turned[i] = turned.empty() ? 0 : turned[tree.order[i]];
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
    if (tree.order.empty())
        return tree;

    // The nodes, depth first, each range split at its middle; then the leaves' sums on the
    // threads and the inner nodes' from their children, last to first.
    struct span_to_do {
        u32 lo, hi, parent;
    };
    std::vector<span_to_do> stack{{0, static_cast<u32>(tree.order.size()), none}};
    while (!stack.empty()) {
        const span_to_do s = stack.back();
        stack.pop_back();
        const u32 k = static_cast<u32>(tree.nodes.size());
        if (s.parent != none && k != s.parent + 1)
            tree.nodes[s.parent].second = k;
        winding_node node{};
        node.lo = s.lo;
        node.hi = s.hi;
        node.second = none;
        tree.nodes.push_back(node);
        if (s.hi - s.lo > leaf_size) {
            const u32 mid = s.lo + (s.hi - s.lo) / 2;
            stack.push_back({mid, s.hi, k}); // the second child comes off the stack later
            stack.push_back({s.lo, mid, k});
        }
    }
    // The box of each node, for its centre and radius, then the sums. Leaves first.
    const std::size_t count = tree.nodes.size();
    std::vector<float> box(6 * count);
    auto leaf = [&](u32 k) { return tree.nodes[k].second == none; };
    run_ranges(count, 1024, threads, [&](std::size_t a, std::size_t b) {
        for (std::size_t k = a; k < b; k++) {
            if (!leaf(static_cast<u32>(k)))
                continue;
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
            for (int d = 0; d < 3; d++) {
                node.centre[d] = float(centre[d]);
                node.normal[d] = float(normal[d]);
            }
            for (int i = 0; i < 9; i++)
                node.moment[i] = float(moment[i]);
            for (int x = 0; x < 3; x++)
                for (int q = 0; q < 6; q++)
                    node.spread[x][q] = float(spread[x][q]);
            // The radius from the centre as stored, with room for its rounding.
            double rr = 0;
            for (int d = 0; d < 3; d++) {
                const double h = std::max(std::abs(bx[d] - double(node.centre[d])),
                                          std::abs(bx[3 + d] - double(node.centre[d])));
                rr += h * h;
            }
            node.radius = float(std::sqrt(rr) * (1 + 1e-6));
        }
    });
    for (std::size_t k = count; k-- > 0;) {
        if (leaf(static_cast<u32>(k)))
            continue;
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
        for (int d = 0; d < 3; d++)
            node.normal[d] = float(normal[d]);
        for (int i = 0; i < 9; i++)
            node.moment[i] = float(moment[i]);
        for (int x = 0; x < 3; x++)
            for (int q = 0; q < 6; q++)
                node.spread[x][q] = float(spread[x][q]);
        double rr = 0;
        for (int d = 0; d < 3; d++) {
            const double h = std::max(std::abs(bx[d] - double(node.centre[d])),
                                      std::abs(bx[3 + d] - double(node.centre[d])));
            rr += h * h;
        }
        node.radius = float(std::sqrt(rr) * (1 + 1e-6));
    }
    return tree;
}

double winding_number(const winding_tree& tree, const double q[3], u32 g)
{
    if (tree.nodes.empty())
        return 0;
    const u32 lo = g == none ? 0 : tree.group_range[2 * g];
    const u32 hi = g == none ? static_cast<u32>(tree.order.size()) : tree.group_range[2 * g + 1];
    if (lo >= hi)
        return 0;
    double sum = 0;
    u32 stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const winding_node& node = tree.nodes[stack[--top]];
        if (node.hi <= lo || node.lo >= hi)
            continue;
        const bool whole = node.lo >= lo && node.hi <= hi;
        double r[3];
        for (int d = 0; d < 3; d++)
            r[d] = double(node.centre[d]) - q[d];
        const double d2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (whole && d2 > far * far * double(node.radius) * node.radius) {
            const double d1 = std::sqrt(d2), inv3 = 1 / (d2 * d1), inv5 = inv3 / d2;
            double s =
                (node.normal[0] * r[0] + node.normal[1] * r[1] + node.normal[2] * r[2]) * inv3;
            for (int x = 0; x < 3; x++)
                for (int y = 0; y < 3; y++)
                    s += node.moment[3 * x + y] * ((x == y ? inv3 : 0) - 3 * r[x] * r[y] * inv5);
            // Half the second derivatives of r / |r|^3 against the second moment.
            const double inv7 = inv5 / d2;
            for (int x = 0; x < 3; x++)
                for (int j = 0; j < 3; j++)
                    for (int k = j; k < 3; k++) {
                        const double h =
                            -3 * ((x == j ? r[k] : 0) + (x == k ? r[j] : 0) + (j == k ? r[x] : 0)) *
                                inv5 +
                            15 * r[x] * r[j] * r[k] * inv7;
                        s += (j == k ? 0.5 : 1.0) * node.spread[x][pair_at[j][k]] * h;
                    }
            sum += s / (4 * std::numbers::pi);
            continue;
        }
        if (node.second == none) {
            for (u32 i = std::max(node.lo, lo); i < std::min(node.hi, hi); i++) {
                double a[3], b[3], c[3];
                corners(tree.list[tree.order[i]], tree.turned[i], a, b, c);
                sum += solid_angle(a, b, c, q);
            }
            continue;
        }
        stack[top++] = node.second;
        stack[top++] = static_cast<u32>(&node - tree.nodes.data()) + 1;
    }
    return sum;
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
