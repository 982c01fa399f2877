// The page of a check: the template from src/page/ with the mesh and the findings poured in.
//
// What the page holds, besides its script and style:
// - pw-report: the check's JSON report as given, shown in the panel;
// - pw-findings: JSON made here from the report: the summary and each finding, triangles as
//   indices from 0 (the page shows them from 1), coordinates in their shortest float form;
// - pw-mesh: base64 of a little-endian binary record (the layout is below, at mesh_words),
//   which viewer.js reads back word by word.
#include "page/html_page.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>

namespace polywind {

static_assert(std::endian::native == std::endian::little,
              "the page's binary record is written in the machine's own byte order");

// The template and its assets, made at build time from src/page/ (cmake/embed.cmake).
extern const char page_html[], page_js[], page_css[];
extern const std::size_t page_html_size, page_js_size, page_css_size;

namespace {

// ---- welding -----------------------------------------------------------------------------

bool finite(const polygon& p)
{
    const float* c = &p.u.x;
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(c[i]))
            return false;
    return true;
}

// Adding +0 turns -0 into +0 and leaves every other finite value alone, so equal bits after
// it are exactly the tool's equality on finite points.
std::uint32_t key_bits(float f)
{
    float g = f + 0.0f;
    std::uint32_t b;
    std::memcpy(&b, &g, 4);
    return b;
}

struct point_key {
    std::uint32_t x, y, z;
    std::uint32_t corner;
};

point_key key_of(vector p, std::uint32_t corner)
{
    return {key_bits(p.x), key_bits(p.y), key_bits(p.z), corner};
}

std::uint64_t hash_of(const point_key& k)
{
    std::uint64_t h =
        k.x * 0x9e3779b97f4a7c15ull ^ k.y * 0xc2b2ae3d27d4eb4full ^ k.z * 0x165667b19e3779f9ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

std::size_t round_up_pow2(std::size_t n)
{
    return n <= 1 ? 1 : std::size_t{1} << std::bit_width(n - 1);
}

} // namespace

// The corners are first spread into buckets by the top bits of their hash, so that each
// bucket's table stays in cache while its points are welded; a single table over millions of
// points would miss the cache on nearly every look-up.
welded_mesh page_weld(std::span<const polygon> list)
{
    const std::size_t n = list.size();
    welded_mesh m;
    m.corners.assign(3 * n, no_vertex);
    const std::size_t corners = 3 * n;
    const unsigned bucket_bits =
        std::min(16u, static_cast<unsigned>(std::bit_width(corners / 4096)));
    const std::size_t buckets = std::size_t{1} << bucket_bits;
    auto bucket_of = [bucket_bits](std::uint64_t h) {
        return bucket_bits ? static_cast<std::size_t>(h >> (64 - bucket_bits)) : 0;
    };

    std::vector<std::size_t> start(buckets + 1, 0);
    for (std::size_t i = 0; i < n; i++)
        if (finite(list[i])) {
            const vector* c = &list[i].u;
            for (int k = 0; k < 3; k++)
                start[bucket_of(hash_of(key_of(c[k], 0))) + 1]++;
        }
    for (std::size_t b = 0; b < buckets; b++)
        start[b + 1] += start[b];
    std::vector<point_key> spread(start[buckets]);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; i++)
        if (finite(list[i])) {
            const vector* c = &list[i].u;
            for (int k = 0; k < 3; k++) {
                point_key key = key_of(c[k], static_cast<std::uint32_t>(3 * i + k));
                spread[next[bucket_of(hash_of(key))]++] = key;
            }
        }

    std::vector<std::uint32_t> table;
    std::vector<point_key> found; // this bucket's distinct points
    m.vertices.reserve(spread.size() / 4);
    for (std::size_t b = 0; b < buckets; b++) {
        const std::size_t count = start[b + 1] - start[b];
        const std::size_t size = round_up_pow2(2 * count);
        const std::size_t mask = size - 1;
        table.assign(size, 0);
        found.clear();
        const std::uint32_t base = static_cast<std::uint32_t>(m.vertices.size());
        for (std::size_t j = start[b]; j < start[b + 1]; j++) {
            const point_key& key = spread[j];
            std::size_t slot = hash_of(key) & mask;
            for (;;) {
                std::uint32_t e = table[slot];
                if (e == 0) {
                    found.push_back(key);
                    table[slot] = static_cast<std::uint32_t>(found.size());
                    m.corners[key.corner] = base + static_cast<std::uint32_t>(found.size() - 1);
                    break;
                }
                const point_key& f = found[e - 1];
                if (f.x == key.x && f.y == key.y && f.z == key.z) {
                    m.corners[key.corner] = base + e - 1;
                    break;
                }
                slot = (slot + 1) & mask;
            }
        }
        for (const point_key& f : found) {
            vector v;
            std::memcpy(&v.x, &f.x, 4);
            std::memcpy(&v.y, &f.y, 4);
            std::memcpy(&v.z, &f.z, 4);
            m.vertices.push_back(v);
        }
    }
    return m;
}

