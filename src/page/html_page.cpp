// The page of a check: the template from src/page/ with the mesh and the findings poured in.
//
// What the page holds, besides its script and style:
// - pw-report: the check's JSON report as given, shown in the panel;
// - pw-findings: JSON made here from the report: the summary and each finding, triangles as
//   indices from 0 (the page shows them from 1), coordinates in their shortest float form;
// - pw-mesh: base64 of a little-endian binary record (the layout is below, at mesh_words),
//   which viewer.js reads back word by word.
#include "page/html_page.h"

#include "base/json_writer.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "core/transform.h"
#include "core/vertex_index.h"

#include <algorithm>
#include <bit>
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

// ---- welding -----------------------------------------------------------------------------

// The vertex index numbers the points in an order of its own; the page's are renumbered by
// first use, so that the page's bytes do not depend on how the index spreads its work.
welded_mesh page_weld(std::span<const polygon> list)
{
    const std::size_t n = list.size();
    welded_mesh m;
    m.corners.assign(3 * n, no_vertex);
    if (n == 0)
        return m;
    std::vector<u32> place(n);
    std::iota(place.begin(), place.end(), 0u);
    vertex_index ix;
    index_vertices(ix, list, place.data(), processors(), table_use::weld);
    place = {};
    std::vector<u32> renumber(ix.vertex_count, no_vertex);
    for (std::size_t t = 0; t < n; t++) {
        if (!finite(list[t]))
            continue;
        for (std::size_t s = 3 * t; s < 3 * t + 3; s++) {
            u32& v = renumber[ix.ids[s]];
            if (v == no_vertex) {
                v = static_cast<u32>(m.vertices.size());
                m.vertices.push_back(ix.point[ix.ids[s]]);
            }
            m.corners[s] = v;
        }
    }
    return m;
}

namespace {

// ---- thinning ----------------------------------------------------------------------------

std::size_t round_up_pow2(std::size_t n)
{
    return n <= 1 ? 1 : std::size_t{1} << std::bit_width(n - 1);
}

// Every bit of a cell's key moves every bit of its slot (the finaliser of MurmurHash3): a key
// holds x in its top bits, and a slot taken from low bits alone would put a row of cells along
// x in one run of the table.
std::uint64_t mix(std::uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    return k ^ (k >> 33);
}

} // namespace

std::uint64_t page_cell(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    const std::uint64_t mask = 0x1fffff;
    return (x & mask) << 42 | (y & mask) << 21 | (z & mask);
}

cell_set::cell_set(std::size_t capacity) : slots(round_up_pow2(2 * capacity + 2), 0) {}

bool cell_set::insert(std::uint64_t key)
{
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t stored = key + 1; // 0 marks an empty slot
    std::size_t slot = mix(key) & mask;
    for (probes++; slots[slot] != 0; probes++) {
        if (slots[slot] == stored)
            return false;
        slot = (slot + 1) & mask;
    }
    slots[slot] = stored;
    count++;
    return true;
}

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
            // The low 21 bits of the cell's number; fmod keeps them exact however far the
            // rounds have shrunk the cell.
            auto index = [cell](double v) {
                return static_cast<std::uint32_t>(
                    std::fmod(std::floor(std::max(0.0, v / cell)), 0x1p21));
            };
            return page_cell(index(c[0]), index(c[1]), index(c[2]));
        };
        // Occupied cells go as 1 / cell^2 on a surface: each round rescales by the square root
        // of how far the count missed, aiming a little under `left` so that the last pass,
        // which stops at `left`, does not starve the triangles listed last.
        const double aim = 0.95 * double(left);
        for (int round = 0; round < 8; round++) {
            cell_set cells(4 * left);
            std::size_t seen = 0;
            for (std::size_t t = 0; t < n && cells.count < 4 * left; t++, seen++)
                if (drawable(t) && !keep[t])
                    cells.insert(cell_of(t));
            double count = double(cells.count) * double(n) / double(std::max<std::size_t>(seen, 1));
            if (count <= left && count >= 0.85 * left)
                break;
            cell *= std::sqrt(std::max(count, 1.0) / aim);
        }
        cell_set cells(left);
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

// Controls, and the characters that draw nothing or change the direction of what follows.
static bool unseen(std::uint32_t v)
{
    return v < 0x20 || (v >= 0x7f && v <= 0x9f) || v == 0xad || v == 0x61c || v == 0x180e ||
           (v >= 0x200b && v <= 0x200f) || (v >= 0x2028 && v <= 0x202e) ||
           (v >= 0x2060 && v <= 0x206f) || v == 0xfeff || (v >= 0xfff9 && v <= 0xfffb) ||
           (v & 0xfffe) == 0xfffe;
}

std::string shown_name(std::string_view name)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = utf8_sequence(name, i);
        if (n == 0 || unseen(utf8_code_point(name, i, n))) {
            for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); k++) {
                const unsigned char c = static_cast<unsigned char>(name[i + k]);
                s += "\\x";
                s += hex[c >> 4];
                s += hex[c & 15];
            }
            i += std::max<std::size_t>(n, 1);
            continue;
        }
        switch (name[i]) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&#39;";
            break;
        default:
            s.append(name.substr(i, n));
        }
        i += n;
    }
    return s;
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

// The triangles the page hatches: those the default orient turns (flipped or inverted
// normals), or the walk's own flips for a report made without the rule.
const std::vector<std::uint8_t>& hatched(const mesh_report& report)
{
    return report.turn.empty() ? report.flipped : report.turn;
}

// A triangle's piece as the page numbers it: one in no piece (a repeated point) counts with
// piece 0; it covers no pixel anyway.
std::uint32_t page_piece(const mesh_report& report, std::uint64_t t)
{
    return t < report.piece_of.size() && report.piece_of[t] != no_piece ? report.piece_of[t] : 0;
}

// The binary record, as 32-bit words:
//   0 'PWM1', 1 version 1, 2 triangles in the mesh, 3 vertices V, 4 drawn triangles D,
//   5 bits per corner index, 6 bits per piece number (0: one piece), 7 1 when thinned;
//   then V * 3 floats; the 3 * D corner indices packed; the D piece numbers packed;
//   the hatched drawn triangles (see hatched) as a set below D; the boundary corners (3 * drawn +
//   corner) as a set below 3 * D; when thinned, the D triangle numbers (from 0, ascending).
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
    if (!vertices.empty()) // an empty mesh has no point, and memcpy takes no null pointer
        std::memcpy(words.data() + at, vertices.data(), vertices.size() * sizeof(vector));

    bit_writer bits{words};
    for (std::uint32_t c : corner)
        bits.put(c, index_bits);
    bits.finish();
    if (piece_bits > 0) {
        for (std::uint32_t t : drawn)
            bits.put(page_piece(report, t), piece_bits);
        bits.finish();
    }

    std::vector<std::uint32_t> members;
    const std::vector<std::uint8_t>& hatch = hatched(report);
    for (std::size_t i = 0; i < d; i++)
        if (drawn[i] < hatch.size() && hatch[drawn[i]])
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

void put_edge(json_writer& j, const vector (&edge)[2])
{
    j.key("edge");
    j.begin_array();
    j.point(edge[0]);
    j.point(edge[1]);
    j.end_array();
}

void put_triangles(json_writer& j, std::string_view name, const std::vector<std::uint64_t>& list)
{
    j.key(name);
    j.begin_array();
    for (std::uint64_t t : list)
        j.integer(t);
    j.end_array();
}

// Pieces are listed with their flips only up to this many: a soup of a million loose
// triangles has a million pieces, and the panel lists no more than a few hundred anyway.
constexpr std::size_t listed_pieces = 1000;