namespace {

// ---- thinning ----------------------------------------------------------------------------

// A set of 64-bit keys that only grows; 0 is taken for "empty", so keys are stored plus one.
struct key_set {
    std::vector<std::uint64_t> slots;
    std::size_t count = 0;
    explicit key_set(std::size_t capacity) : slots(round_up_pow2(2 * capacity + 2), 0) {}
    // True when key was not in the set yet. Never more than capacity keys.
    bool insert(std::uint64_t key)
    {
        const std::size_t mask = slots.size() - 1;
        std::uint64_t stored = key + 1;
        std::size_t slot = (stored * 0x9e3779b97f4a7c15ull) >> 20 & mask;
        while (slots[slot] != 0) {
            if (slots[slot] == stored)
                return false;
            slot = (slot + 1) & mask;
        }
        slots[slot] = stored;
        count++;
        return true;
    }
};

} // namespace

std::vector<std::uint32_t> page_triangles(std::span<const polygon> list, const welded_mesh& mesh,
                                          const mesh_report& report)
{
    const std::size_t n = list.size();
    std::vector<std::uint32_t> chosen;
    if (n <= page_whole_limit) {
        chosen.resize(n);
        std::iota(chosen.begin(), chosen.end(), 0u);
        return chosen;
    }
    const std::size_t budget = page_thinned_size;
    std::vector<std::uint8_t> keep(n, 0);
    std::size_t kept = 0;
    auto drawable = [&](std::uint64_t t) { return t < n && mesh.corners[3 * t] != no_vertex; };
    auto take = [&](std::uint64_t t) {
        if (drawable(t) && !keep[t]) {
            keep[t] = 1;
            kept++;
        }
    };

    // The findings that must be whole, and every triangle that shares a point with one.
    for (const piece_report& p : report.pieces)
        if (p.conflict) {
            take(p.conflict->at);
            take(p.conflict->from);
            for (std::uint64_t t : p.conflict->loop)
                take(t);
        }
    for (const crowded_edge& e : report.crowded_edges)
        for (std::uint64_t t : e.triangles)
            take(t);
    for (std::uint64_t t : report.repeated_points)
        take(t);
    if (kept > 0) {
        std::vector<std::uint8_t> near(mesh.vertices.size(), 0);
        for (std::size_t t = 0; t < n; t++)
            if (keep[t])
                for (int k = 0; k < 3; k++)
                    near[mesh.corners[3 * t + k]] = 1;
        for (std::size_t t = 0; t < n && kept < budget; t++)
            if (drawable(t) && (near[mesh.corners[3 * t]] || near[mesh.corners[3 * t + 1]] ||
                                near[mesh.corners[3 * t + 2]]))
                take(t);
    }

    // Open borders next, every k-th of their triangles where they would take more than half.
    if (!report.boundary.empty() && kept < budget / 2) {
        std::size_t room = budget / 2 - kept;
        std::size_t step = (report.boundary.size() + room - 1) / room;
        for (std::size_t i = 0; i < report.boundary.size(); i += step)
            take(report.boundary[i].triangle);
    }

    // The rest: one triangle per cell of a grid over the mesh's box, by its centroid. The cell
    // starts at the size that would give `left` cells on a surface as large as the box's
    // diagonal squared.
    if (kept < budget && !mesh.vertices.empty()) {
        const std::size_t left = budget - kept;
        vector lo = mesh.vertices[0], hi = lo;
        for (const vector& v : mesh.vertices) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        }
        const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
        const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
        double cell = diagonal > 0 ? diagonal / std::sqrt(double(left)) : 1.0;
        auto cell_of = [&](std::size_t t) {
            const polygon& p = list[t];
            double c[3] = {(double(p.u.x) + p.v.x + p.w.x) / 3 - lo.x,
                           (double(p.u.y) + p.v.y + p.w.y) / 3 - lo.y,
                           (double(p.u.z) + p.v.z + p.w.z) / 3 - lo.z};
            std::uint64_t key = 0;
            for (double v : c)
                key = key << 21 | (static_cast<std::uint64_t>(std::max(0.0, v / cell)) & 0x1fffff);
            return key;
        };
        // Occupied cells go as 1 / cell^2 on a surface: each round rescales by the square root
        // of how far the count missed, aiming a little under `left` so that the last pass,
        // which stops at `left`, does not starve the triangles listed last.
        const double aim = 0.95 * double(left);
        for (int round = 0; round < 8; round++) {
            key_set cells(4 * left);
            std::size_t seen = 0;
            for (std::size_t t = 0; t < n && cells.count < 4 * left; t++, seen++)
                if (drawable(t) && !keep[t])
                    cells.insert(cell_of(t));
            double count = double(cells.count) * double(n) / double(std::max<std::size_t>(seen, 1));
            if (count <= left && count >= 0.85 * left)
                break;
            cell *= std::sqrt(std::max(count, 1.0) / aim);
        }
        key_set cells(left);
        for (std::size_t t = 0; t < n && cells.count < left; t++)
            if (drawable(t) && !keep[t] && cells.insert(cell_of(t))) {
                keep[t] = 1;
                kept++;
            }
    }

    chosen.reserve(kept);
    for (std::size_t t = 0; t < n; t++)
        if (keep[t])
            chosen.push_back(static_cast<std::uint32_t>(t));
    return chosen;
}