// The findings as the panel reads them: the summary, then each finding, triangles from 0.
// False when out fails.
bool write_findings(const sink& out, std::span<const polygon> list, const mesh_report& report,
                    std::size_t drawn)
{
    const std::size_t n = list.size();
    // "flips" and "flipped_pieces" count the hatched triangles: those orient turns.
    std::uint64_t flips = 0, closed = 0, orientable = 0, undecided = 0, cavities = 0;
    std::vector<std::uint64_t> piece_flips(report.pieces.size(), 0);
    const std::vector<std::uint8_t>& hatch = hatched(report);
    for (std::size_t t = 0; t < n && t < hatch.size(); t++)
        if (hatch[t]) {
            flips++;
            if (t < report.piece_of.size() && report.piece_of[t] < piece_flips.size())
                piece_flips[report.piece_of[t]]++;
        }
    for (const piece_report& p : report.pieces) {
        closed += p.closed;
        orientable += p.orientable;
        undecided += p.faces == facing::undecided;
        cavities += p.closed && p.depth % 2 == 1;
    }

    json_writer j(out);
    j.begin_object();
    j.key("triangles");
    j.integer(n);
    j.key("drawn");
    j.integer(drawn);
    j.key("thinned");
    j.boolean(drawn != n);
    j.key("verdict");
    j.string(verdict_word(report.result));
    j.key("pieces");
    j.integer(report.pieces.size());
    j.key("closed");
    j.integer(closed);
    j.key("orientable");
    j.integer(orientable);
    j.key("flips");
    j.integer(flips);
    j.key("boundary");
    j.integer(report.boundary.size());

    // [piece, first triangle, triangles, flipped triangles] for each piece with flips, the
    // first listed_pieces of them; the panel counts them all.
    j.key("pieces_with_flips");
    j.integer(std::count_if(piece_flips.begin(), piece_flips.end(),
                            [](std::uint64_t f) { return f > 0; }));
    j.key("flipped_pieces");
    j.begin_array();
    std::size_t listed = 0;
    for (std::size_t i = 0; i < report.pieces.size() && listed < listed_pieces; i++)
        if (piece_flips[i] > 0) {
            listed++;
            j.begin_array();
            j.integer(i);
            j.integer(report.pieces[i].first);
            j.integer(report.pieces[i].triangles);
            j.integer(piece_flips[i]);
            j.end_array();
        }
    j.end_array();

    // The pieces inside others, with their depth and the closest around them, the first
    // listed_pieces of them: closed at an odd depth, a cavity, whose faces look into it.
    j.key("undecided");
    j.integer(undecided);
    j.key("bounds_volume");
    j.boolean(report.bounds_volume);
    j.key("cavities");
    j.integer(cavities);
    j.key("nested");
    j.begin_array();
    listed = 0;
    for (std::size_t i = 0; i < report.pieces.size() && listed < listed_pieces; i++) {
        const piece_report& p = report.pieces[i];
        if (!p.inside)
            continue;
        listed++;
        j.begin_array();
        j.integer(i);
        j.integer(p.first);
        j.integer(p.triangles);
        j.integer(p.depth);
        j.integer(*p.inside);
        j.boolean(p.closed && p.depth % 2 == 1);
        j.end_array();
    }
    j.end_array();

    j.key("conflicts");
    j.begin_array();
    for (std::size_t i = 0; i < report.pieces.size(); i++) {
        const piece_report& p = report.pieces[i];
        if (!p.conflict)
            continue;
        j.begin_object();
        j.key("piece");
        j.integer(i);
        j.key("first");
        j.integer(p.first);
        j.key("at");
        j.integer(p.conflict->at);
        j.key("from");
        j.integer(p.conflict->from);
        put_edge(j, p.conflict->edge);
        put_triangles(j, "loop", p.conflict->loop);
        j.end_object();
    }
    j.end_array();

    j.key("crowded");
    j.begin_array();
    for (const crowded_edge& e : report.crowded_edges) {
        j.begin_object();
        put_edge(j, e.edge);
        put_triangles(j, "triangles", e.triangles);
        j.end_object();
    }
    j.end_array();

    put_triangles(j, "repeated", report.repeated_points);

    // [triangle, its nine coordinates]: the page cannot draw them, so it lists them in full.
    j.key("not_finite");
    j.begin_array();
    for (std::uint64_t t : report.not_finite) {
        j.begin_array();
        j.integer(t);
        if (t < n) {
            const float* c = &list[t].u.x;
            for (int k = 0; k < 9; k++)
                j.coordinate(c[k]);
        }
        j.end_array();
    }
    j.end_array();
    j.end_object();
    return j.finish();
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
                     const json_producer& report_json, std::string_view file_name, const sink& out)
{
    welded_mesh mesh = page_weld(list);
    std::vector<std::uint32_t> drawn = page_triangles(list, mesh, report);
    std::vector<std::uint32_t> words = mesh_words(list, mesh, report, drawn);
    mesh = {};

    // The template holds <!--polywind:NAME--> where each part goes.
    page_out page(out);
    const sink page_sink = [&page](const char* data, std::size_t n) {
        page.write(data, n);
        return page.ok;
    };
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
            write_findings(page_sink, list, report, drawn.size());
        else if (name == "mesh")
            write_base64(page, words);
        else if (name == "name")
            page.write(shown_name(file_name));
        from = end + 3;
    }
    page.write(tmpl.substr(from));
    page.flush();
    return page.ok;
}

bool write_html_page(std::span<const polygon> list, const mesh_report& report,
                     const std::string& report_json, std::string_view file_name, const sink& out)
{
    return write_html_page(
        list, report, [&](const sink& to) { return to(report_json.data(), report_json.size()); },
        file_name, out);
}

} // namespace polywind