std::uint32_t unpack_bits(std::span<const std::uint32_t> words, unsigned width, std::size_t i)
{
    std::size_t bit = i * width;
    std::uint64_t w = words[bit / 32];
    if (bit % 32 + width > 32)
        w |= std::uint64_t{words[bit / 32 + 1]} << 32;
    return static_cast<std::uint32_t>(w >> (bit % 32) & ((std::uint64_t{1} << width) - 1));
}

static const char base64_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the base64 of n bytes at out, 4 * ceil(n / 3) characters.
static char* put_base64(char* out, const unsigned char* data, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v =
            std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out[0] = base64_digits[v >> 18];
        out[1] = base64_digits[v >> 12 & 63];
        out[2] = base64_digits[v >> 6 & 63];
        out[3] = base64_digits[v & 63];
        out += 4;
    }
    if (i < n) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < n)
            v |= std::uint32_t{data[i + 1]} << 8;
        out[0] = base64_digits[v >> 18];
        out[1] = base64_digits[v >> 12 & 63];
        out[2] = i + 1 < n ? base64_digits[v >> 6 & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

std::string base64(const unsigned char* data, std::size_t n)
{
    std::string s((n + 2) / 3 * 4, '\0');
    put_base64(s.data(), data, n);
    return s;
}

namespace {

// ---- the binary record -------------------------------------------------------------------

struct bit_writer {
    std::vector<std::uint32_t>& words;
    std::uint64_t pending = 0;
    unsigned held = 0;
    void put(std::uint32_t value, unsigned width)
    {
        pending |= std::uint64_t{value} << held;
        held += width;
        if (held >= 32) {
            words.push_back(static_cast<std::uint32_t>(pending));
            pending >>= 32;
            held -= 32;
        }
    }
    void finish()
    {
        if (held > 0)
            words.push_back(static_cast<std::uint32_t>(pending));
        pending = 0;
        held = 0;
    }
};

unsigned width_for(std::size_t values)
{
    return values <= 2 ? 1 : static_cast<unsigned>(std::bit_width(values - 1));
}

// A set of indices below n, as a sorted list of words or a bitmap, whichever is shorter.
// Writes the mode (0 list, 1 bitmap) and the number of members, then the set.
void put_set(std::vector<std::uint32_t>& words, const std::vector<std::uint32_t>& members,
             std::size_t n)
{
    bool bitmap = members.size() > (n + 31) / 32;
    words.push_back(bitmap ? 1 : 0);
    words.push_back(static_cast<std::uint32_t>(members.size()));
    if (!bitmap) {
        words.insert(words.end(), members.begin(), members.end());
        return;
    }
    std::size_t at = words.size();
    words.resize(at + (n + 31) / 32, 0);
    for (std::uint32_t i : members)
        words[at + i / 32] |= std::uint32_t{1} << (i % 32);
}

// The binary record, as 32-bit words:
//   0 'PWM1', 1 version 1, 2 triangles in the mesh, 3 vertices V, 4 drawn triangles D,
//   5 bits per corner index, 6 bits per piece number (0: one piece), 7 1 when thinned;
//   then V * 3 floats; the 3 * D corner indices packed; the D piece numbers packed;
//   the flipped drawn triangles as a set below D; the boundary corners (3 * drawn + corner)
//   as a set below 3 * D; when thinned, the D triangle numbers (from 0, ascending).
// A drawn triangle with a non-finite point has three corners 0: it covers no pixel.
std::vector<std::uint32_t> mesh_words(std::span<const polygon> list, const welded_mesh& mesh,
                                      const mesh_report& report,
                                      const std::vector<std::uint32_t>& drawn)
{
    const std::size_t n = list.size();
    const std::size_t d = drawn.size();
    const bool thinned = d != n;

    // Vertices renumbered in order of first use by the drawn triangles: a thinned page keeps
    // only the points it draws.
    std::vector<std::uint32_t> renumber(mesh.vertices.size(), no_vertex);
    std::vector<vector> vertices;
    std::vector<std::uint32_t> corner(3 * d, 0);
    vertices.reserve(thinned ? d : mesh.vertices.size());
    for (std::size_t i = 0; i < d; i++)
        for (int k = 0; k < 3; k++) {
            std::uint32_t v = mesh.corners[3 * std::size_t{drawn[i]} + k];
            if (v == no_vertex)
                continue;
            if (renumber[v] == no_vertex) {
                renumber[v] = static_cast<std::uint32_t>(vertices.size());
                vertices.push_back(mesh.vertices[v]);
            }
            corner[3 * i + k] = renumber[v];
        }
    if (vertices.empty() && d > 0)
        vertices.push_back({0, 0, 0});

    const std::size_t pieces = report.pieces.size();
    const unsigned index_bits = width_for(vertices.size());
    const unsigned piece_bits = pieces > 1 ? width_for(pieces) : 0;

    std::vector<std::uint32_t> words;
    words.reserve(8 + vertices.size() * 3 + (3 * d * index_bits + d * piece_bits) / 32 + d / 16 +
                  16);
    words.insert(words.end(),
                 {0x314d5750u, 1u, static_cast<std::uint32_t>(n),
                  static_cast<std::uint32_t>(vertices.size()), static_cast<std::uint32_t>(d),
                  index_bits, piece_bits, thinned ? 1u : 0u});
    std::size_t at = words.size();
    words.resize(at + vertices.size() * 3);
    std::memcpy(words.data() + at, vertices.data(), vertices.size() * sizeof(vector));

    bit_writer bits{words};
    for (std::uint32_t c : corner)
        bits.put(c, index_bits);
    bits.finish();
    if (piece_bits > 0) {
        for (std::uint32_t t : drawn)
            bits.put(t < report.piece_of.size() ? report.piece_of[t] : 0, piece_bits);
        bits.finish();
    }

    std::vector<std::uint32_t> members;
    for (std::size_t i = 0; i < d; i++)
        if (drawn[i] < report.flipped.size() && report.flipped[drawn[i]])
            members.push_back(static_cast<std::uint32_t>(i));
    put_set(words, members, d);

    members.clear();
    std::vector<std::uint32_t> drawn_at;
    if (thinned) {
        drawn_at.assign(n, no_vertex);
        for (std::size_t i = 0; i < d; i++)
            drawn_at[drawn[i]] = static_cast<std::uint32_t>(i);
    }
    for (const triangle_edge& e : report.boundary) {
        if (e.triangle >= n || e.corner > 2)
            continue;
        std::uint32_t i = thinned ? drawn_at[e.triangle] : static_cast<std::uint32_t>(e.triangle);
        if (i != no_vertex)
            members.push_back(3 * i + e.corner);
    }
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    put_set(words, members, 3 * d);

    if (thinned)
        words.insert(words.end(), drawn.begin(), drawn.end());
    return words;
}

// ---- the findings ------------------------------------------------------------------------

void put_number(std::string& s, std::uint64_t v)
{
    char buf[24];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The shortest text that reads back as v; the report's words for what JSON has no number for.
void put_number(std::string& s, float v)
{
    if (std::isnan(v)) {
        s += std::signbit(v) ? "\"-NAN\"" : "\"+NAN\"";
    } else if (std::isinf(v)) {
        s += v < 0 ? "\"-INF\"" : "\"+INF\"";
    } else {
        char buf[32];
        s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
}

void put_point(std::string& s, vector p)
{
    s += '[';
    put_number(s, p.x);
    s += ',';
    put_number(s, p.y);
    s += ',';
    put_number(s, p.z);
    s += ']';
}

void put_list(std::string& s, const std::vector<std::uint64_t>& list)
{
    s += '[';
    for (std::size_t i = 0; i < list.size(); i++) {
        if (i)
            s += ',';
        put_number(s, list[i]);
    }
    s += ']';
}

// Pieces are listed with their flips only up to this many: a soup of a million loose
// triangles has a million pieces, and the panel lists no more than a few hundred anyway.
constexpr std::size_t listed_pieces = 1000;

std::string findings_json(std::span<const polygon> list, const mesh_report& report,
                          std::size_t drawn)
{
    const std::size_t n = list.size();
    std::uint64_t flips = 0, closed = 0, orientable = 0;
    std::vector<std::uint64_t> piece_flips(report.pieces.size(), 0);
    for (std::size_t t = 0; t < n && t < report.flipped.size(); t++)
        if (report.flipped[t]) {
            flips++;
            if (t < report.piece_of.size() && report.piece_of[t] < piece_flips.size())
                piece_flips[report.piece_of[t]]++;
        }
    for (const piece_report& p : report.pieces) {
        closed += p.closed;
        orientable += p.orientable;
    }

    std::string s = "{\"triangles\":";
    put_number(s, std::uint64_t{n});
    s += ",\"drawn\":";
    put_number(s, std::uint64_t{drawn});
    s += ",\"thinned\":";
    s += drawn != n ? "true" : "false";
    s += ",\"verdict\":\"";
    s += verdict_word(report.result);
    s += "\",\"pieces\":";
    put_number(s, std::uint64_t{report.pieces.size()});
    s += ",\"closed\":";
    put_number(s, closed);
    s += ",\"orientable\":";
    put_number(s, orientable);
    s += ",\"flips\":";
    put_number(s, flips);
    s += ",\"boundary\":";
    put_number(s, std::uint64_t{report.boundary.size()});

    // [piece, first triangle, triangles, flipped triangles] for each piece with flips.
    s += ",\"flipped_pieces\":[";
    std::size_t listed = 0;
    for (std::size_t i = 0; i < report.pieces.size() && listed < listed_pieces; i++)
        if (piece_flips[i] > 0) {
            s += listed++ ? ",[" : "[";
            put_number(s, std::uint64_t{i});
            s += ',';
            put_number(s, report.pieces[i].first);
            s += ',';
            put_number(s, report.pieces[i].triangles);
            s += ',';
            put_number(s, piece_flips[i]);
            s += ']';
        }

    s += "],\"conflicts\":[";
    listed = 0;
    for (std::size_t i = 0; i < report.pieces.size(); i++) {
        const piece_report& p = report.pieces[i];
        if (!p.conflict)
            continue;
        s += listed++ ? ",{\"piece\":" : "{\"piece\":";
        put_number(s, std::uint64_t{i});
        s += ",\"first\":";
        put_number(s, p.first);
        s += ",\"at\":";
        put_number(s, p.conflict->at);
        s += ",\"from\":";
        put_number(s, p.conflict->from);
        s += ",\"edge\":[";
        put_point(s, p.conflict->edge[0]);
        s += ',';
        put_point(s, p.conflict->edge[1]);
        s += "],\"loop\":";
        put_list(s, p.conflict->loop);
        s += '}';
    }

    s += "],\"crowded\":[";
    for (std::size_t i = 0; i < report.crowded_edges.size(); i++) {
        const crowded_edge& e = report.crowded_edges[i];
        s += i ? ",{\"edge\":[" : "{\"edge\":[";
        put_point(s, e.edge[0]);
        s += ',';
        put_point(s, e.edge[1]);
        s += "],\"triangles\":";
        put_list(s, e.triangles);
        s += '}';
    }

    s += "],\"repeated\":";
    put_list(s, report.repeated_points);

    // [triangle, its nine coordinates]: the page cannot draw them, so it lists them in full.
    s += ",\"not_finite\":[";
    for (std::size_t i = 0; i < report.not_finite.size(); i++) {
        std::uint64_t t = report.not_finite[i];
        s += i ? ",[" : "[";
        put_number(s, t);
        if (t < n) {
            const float* c = &list[t].u.x;
            for (int k = 0; k < 9; k++) {
                s += ',';
                put_number(s, c[k]);
            }
        }
        s += ']';
    }
    s += "]}";
    return s;
}

// ---- writing -----------------------------------------------------------------------------

// Collects small pieces and hands them to the sink a megabyte or more at a time.
struct page_out {
    explicit page_out(const sink& to) : out(to) {}
    const sink& out;
    std::string pending;
    bool ok = true;
    void write(const char* data, std::size_t n)
    {
        if (!ok)
            return;
        if (pending.size() + n < (std::size_t{1} << 20)) {
            pending.append(data, n);
            return;
        }
        flush();
        if (n >= (std::size_t{1} << 20))
            ok = ok && out(data, n);
        else
            pending.append(data, n);
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    void flush()
    {
        if (ok && !pending.empty())
            ok = out(pending.data(), pending.size());
        pending.clear();
    }
};

// A JSON text made safe inside a script element: '<' can only stand inside a JSON string,
// where \u003c means the same, so no "</script>" or "<!--" can end the element early.
void write_json_text(page_out& page, const json_producer& report_json)
{
    const sink safe = [&](const char* data, std::size_t n) {
        const std::string_view json(data, n);
        std::size_t from = 0;
        for (std::size_t at = json.find('<'); at != std::string::npos; at = json.find('<', from)) {
            page.write(json.data() + from, at - from);
            page.write("\\u003c");
            from = at + 1;
        }
        page.write(json.data() + from, json.size() - from);
        return page.ok;
    };
    if (!report_json(safe))
        page.ok = false;
}

void write_base64(page_out& page, const std::vector<std::uint32_t>& words)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(words.data());
    const std::size_t n = words.size() * 4;
    const std::size_t piece = 3 << 20; // a multiple of 3: no padding but at the very end
    std::string text(piece / 3 * 4, '\0');
    page.flush();
    for (std::size_t at = 0; at < n; at += piece) {
        std::size_t k = std::min(piece, n - at);
        char* end = put_base64(text.data(), data + at, k);
        page.write(text.data(), static_cast<std::size_t>(end - text.data()));
    }
}

} // namespace

bool write_html_page(std::span<const polygon> list, const mesh_report& report,
                     const json_producer& report_json, const sink& out)
{
    welded_mesh mesh = page_weld(list);
    std::vector<std::uint32_t> drawn = page_triangles(list, mesh, report);
    std::string findings = findings_json(list, report, drawn.size());
    std::vector<std::uint32_t> words = mesh_words(list, mesh, report, drawn);
    mesh = {};

    // The template holds <!--polywind:NAME--> where each part goes.
    page_out page(out);
    std::string_view tmpl(page_html, page_html_size);
    const std::string_view mark = "<!--polywind:";
    std::size_t from = 0;
    for (std::size_t at = tmpl.find(mark); at != std::string_view::npos;
         at = tmpl.find(mark, from)) {
        page.write(tmpl.substr(from, at - from));
        std::size_t end = tmpl.find("-->", at);
        std::string_view name = tmpl.substr(at + mark.size(), end - at - mark.size());
        if (name == "css")
            page.write(page_css, page_css_size);
        else if (name == "js")
            page.write(page_js, page_js_size);
        else if (name == "report")
            write_json_text(page, report_json);
        else if (name == "findings")
            page.write(findings);
        else if (name == "mesh")
            write_base64(page, words);
        from = end + 3;
    }
    page.write(tmpl.substr(from));
    page.flush();
    return page.ok;
}

bool write_html_page(std::span<const polygon> list, const mesh_report& report,
                     const std::string& report_json, const sink& out)
{
    return write_html_page(
        list, report, [&](const sink& to) { return to(report_json.data(), report_json.size()); },
        out);
}

} // namespace polywind
