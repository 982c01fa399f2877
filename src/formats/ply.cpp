// PLY: a text header of elements and their properties, then each element's instances in
// order, as text lines or as packed binary numbers.
#include "formats/ply.h"

#include <algorithm>
#include <bit>

namespace polywind {

namespace {

// The eight number types a property or a list count can have. Code below asks for a value's width,
// its signedness and whether it is whole by this enum alone, so a new entry needs a case in
// size_of, float_at, integer_at and channel.
enum class ptype { i8, u8, i16, u16, i32, u32, f32, f64 };

// Both spellings of each type lead to the same ptype, so "uchar" and "uint8" behave alike from
// here on. type_of searches this table, and a word missing from it makes the header fail.
const struct {
    const char* name;
    ptype type;
} type_names[] = {
    {"char", ptype::i8},   {"int8", ptype::i8},     {"uchar", ptype::u8},   {"uint8", ptype::u8},
    {"short", ptype::i16}, {"int16", ptype::i16},   {"ushort", ptype::u16}, {"uint16", ptype::u16},
    {"int", ptype::i32},   {"int32", ptype::i32},   {"uint", ptype::u32},   {"uint32", ptype::u32},
    {"float", ptype::f32}, {"float32", ptype::f32}, {"double", ptype::f64}, {"float64", ptype::f64},
};

// Bytes one value takes in a binary file. Offsets, record sizes and skips all add these up, so a
// wrong width here would shift every value read after it.
std::size_t size_of(ptype t)
{
    switch (t) {
    case ptype::i8:
    case ptype::u8:
        return 1;
    case ptype::i16:
    case ptype::u16:
        return 2;
    case ptype::i32:
    case ptype::u32:
    case ptype::f32:
        return 4;
    case ptype::f64:
        return 8;
    }
    return 0;
}

bool is_integer(ptype t)
{
    return t != ptype::f32 && t != ptype::f64;
}

// What a property stands for in the mesh; other is kept by the edit alone.
enum class role { other, x, y, z, nx, ny, nz, u, v, red, green, blue, alpha, indices, corner_uv };

// One property line of the header. For a list, type is that of its items and count_type that of
// the number before them; without list, count_type has no meaning. A property stays at role::other
// until read_header or assign_roles gives it a role.
struct property {
    std::string name;
    ptype type;
    bool list = false;
    ptype count_type = ptype::u8;
    role is = role::other;
};

// The properties stand in header order, which is also the order of their values in each instance.
// The binary readers derive every offset from it, so props must not be sorted or thinned.
struct element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<property> props;
};

// Reads an unsigned number whose address may have any alignment, as packed records give no
// guarantee of it; hence the memcpy and not a cast pointer. The swap works on the whole width, and
// a one-byte type passes unchanged.
template <class U> U load(const char* p, bool swap)
{
    U v;
    std::memcpy(&v, p, sizeof v);
    if (swap) {
        if constexpr (sizeof(U) == 2)
            v = U(__builtin_bswap16(std::uint16_t(v)));
        else if constexpr (sizeof(U) == 4)
            v = U(__builtin_bswap32(std::uint32_t(v)));
        else if constexpr (sizeof(U) == 8)
            v = U(__builtin_bswap64(std::uint64_t(v)));
    }
    return v;
}

// A number of any type as a float: a float keeps its bits, a double goes to the nearest float.
float float_at(const char* p, ptype t, bool swap)
{
    // Signed types are loaded as unsigned bits of the same width and then reinterpreted, so the
    // byte swap comes before the sign is looked at. The floating types likewise swap as integers
    // and become a float or double only afterwards.
    switch (t) {
    case ptype::i8:
        return float(std::int8_t(*p));
    case ptype::u8:
        return float(std::uint8_t(*p));
    case ptype::i16:
        return float(std::int16_t(load<std::uint16_t>(p, swap)));
    case ptype::u16:
        return float(load<std::uint16_t>(p, swap));
    case ptype::i32:
        return float(std::int32_t(load<std::uint32_t>(p, swap)));
    case ptype::u32:
        return float(load<std::uint32_t>(p, swap));
    case ptype::f32:
        return std::bit_cast<float>(load<std::uint32_t>(p, swap));
    case ptype::f64:
        return float(std::bit_cast<double>(load<std::uint64_t>(p, swap)));
    }
    return 0;
}

// An integer type's value.
long long integer_at(const char* p, ptype t, bool swap)
{
    // The result is wide enough for both a negative i8 and the largest u32, 4294967295, so callers
    // can test for below zero and for too large without wrap. Floating types give 0, but
    // read_header refuses them for list counts and face indices.
    switch (t) {
    case ptype::i8:
        return std::int8_t(*p);
    case ptype::u8:
        return std::uint8_t(*p);
    case ptype::i16:
        return std::int16_t(load<std::uint16_t>(p, swap));
    case ptype::u16:
        return load<std::uint16_t>(p, swap);
    case ptype::i32:
        return std::int32_t(load<std::uint32_t>(p, swap));
    case ptype::u32:
        return load<std::uint32_t>(p, swap);
    default:
        return 0;
    }
}

// A colour channel as a fraction of 1: whole numbers of their type's range, floats as they are.
float channel(float value, ptype t)
{
    // The division is done in double and rounded to float once. A uchar of 51 gives 51 / 255 =
    // 0.2, and a ushort of 65535 gives 1. The writer's byte_of is the way back for bytes.
    switch (t) {
    case ptype::i8:
    case ptype::u8:
        return float(double(value) / 255);
    case ptype::i16:
    case ptype::u16:
        return float(double(value) / 65535);
    case ptype::i32:
    case ptype::u32:
        return float(double(value) / 4294967295.0);
    default:
        return value;
    }
}

// What read_header leaves for the readers. vertex, face and indices mean something only once it
// has returned true; then vertex < face holds, and indices names a list of integers within the
// face element's props.
struct header {
    encoding enc = encoding::text;
    std::vector<element> elements;
    std::size_t vertex = 0, face = 0; // indices into elements
    int indices = -1;                 // the face element's vertex_indices
};

bool type_of(std::string_view w, ptype& t)
{
    for (const auto& n : type_names)
        if (w == n.name) {
            t = n.type;
            return true;
        }
    return false;
}

// The roles of the vertex and face properties that the whole mesh keeps.
void assign_roles(header& h)
{
    // Needs h.vertex, h.face and h.indices set, and x, y and z already marked. Whatever gets no
    // role here stays role::other: it is stepped over in the data and, for the whole mesh, counted
    // as skipped.
    std::vector<property>& vp = h.elements[h.vertex].props;
    auto find = [&](std::vector<property>& props, const char* name) -> property* {
        // Only a scalar that has no role yet can be taken, so with a name given twice the first
        // property gets the role and the second stays other.
        for (property& p : props)
            if (p.name == name && !p.list && p.is == role::other)
                return &p;
        return nullptr;
    };
    const struct {
        const char* name;
        role is;
    } scalars[] = {{"nx", role::nx},      {"ny", role::ny},       {"nz", role::nz},
                   {"red", role::red},    {"green", role::green}, {"blue", role::blue},
                   {"alpha", role::alpha}};
    for (const auto& s : scalars)
        if (property* p = find(vp, s.name))
            p->is = s.is;
    // A normal or a colour is kept whole or not at all.
    auto whole = [](std::vector<property>& props, std::initializer_list<role> need) {
        // When one role of the group is missing, the rest of the group goes back to other. A
        // vertex with nx and ny but no nz ends with no normal, and its nx and ny are then counted
        // as skipped values.
        for (role r : need)
            if (std::none_of(props.begin(), props.end(),
                             [&](const property& p) { return p.is == r; })) {
                for (property& p : props)
                    if (std::find(need.begin(), need.end(), p.is) != need.end())
                        p.is = role::other;
                return;
            }
    };
    whole(vp, {role::nx, role::ny, role::nz});
    whole(vp, {role::red, role::green, role::blue});
    // Alpha is not in the list given to whole because a colour may lack it. The reverse is not
    // kept: an alpha without red, green and blue loses its role.
    if (std::none_of(vp.begin(), vp.end(), [](const property& p) { return p.is == role::red; }))
        for (property& p : vp)
            if (p.is == role::alpha)
                p.is = role::other;
    const char* pairs[][2] = {
        {"s", "t"}, {"u", "v"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}};
    // The pairs are tried in this order and the first with both halves present wins. A vertex with
    // s, u and v has no t, so s is passed over and u and v are taken.
    for (const auto& pair : pairs) {
        property *u = find(vp, pair[0]), *v = find(vp, pair[1]);
        if (u && v) {
            u->is = role::u;
            v->is = role::v;
            break;
        }
    }
    std::vector<property>& fp = h.elements[h.face].props;
    // The comparison relies on the order of role: red, green, blue and alpha follow the normal and
    // texture roles, so faces take colours and never normals. The readers use the same order to
    // decide which values go through channel.
    for (const auto& s : scalars)
        if (s.is >= role::red)
            if (property* p = find(fp, s.name))
                p->is = s.is;
    whole(fp, {role::red, role::green, role::blue});
    if (std::none_of(fp.begin(), fp.end(), [](const property& p) { return p.is == role::red; }))
        for (property& p : fp)
            if (p.is == role::alpha)
                p.is = role::other;
    // Set last among the fixed roles, by position and not by name, since read_header has already
    // chosen the list.
    fp[std::size_t(h.indices)].is = role::indices;
    bool point_uv =
        std::any_of(vp.begin(), vp.end(), [](const property& p) { return p.is == role::u; });
    // A list of corner texture coordinates is taken only when the points carry none, because both
    // would fill the same texcoords array. Only the first such list gets the role.
    for (property& p : fp)
        if (!point_uv && p.list && p.is == role::other &&
            (p.name == "texcoord" || p.name == "texcoords")) {
            p.is = role::corner_uv;
            break;
        }
}

// The header, each line handed to copy when it is set.
bool read_header(in_stream& in, header& h, read_failure& why, out_stream* copy = nullptr)
{
    std::string_view line;
    // Every header line goes through here, so a copy gets the lines in their raw form, from "ply"
    // to "end_header". Each is copied before it is checked, which means a header that fails leaves
    // its lines up to the bad one in copy.
    auto next = [&] {
        if (!in.line(line))
            return false;
        if (copy)
            copy->put(in.raw_line());
        return true;
    };
    if (!next())
        return fail_empty(in, why, "a PLY opens with the line \"ply\"");
    if (line != "ply")
        return fail_at_line(in, why, "expected \"ply\"");
    bool format = false;
    // Lines are taken in file order, and a property belongs to the element line last seen before
    // it. The loop ends only at "end_header", which leaves the stream at the first byte of data.
    for (;;) {
        if (!next())
            return fail_at_line(in, why, "the file ends inside the header");
        std::string_view rest = line, w = next_word(rest);
        if (w == "end_header")
            break;
        // A blank line, a comment and an obj_info line carry nothing the readers need, yet they
        // have already gone to copy.
        if (w.empty() || w == "comment" || w == "obj_info")
            continue;
        if (w == "format") {
            std::string_view e = next_word(rest), version = next_word(rest);
            if (e == "ascii")
                h.enc = encoding::text;
            else if (e == "binary_little_endian")
                h.enc = encoding::little_endian;
            else if (e == "binary_big_endian")
                h.enc = encoding::big_endian;
            else
                return fail_at_line(in, why, "unknown PLY format " + quoted(e));
            if (version != "1.0")
                return fail_at_line(in, why, "unknown PLY version " + quoted(version));
            format = true;
        } else if (w == "element") {
            // The count is read as a signed number so that a negative one can be refused before it
            // is stored unsigned. It is only a claim at this point: the readers find out whether
            // the instances are there.
            element e;
            e.name = next_word(rest);
            std::string_view n = next_word(rest);
            long long count;
            if (e.name.empty() || !integer_of(n, count) || count < 0)
                return fail_at_line(in, why, "expected \"element NAME COUNT\"");
            e.count = std::uint64_t(count);
            h.elements.push_back(std::move(e));
        } else if (w == "property") {
            if (h.elements.empty())
                return fail_at_line(in, why, "a property before any element");
            property p;
            std::string_view t = next_word(rest);
            // A list has two types, first that of its count and then that of its items. For "list
            // uchar int vertex_indices", c is "uchar", t becomes "int", and the name follows.
            if (t == "list") {
                p.list = true;
                std::string_view c = next_word(rest);
                if (!type_of(c, p.count_type))
                    return fail_at_line(in, why, "unknown PLY type " + quoted(c));
                // A count has to be a whole number; integer_at, which the binary readers use for
                // it, would give 0 for a float.
                if (!is_integer(p.count_type))
                    return fail_at_line(in, why, "a list counted by " + shown(c));
                t = next_word(rest);
            }
            if (!type_of(t, p.type))
                return fail_at_line(in, why, "unknown PLY type " + quoted(t));
            p.name = next_word(rest);
            if (p.name.empty())
                return fail_at_line(in, why, "a property without a name");
            h.elements.back().props.push_back(std::move(p));
        } else {
            return fail_at_line(in, why, "expected a header line, found " + quoted(w));
        }
    }
    if (!format)
        return fail_at_line(in, why, "the header has no format line");
    // Gives the first element of that name, or elements.size() when there is none, which the
    // checks below test for.
    auto find = [&](const char* name) {
        for (std::size_t i = 0; i < h.elements.size(); i++)
            if (h.elements[i].name == name)
                return i;
        return h.elements.size();
    };
    h.vertex = find("vertex");
    h.face = find("face");
    if (h.vertex == h.elements.size())
        return fail_at_line(in, why, "the header has no vertex element");
    if (h.face == h.elements.size())
        return fail_at_line(in, why, "the header has no face element");
    // Faces are checked against the table of points while they are read, and triangles copy their
    // corners from it, so all vertices must have been read first.
    if (h.face < h.vertex)
        return fail_at_line(in, why, "the face element comes before the vertex element");
    std::vector<property>& vp = h.elements[h.vertex].props;
    // The coordinates may stand anywhere among the vertex properties and in any order, since the
    // readers go by role and not by position. All three are required, and a list cannot serve as
    // one.
    for (const char* c : {"x", "y", "z"}) {
        auto p = std::find_if(vp.begin(), vp.end(), [&](const property& q) { return q.name == c; });
        if (p == vp.end())
            return fail_at_line(in, why,
                                std::string("the vertex element has no ") + c + " property");
        if (p->list)
            return fail_at_line(in, why, "the vertex property " + p->name + " is a list");
        p->is = c[0] == 'x' ? role::x : c[0] == 'y' ? role::y : role::z;
    }
    const std::vector<property>& fp = h.elements[h.face].props;
    // The loop stops at the first property with either name, so a second index list would stay an
    // unused property. The item type must be whole, as the items are used as positions in the
    // table of points.
    for (int i = 0; i < int(fp.size()) && h.indices < 0; i++)
        if (fp[i].name == "vertex_indices" || fp[i].name == "vertex_index") {
            if (!fp[i].list)
                return fail_at_line(in, why, "the face property " + fp[i].name + " is no list");
            if (!is_integer(fp[i].type))
                return fail_at_line(in, why, "face indices that are not integers");
            h.indices = i;
        }
    if (h.indices < 0)
        return fail_at_line(in, why, "the face element has no vertex_indices list");
    assign_roles(h);
    return true;
}

// The values of one vertex or face as they are read, a slot a role.
constexpr std::size_t roles = std::size_t(role::corner_uv) + 1;

// Where a PLY is read to: the table of points, and the vertices' and faces' values that the
// whole mesh keeps.
struct ply_target {
    mesh_target& to;
    const header& h;
    // Holds the points when the target wants triangles alone, since faces still have to look their
    // corners up. points refers either to this or to the mesh's own array, so an object of this
    // type should not be copied: the copy would refer to the first one's table.
    std::vector<vector> own;
    std::vector<vector>& points;
    bool normals = false, texcoords = false, colours = false, alpha = false, face_colours = false,
         face_alpha = false, corner_uv = false;
    colour_form colours_as = colour_form::bytes, face_colours_as = colour_form::bytes;
    std::vector<std::uint64_t> other_values; // a count for each property of each element

    ply_target(mesh_target& to, const header& h)
        : to(to), h(h), points(to.data ? to.data->points : own)
    {
        // The roles are turned into flags once, so point and face need not search the properties
        // for every instance. This works only with a header whose roles are already assigned.
        for (const property& p : h.elements[h.vertex].props) {
            normals |= p.is == role::nx;
            texcoords |= p.is == role::u;
            colours |= p.is == role::red;
            alpha |= p.is == role::alpha;
            // One colour channel that is not a uchar makes the whole set fractions. With red,
            // green and blue as uchar and alpha as float, colours_as becomes fractions, since
            // writing bytes could lose part of the alpha.
            if (p.is >= role::red && p.is <= role::alpha && p.type != ptype::u8)
                colours_as = colour_form::fractions;
        }
        for (const property& p : h.elements[h.face].props) {
            face_colours |= p.is == role::red;
            face_alpha |= p.is == role::alpha;
            corner_uv |= p.is == role::corner_uv;
            if (p.is >= role::red && p.is <= role::alpha && p.type != ptype::u8)
                face_colours_as = colour_form::fractions;
        }
        // The counters of all elements lie in one array, with props.size() + 1 places an element.
        // A vertex of three properties and a face of one take 4 + 2 = 6 places, and the face's
        // first property is at place 4.
        std::size_t n = 0;
        for (const element& e : h.elements)
            n += e.props.size() + 1;
        other_values.assign(n, 0);
    }

    // The slot of element i's property j (props.size(): the element as a whole).
    std::size_t slot(std::size_t i, std::size_t j) const
    {
        std::size_t n = 0;
        for (std::size_t k = 0; k < i; k++)
            n += h.elements[k].props.size() + 1;
        return n + j;
    }

    // Takes the slots of v by role. The point is stored for either target, as faces refer to it;
    // normals, texture coordinates and colours go to the whole mesh only, one entry a point, so
    // that each array stays in step with points.
    void point(const float* v)
    {
        points.push_back({v[int(role::x)], v[int(role::y)], v[int(role::z)]});
        mesh_data* d = to.data;
        if (!d)
            return;
        if (normals)
            d->normals.push_back({v[int(role::nx)], v[int(role::ny)], v[int(role::nz)]});
        if (texcoords)
            d->texcoords.push_back({v[int(role::u)], v[int(role::v)]});
        if (colours)
            d->colours.push_back({v[int(role::red)], v[int(role::green)], v[int(role::blue)],
                                  alpha ? v[int(role::alpha)] : 1.0f});
    }

    // A face of k corners at at; its colour in v, its corners' texture coordinates in uv (two
    // a corner) when it has them.
    void face(std::uint64_t at, const std::uint32_t* idx, std::size_t k, const float* v,
              const std::vector<float>& uv)
    {
        // The whole mesh keeps the face as it is, with all its corners; a target of triangles gets
        // it cut up below. Callers have already checked that k is at least 3 and that every index
        // is within points.
        if (mesh_data* d = to.data) {
            begin_model_face(*d);
            d->corners.insert(d->corners.end(), idx, idx + k);
            if (face_colours)
                d->face_colours.push_back({v[int(role::red)], v[int(role::green)],
                                           v[int(role::blue)],
                                           face_alpha ? v[int(role::alpha)] : 1.0f});
            if (corner_uv) {
                // The list is used only when it holds two numbers a corner, 6 for a triangle. With
                // any other length each corner gets no_entry, so that corner_texcoords still has
                // one entry a corner.
                const bool has = uv.size() == 2 * k;
                for (std::size_t c = 0; c < k; c++) {
                    d->corner_texcoords.push_back(has ? std::uint32_t(d->texcoords.size())
                                                      : no_entry);
                    if (has)
                        d->texcoords.push_back({uv[2 * c], uv[2 * c + 1]});
                }
            }
            return;
        }
        triangle_sink& t = *to.triangles;
        t.begin_face(at);
        // A fan around the first corner. A face 0 1 2 3 gives the triangles 0 1 2 and 0 2 3, so k
        // corners make k - 2 triangles, all turning the same way as the face.
        for (std::size_t c = 2; c < k; c++)
            t.add({points[idx[0]], points[idx[c - 1]], points[idx[c]]});
        t.end_face();
    }

    // To be called once, after a read that succeeded. It passes on how colours were stored and
    // lists what the file held that the mesh does not keep. For a target of triangles there is
    // nothing to do.
    void finish()
    {
        mesh_data* d = to.data;
        if (!d)
            return;
        d->colours_as = colours_as;
        d->colours_alpha = alpha;
        d->face_colours_as = face_colours_as;
        d->face_colours_alpha = face_alpha;
        for (std::size_t i = 0; i < h.elements.size(); i++) {
            const element& e = h.elements[i];
            // Elements other than vertices and faces are reported by their count in the header.
            // That includes those after the faces, which the readers never reach.
            if (i != h.vertex && i != h.face) {
                if (e.count && !e.props.empty()) // an element of no property holds nothing
                    d->skipped.push_back({"PLY " + e.name + " elements", e.count});
                continue;
            }
            for (std::size_t j = 0; j < e.props.size(); j++)
                if (std::uint64_t n = other_values[slot(i, j)])
                    d->skipped.push_back(
                        {"values of the PLY " + e.name + " property " + e.props[j].name, n});
        }
        close_model_faces(*d);
    }
};

// ---- binary ----------------------------------------------------------------------------

// Bytes of faces gathered a round: many look-ups for every thread, and a small buffer still.
const std::size_t face_block = std::size_t(2) << 20;

// A run of face records of one corner count, checked and gathered on a thread.
struct face_piece : block_piece {};

struct binary_reader {
    in_stream& in;
    const header& h;
    bool swap;
    ply_target& t;
    read_failure& why;
    std::uint64_t base = 0; // instances counted before the general path took over

    bool ended(const element& e, std::uint64_t i)
    {
        return fail_at_byte(in, in.offset() + in.available(), why,
                            "the file ends inside " + e.name + " " + std::to_string(base + i + 1) +
                                " of " + std::to_string(base + e.count));
    }

    // The fixed size of one instance, 0 when it holds a list.
    static std::size_t record_of(const element& e)
    {
        // The sum of the property sizes, such as 12 for three floats and 15 with three uchar
        // colours behind them. Zero also results for an element without properties, so callers
        // must tell that case apart if it matters.
        std::size_t n = 0;
        for (const property& p : e.props) {
            if (p.list)
                return 0;
            n += size_of(p.type);
        }
        return n;
    }

    bool vertices(std::size_t index)
    {
        const element& e = h.elements[index];
        std::size_t rec = record_of(e);
        // The count comes from the header and may be far larger than the file, so at most 65536
        // points are reserved ahead. Beyond that the table grows as points really arrive.
        t.points.reserve(std::size_t(std::min<std::uint64_t>(e.count, 1 << 16)));
        if (rec == 0) // a list among them: one instance at a time
            return instances(index, 0);
        // Where each property that counts stands in a record.
        struct use {
            std::size_t at;
            ptype type;
            role is;
            std::size_t slot;
        };
        std::vector<use> uses;
        std::size_t at = 0;
        const bool whole = t.to.data != nullptr;
        for (std::size_t j = 0; j < e.props.size(); j++) {
            const property& p = e.props[j];
            // Triangles need the coordinates alone, so the other properties are left out of uses
            // and not even decoded. The whole mesh keeps all of them in the list, as the ones
            // without a role still have to be counted.
            if (p.is == role::x || p.is == role::y || p.is == role::z || whole)
                uses.push_back({at, p.type, p.is, t.slot(index, j)});
            at += size_of(p.type);
        }
        // One slot for each role, kept across the loop. A slot whose role occurs in the element is
        // written anew for each vertex, and the others stay 0 and are not looked at.
        float v[roles] = {};
        for (std::uint64_t i = 0; i < e.count;) {
            if (!in.need(rec))
                return ended(e, i);
            // All complete records in the buffer are handled in one go. With 12-byte records and
            // 100 bytes at hand, k is 8; the 4 bytes left over stay in the stream until need
            // brings in the rest of their record.
            std::size_t k = std::size_t(std::min<std::uint64_t>(e.count - i, in.available() / rec));
            const char* p = in.data();
            for (std::size_t j = 0; j < k; j++, p += rec) {
                for (const use& u : uses) {
                    float x = float_at(p + u.at, u.type, swap);
                    if (u.is == role::other)
                        continue;
                    v[int(u.is)] = u.is >= role::red ? channel(x, u.type) : x;
                }
                t.point(v);
            }
            // Every record has the same properties, so the count of unused values goes up by k
            // once a block and not by one for each vertex. This must use the same k as the skip
            // below.
            if (whole)
                for (const use& u : uses)
                    if (u.is == role::other)
                        t.other_values[u.slot] += k;
            in.skip(k * rec);
            i += k;
        }
        return true;
    }

    // Instances one property at a time from instance first on: any element that holds a list,
    // and the faces beyond the common layout.
    bool instances(std::size_t index, std::uint64_t first)
    {
        const element& e = h.elements[index];
        const bool is_vertex = index == h.vertex, is_face = index == h.face;
        const bool whole = t.to.data != nullptr;
        base = first;
        float v[roles] = {};
        std::vector<std::uint32_t> idx;
        std::vector<float> uv;
        for (std::uint64_t i = first; i < e.count; i++) {
            // Taken before the first property is read, so it is the offset where the face's record
            // begins, and triangles carry it as the face's place.
            const std::uint64_t at = in.offset();
            idx.clear();
            uv.clear();
            for (std::size_t j = 0; j < e.props.size(); j++) {
                const property& p = e.props[j];
                std::size_t s = size_of(p.type);
                if (!p.list) {
                    if (!in.need(s))
                        return ended(e, i - first);
                    if (p.is != role::other) {
                        float x = float_at(in.data(), p.type, swap);
                        v[int(p.is)] = p.is >= role::red ? channel(x, p.type) : x;
                    } else if (whole) {
                        t.other_values[t.slot(index, j)]++;
                    }
                    in.skip(s);
                    continue;
                }
                std::size_t cs = size_of(p.count_type);
                if (!in.need(cs))
                    return ended(e, i - first);
                // A count can be below zero only when its type is signed. It is checked before
                // use, as the conversion to unsigned further down would make it a huge number.
                long long n = integer_at(in.data(), p.count_type, swap);
                if (n < 0)
                    return fail_at_byte(in, in.offset(), why,
                                        "a list count of " + std::to_string(n));
                in.skip(cs);
                if (is_face && p.is == role::indices) {
                    // The count itself has been stepped over, so cs is taken off the offset to
                    // point the message at it. Fewer than three corners would make no triangle.
                    if (n < 3)
                        return fail_at_byte(in, in.offset() - cs, why,
                                            "a face of " + std::to_string(n) +
                                                " corners (three or more needed)");
                    for (long long k = 0; k < n; k++) {
                        if (!in.need(s))
                            return ended(e, i - first);
                        long long x = integer_at(in.data(), p.type, swap);
                        // The sign is tested first because the comparison with the table size is
                        // unsigned. Passing this check is what lets face read points without a
                        // test of its own.
                        if (x < 0 || std::uint64_t(x) >= t.points.size())
                            return fail_at_byte(in, in.offset(), why,
                                                "face index " + std::to_string(x) +
                                                    " out of range (" +
                                                    std::to_string(t.points.size()) + " vertices)");
                        idx.push_back(std::uint32_t(x));
                        in.skip(s);
                    }
                } else if (is_face && p.is == role::corner_uv && whole) {
                    for (long long k = 0; k < n; k++) {
                        if (!in.need(s))
                            return ended(e, i - first);
                        uv.push_back(float_at(in.data(), p.type, swap));
                        in.skip(s);
                    }
                } else {
                    // Any list without a use here, the corners' texture coordinates for a target
                    // of triangles included, is stepped over as bytes. For the whole mesh its
                    // counter grows by the number of items, so a list of 5 adds 5.
                    if (whole)
                        t.other_values[t.slot(index, j)] += std::uint64_t(n);
                    if (!in.skip_bytes(std::uint64_t(n) * s)) // n < 2^32, s <= 8
                        return ended(e, i - first);
                }
            }
            if (is_vertex)
                t.point(v);
            else if (is_face)
                t.face(at, idx.data(), idx.size(), v, uv);
        }
        return true;
    }

    bool skipped(std::size_t index)
    {
        const element& e = h.elements[index];
        // Instances of no property take no bytes, however many the count claims.
        if (e.props.empty())
            return true;
        // With a list inside, the length of an instance is known only from its counts, so the
        // general path has to walk through them. Otherwise the whole element is one skip.
        std::size_t rec = record_of(e);
        if (rec == 0)
            return instances(index, 0);
        // The instances' bytes must be there: no count in a header is trusted beyond them.
        if (e.count > ~std::uint64_t(0) / rec || !in.skip_bytes(e.count * rec))
            return fail_at_byte(in, in.offset() + in.available(), why,
                                "the file ends inside the " + std::to_string(e.count) + " " +
                                    e.name + " elements");
        return true;
    }

    // Faces that are the index list alone, the common layout: runs of records with the same
    // corner count are checked and gathered on the threads, since a shuffled mesh reaches its
    // vertex table at random and the look-ups of one thread would each wait on memory.
    bool faces(std::size_t index)
    {
        const element& e = h.elements[index];
        const property& p = e.props[0];
        // The caller comes here only when the face has one property, and read_header has made sure
        // that this is a list of integers. So a record is a count and its indices, with nothing
        // behind them.
        const std::size_t cs = size_of(p.count_type), s = size_of(p.type);
        const unsigned threads = t.to.threads;
        mesh_data* d = t.to.data;
        triangle_sink* out = t.to.triangles;
        std::vector<face_piece> pieces;
        std::uint64_t i = 0;
        while (i < e.count) {
            if (!in.need(cs))
                return ended(e, i);
            long long n = integer_at(in.data(), p.count_type, swap);
            // The upper limit matches the array of 64 indices each thread uses below, and the
            // lower one keeps k - 2 above zero. Nothing of this record has been consumed yet, so
            // the general path can start at the same face i.
            if (n < 3 || n > 64 || !in.need(cs + std::size_t(n) * s))
                return instances(index, i); // the general path reports what is wrong
            const std::size_t k = std::size_t(n), rec = cs + k * s, tri = k - 2;
            // Asks for up to a block of records, for example 161319 of 13 bytes each. The result
            // is ignored on purpose: near the end of the file fewer are there, but one whole
            // record is, as the test above showed, so most is at least 1.
            in.need(std::size_t(std::min<std::uint64_t>(e.count - i, face_block / rec)) * rec);
            const char* q = in.data();
            std::size_t run = 0,
                        most =
                            std::size_t(std::min<std::uint64_t>(e.count - i, in.available() / rec));
            // A record's place follows from the ones before it having the same size, so the search
            // stops at the first other count. For two triangles and then a quad, run is 2, and the
            // quad opens the next round with its own rec.
            while (run < most && integer_at(q + run * rec, p.count_type, swap) == n)
                run++;
            // The run cut into whole records, a few pieces a thread.
            std::vector<std::string_view> cut;
            // At least 4096 records a piece, so that small runs are not split into scraps. For
            // 161319 records on 8 threads, step is 161319 / 16 + 1 = 10083, which gives 16 pieces;
            // without the 1 a short extra piece would follow.
            const std::size_t step = std::max<std::size_t>(4096, run / (2 * threads) + 1);
            for (std::size_t r = 0; r < run; r += step)
                cut.push_back({q + r * rec, std::min(step, run - r) * rec});
            const std::size_t first_tri = out ? out->count : 0,
                              first_face = out ? std::size_t(out->face_total) : 0,
                              first_corner = d ? d->corners.size() : 0,
                              first_start = d ? d->face_start.size() : 0;
            // Room for the whole run is made before the threads start. Each record's place in the
            // output then follows from its number, so the pieces can write side by side without
            // locks and no array moves under them.
            if (out) {
                out->grow(run * tri, run);
            } else {
                d->corners.resize(first_corner + run * k);
                d->face_start.resize(first_start + run);
            }
            const std::uint64_t table = t.points.size();
            std::size_t taken = run_block(
                in, cut, pieces, threads,
                [&](face_piece& piece) {
                    // The piece's text is a part of the buffer at q, so its distance from q gives
                    // the number of its first record in the run. From r, the place to read and the
                    // places to write both follow.
                    const std::size_t r0 = std::size_t(piece.text.data() - q) / rec,
                                      count = piece.text.size() / rec;
                    std::uint32_t at[64];
                    for (std::size_t r = r0; r < r0 + count; r++) {
                        const char* c = q + r * rec + cs;
                        for (std::size_t j = 0; j < k; j++) {
                            long long x = integer_at(c + j * s, p.type, swap);
                            // A bad index ends only this piece's work and marks it as not whole.
                            // No message is made here, since another piece may hold an earlier
                            // fault; instances finds and reports the first one.
                            if (x < 0 || std::uint64_t(x) >= table) {
                                piece.whole = false;
                                return;
                            }
                            at[j] = std::uint32_t(x);
                        }
                        if (d) {
                            // Each face has k corners in this run, so face r begins at
                            // first_corner + r * k. For quads with first_corner at 100, face 3 has
                            // corners 112 to 115.
                            d->face_start[first_start + r] = std::uint32_t(first_corner + r * k);
                            std::copy_n(at, k, d->corners.begin() + long(first_corner + r * k));
                            continue;
                        }
                        out->put_face(first_face + r, first_tri + r * tri, at, k, t.points.data(),
                                      piece.at + (r - r0) * rec);
                    }
                },
                [&](std::vector<face_piece>& ps) {
                    // Counts the pieces up to the first one that failed. Later pieces do not count
                    // even when they are whole, because faces have to be kept in file order
                    // without a gap.
                    std::size_t good = 0;
                    while (good < ps.size() && ps[good].whole)
                        good++;
                    return good;
                });
            // Turns the pieces taken back into records. What was written for records past them is
            // cut off below, so that the arrays hold exactly the faces up to i.
            std::size_t good = 0;
            for (std::size_t j = 0; j < taken; j++)
                good += cut[j].size() / rec;
            if (out) {
                out->trim(first_tri + good * tri, first_face + good);
            } else {
                d->corners.resize(first_corner + good * k);
                d->face_start.resize(first_start + good);
            }
            i += good;
            // From the first record not taken on, faces are read one at a time. Good records ahead
            // of the bad index are stored in the usual way, and the bad one ends the read with its
            // offset.
            if (good < run)
                return instances(index, i);
        }
        return true;
    }

    bool all()
    {
        // Elements have no index in a binary file, so those ahead of the faces must be walked in
        // order even if nothing in them is used. Those behind the faces are not read at all.
        for (std::size_t i = 0; i <= h.face; i++) {
            const element& e = h.elements[i];
            bool ok = i == h.vertex ? vertices(i)
                      : i == h.face ? (e.props.size() == 1 ? faces(i) : instances(i, 0))
                                    : skipped(i);
            if (!ok)
                return false;
        }
        return true;
    }
};

// ---- ASCII -----------------------------------------------------------------------------

struct ascii_reader {
    in_stream& in;
    const header& h;
    ply_target& t;
    read_failure& why;

    bool number(std::string_view& line, ptype type, long long& i, float& f)
    {
        // Takes the next word off line and fills i for an integer type or f for a floating one.
        // The other is left as it was, so the caller must choose by the same type.
        std::string_view w = next_word(line);
        if (w.empty())
            return fail_at_line(in, why, "the line ends before the element's last property");
        if (is_integer(type) ? integer_of(w, i) : parse_float(w, f))
            return true;
        return fail_at_line(in, why,
                            std::string("expected ") +
                                (is_integer(type) ? "an integer" : "a number") + ", found " +
                                quoted(w));
    }

    // A value as the mesh keeps it: a coordinate read as a float whatever the type; an
    // integer's value otherwise.
    bool value(std::string_view& line, const property& p, float& v)
    {
        long long iv = 0;
        float fv = 0;
        // A coordinate declared as int may still be written as 1.5 here, as its declared type is
        // not consulted. For every other property the word must fit its type.
        if (p.is == role::x || p.is == role::y || p.is == role::z) {
            std::string_view w = next_word(line);
            if (!parse_float(w, v))
                return fail_at_line(in, why, "expected a coordinate, found " + quoted(w));
            return true;
        }
        if (!number(line, p.type, iv, fv))
            return false;
        v = is_integer(p.type) ? float(iv) : fv;
        return true;
    }

    bool instances(std::size_t index)
    {
        const element& e = h.elements[index];
        const bool is_vertex = index == h.vertex, is_face = index == h.face;
        const bool whole = t.to.data != nullptr;
        std::string_view line;
        if (e.props.empty()) // no words to an instance, however many the count claims
            return true;
        if (is_vertex)
            t.points.reserve(std::size_t(std::min<std::uint64_t>(e.count, 1 << 16)));
        float v[roles] = {};
        std::vector<std::uint32_t> idx;
        std::vector<float> uv;
        for (std::uint64_t i = 0; i < e.count; i++) {
            // Blank lines between instances are passed over, but each instance has to stand on one
            // line of its own: too few words fail in number, too many at the end of the loop.
            do
                if (!in.line(line))
                    return fail_at_line(in, why,
                                        "the file ends before " + e.name + " " +
                                            std::to_string(i + 1) + " of " +
                                            std::to_string(e.count));
            while (blank(line));
            idx.clear();
            uv.clear();
            for (std::size_t j = 0; j < e.props.size(); j++) {
                const property& p = e.props[j];
                if (!p.list) {
                    float x;
                    if (!value(line, p, x))
                        return false;
                    // Colours go through channel with their declared type, so a uchar 255 becomes
                    // 1 just as in a binary file.
                    if (p.is != role::other)
                        v[int(p.is)] = p.is >= role::red ? channel(x, p.type) : x;
                    else if (whole)
                        t.other_values[t.slot(index, j)]++;
                    continue;
                }
                long long n, iv = 0;
                float fv;
                if (!number(line, p.count_type, n, fv))
                    return false;
                if (n < 0)
                    return fail_at_line(in, why, "a list count of " + std::to_string(n));
                // Only the index list has its values checked against the points and its length
                // against three. Other lists may be empty or of any length, but their words must
                // still be numbers of the declared type.
                const bool corners = is_face && p.is == role::indices;
                if (corners && n < 3)
                    return fail_at_line(in, why,
                                        "a face of " + std::to_string(n) +
                                            " corners (three or more needed)");
                for (long long k = 0; k < n; k++) {
                    if (!number(line, p.type, iv, fv))
                        return false;
                    if (corners) {
                        if (iv < 0 || std::uint64_t(iv) >= t.points.size())
                            return fail_at_line(in, why,
                                                "face index " + std::to_string(iv) +
                                                    " out of range (" +
                                                    std::to_string(t.points.size()) + " vertices)");
                        idx.push_back(std::uint32_t(iv));
                    } else if (is_face && p.is == role::corner_uv) {
                        uv.push_back(is_integer(p.type) ? float(iv) : fv);
                    }
                }
                // A list kept as corner texture coordinates is not counted as skipped. Others add
                // their number of items, as the binary reader does.
                if (!corners && p.is != role::corner_uv && whole)
                    t.other_values[t.slot(index, j)] += std::uint64_t(n);
            }
            if (!next_word(line).empty())
                return fail_at_line(in, why,
                                    "more numbers than the " + e.name + " element's properties");
            if (is_vertex)
                t.point(v);
            else if (is_face)
                t.face(in.line_at(), idx.data(), idx.size(), v, uv);
        }
        return true;
    }

    bool all()
    {
        for (std::size_t i = 0; i <= h.face; i++)
            if (!instances(i))
                return false;
        return true;
    }
};

bool swapped(encoding e)
{
    // True when exactly one of the file and the machine is big-endian. A big-endian file on a
    // little-endian machine is swapped; when both are the same the bytes are used as they stand.
    // It has a meaning for the two binary encodings only.
    return (e == encoding::big_endian) != (std::endian::native == std::endian::big);
}

} // namespace

bool ply_head(const char* head, std::size_t n)
{
    // The line break belongs to the test, so a text that merely begins with the letters "ply" is
    // not taken for a PLY. Both kinds of line end are accepted.
    return (n >= 4 && std::memcmp(head, "ply\n", 4) == 0) ||
           (n >= 5 && std::memcmp(head, "ply\r\n", 5) == 0);
}

encoding ply_encoding(const char* head, std::size_t n)
{
    std::string_view text(head, n);
    // The line break in front makes sure that the word opens a line, so "format" inside a comment
    // line does not match. The 8 added below is the length of what was searched for. Without a
    // format line in these n bytes the answer is text.
    std::size_t at = text.find("\nformat ");
    if (at == text.npos)
        return encoding::text;
    std::string_view rest = text.substr(at + 8);
    std::string_view w = next_word(rest);
    return w == "binary_little_endian" ? encoding::little_endian
           : w == "binary_big_endian"  ? encoding::big_endian
                                       : encoding::text;
}

bool read_ply(in_stream& in, mesh_target& to, read_failure& why)
{
    // h lives here because the target and the reader keep references to it; it must stay unchanged
    // until finish is done.
    header h;
    if (!read_header(in, h, why))
        return false;
    to.numbers = h.enc;
    ply_target t(to, h);
    bool ok = h.enc == encoding::text ? ascii_reader{in, h, t, why}.all()
                                      : binary_reader{in, h, swapped(h.enc), t, why}.all();
    // A reader may come to its end although the stream has failed, so this is checked before the
    // result counts as good. After any failure finish is not run, and a mesh being filled keeps
    // whatever was stored until then.
    if (ok && in.failed)
        return fail_at_byte(in, in.offset(), why, "");
    if (ok)
        t.finish();
    return ok;
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// Numbers into a record, in the byte order asked.
struct packer {
    // Set once for the whole file. Only values of 4 bytes are swapped; the others written here are
    // single bytes, for which order does not matter. put returns the place behind the value, so
    // calls can be chained.
    bool swap;
    template <class T> char* put(char* q, T v) const
    {
        if constexpr (sizeof(T) == 4) {
            std::uint32_t b = std::bit_cast<std::uint32_t>(v);
            if (swap)
                b = __builtin_bswap32(b);
            std::memcpy(q, &b, 4);
        } else {
            std::memcpy(q, &v, sizeof(T));
        }
        return q + sizeof(T);
    }
};

std::uint8_t byte_of(float channel)
{
    // Rounds to the nearest byte after limiting to 0 .. 1, so 0.5 gives 127.5 + 0.5 = 128. A byte
    // read as a fraction of 255 comes back as the same byte: 51 became 0.2, and 0.2 becomes 51.
    return std::uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255 + 0.5f);
}

} // namespace

bool write_ply(const mesh_data& m, encoding numbers, const sink& to)
{
    const std::size_t n = m.points.size(), faces = face_count(m);
    // Values are written only when there is one for each point or face. An array of another length
    // is left out, as its entries could not be matched to the instances.
    const bool normals = !m.normals.empty() && m.normals.size() == n,
               textures = !m.texcoords.empty() && m.texcoords.size() == n,
               colours = !m.colours.empty() && m.colours.size() == n,
               face_colours = !m.face_colours.empty() && m.face_colours.size() == faces;
    const bool bytes = m.colours_as == colour_form::bytes,
               face_bytes = m.face_colours_as == colour_form::bytes;
    // The header states one count type for all faces and comes before them, so the widest face has
    // to be known first. A single face of 300 corners makes every count an int, 4 bytes in place
    // of 1.
    std::size_t widest = 0;
    for (std::size_t f = 0; f < faces; f++)
        widest = std::max(widest, face_end(m, f) - face_begin(m, f));
    const bool wide = widest > 255; // the count of a corner list is a uchar up to 255
    out_stream out(to);
    std::string head = "ply\nformat ";
    head += numbers == encoding::text            ? "ascii"
            : numbers == encoding::little_endian ? "binary_little_endian"
                                                 : "binary_big_endian";
    // The order of the properties from here on is the order in which both writing branches below
    // put the values: coordinates, normal, texture coordinate, colour. A change in one place needs
    // the same change in the others.
    head += " 1.0\ncomment written by polywind-mesh\nelement vertex " + std::to_string(n) +
            "\nproperty float x\nproperty float y\nproperty float z\n";
    if (normals)
        head += "property float nx\nproperty float ny\nproperty float nz\n";
    if (textures)
        head += "property float s\nproperty float t\n";
    auto colour_props = [&](bool as_bytes, bool alpha) {
        // The type named here and the as_bytes given to put_colour must agree, or a binary reader
        // would step through the records with the wrong width.
        const char* type = as_bytes ? "uchar" : "float";
        for (const char* c : {"red", "green", "blue", "alpha"})
            if (alpha || std::strcmp(c, "alpha") != 0)
                head += std::string("property ") + type + " " + c + "\n";
    };
    if (colours)
        colour_props(bytes, m.colours_alpha);
    head += "element face " + std::to_string(faces) + "\nproperty list " +
            (wide ? "int" : "uchar") + " int vertex_indices\n";
    if (face_colours)
        colour_props(face_bytes, m.face_colours_alpha);
    head += "end_header\n";
    out.put(head);

    if (numbers == encoding::text) {
        auto put_colour = [](char* q, const colour& c, bool as_bytes, bool alpha) {
            // Walks the four channels as an array, which relies on colour holding r, g, b and a as
            // floats one after another. Alpha is the last, so leaving it out only shortens the
            // loop.
            const float* ch = &c.r;
            for (int i = 0; i < (alpha ? 4 : 3); i++) {
                *q++ = ' ';
                q = as_bytes ? put_digits(q, byte_of(ch[i])) : put_float(q, ch[i]);
            }
            return q;
        };
        for (std::size_t i = 0; i < n; i++) {
            // Room is asked for a whole line at once, at most twelve numbers: three coordinates,
            // three of a normal, two of a texture coordinate and four of a colour.
            char* q = out.room(256);
            q = put_float(q, m.points[i].x);
            q = put_floats(q, &m.points[i].y, 2);
            if (normals)
                q = put_floats(q, &m.normals[i].x, 3);
            if (textures)
                q = put_floats(q, &m.texcoords[i].u, 2);
            if (colours)
                q = put_colour(q, m.colours[i], bytes, m.colours_alpha);
            *q++ = '\n';
            out.done(q);
        }
        for (std::size_t f = 0; f < faces; f++) {
            // Writes the count and corners of the face without ending the line, so that its colour
            // can follow on the same line.
            put_counted_face(out, m, f);
            char* q = out.room(128);
            if (face_colours)
                q = put_colour(q, m.face_colours[f], face_bytes, m.face_colours_alpha);
            *q++ = '\n';
            out.done(q);
        }
        return out.finish();
    }
    const packer pk{swapped(numbers)};
    auto put_colour = [&](char* q, const colour& c, bool as_bytes, bool alpha) {
        const float* ch = &c.r;
        for (int i = 0; i < (alpha ? 4 : 3); i++)
            q = as_bytes ? pk.put(q, byte_of(ch[i])) : pk.put(q, ch[i]);
        return q;
    };
    for (std::size_t i = 0; i < n; i++) {
        // A vertex takes at most twelve floats, 48 bytes, so 64 are enough. A new property would
        // have to be added to this sum.
        char* q = out.room(64);
        for (float c : {m.points[i].x, m.points[i].y, m.points[i].z})
            q = pk.put(q, c);
        if (normals)
            for (float c : {m.normals[i].x, m.normals[i].y, m.normals[i].z})
                q = pk.put(q, c);
        if (textures)
            for (float c : {m.texcoords[i].u, m.texcoords[i].v})
                q = pk.put(q, c);
        if (colours)
            q = put_colour(q, m.colours[i], bytes, m.colours_alpha);
        out.done(q);
    }
    for (std::size_t f = 0; f < faces; f++) {
        const std::size_t b = face_begin(m, f), e = face_end(m, f);
        char* q = out.room(8);
        // The width of the count follows wide, as the header has announced. The cast to a byte
        // loses nothing, because without wide no face has more than 255 corners.
        q = wide ? pk.put(q, std::int32_t(e - b)) : pk.put(q, std::uint8_t(e - b));
        out.done(q);
        // Corners are put one at a time with room for each, since a face has no upper limit on
        // corners and could not be given one fixed amount of room.
        for (std::size_t c = b; c < e; c++) {
            q = out.room(4);
            out.done(pk.put(q, std::int32_t(corner_point(m, c))));
        }
        if (face_colours) {
            q = out.room(32);
            out.done(put_colour(q, m.face_colours[f], face_bytes, m.face_colours_alpha));
        }
    }
    return out.finish();
}

// ---- turning a face --------------------------------------------------------------------

struct ply_layout {
    header h;
    // Kept from face to face: the words of a text line, the items of every list of a face
    // one list after another, where each list begins among them and how many it holds, and
    // the corners' groups of one list.
    std::vector<text_span> words, items, groups;
    // For each list, the place of its first item in items and the number of its items. Two lists
    // of 3 and 6 items give (0, 3) and (3, 6). The count in front of a list is not among the
    // items.
    std::vector<std::pair<std::size_t, std::size_t>> lists;
};

void ply_layout_deleter::operator()(ply_layout* l) const
{
    // ply_layout is complete only in this source, so the deletion has to be done here and not
    // where the header's users drop their pointer.
    delete l;
}

ply_layout_ptr read_ply_layout(in_stream& in, out_stream& copy, read_failure& why)
{
    // Owned from the start, so a header that fails frees it on return. On success the stream
    // stands at the data, and copy has received the header as it was.
    ply_layout_ptr l(new ply_layout);
    if (!read_header(in, l->h, why, &copy))
        return nullptr;
    return l;
}

// The face's bytes up to end onto turned with each list that holds a whole number of items a
// corner turned as the corners are, a corner's items staying together; the rest as it was.
static void turn_lists(ply_layout& l, std::string_view bytes, std::size_t corners, std::size_t end,
                       std::string& turned)
{
    // at marks how far bytes has been copied. The lists come in the order they have in the face,
    // so it only moves forward, and whatever lies between two turned lists, their counts included,
    // is copied with the next append.
    std::size_t at = 0;
    for (auto [first, n] : l.lists) {
        if (n == 0 || n % corners != 0)
            continue; // not a list of the corners' values
        // Items a corner. For three corners, a list of 6 texture numbers has m = 2, and its groups
        // are items 0 and 1, 2 and 3, 4 and 5. A group runs from the start of its first item to
        // the end of its last.
        const std::size_t m = n / corners;
        l.groups.clear();
        for (std::size_t c = 0; c < corners; c++)
            l.groups.push_back({l.items[first + c * m].b, l.items[first + c * m + m - 1].e});
        turned.append(bytes.substr(at, l.groups[0].b - at));
        append_turned(bytes, l.groups[0].b, l.groups, turned);
        at = l.groups.back().e;
    }
    turned.append(bytes.substr(at, end - at));
}

std::size_t turn_ply_face(ply_layout& l, std::string_view bytes, bool ended, std::size_t corners,
                          std::string& turned)
{
    const header& h = l.h;
    const element& e = h.elements[h.face];
    // Bytes that stop short of the face mean "come again with more" while the input goes on, and a
    // broken face once it has ended.
    const std::size_t need_more = ended ? no_face : 0;
    // Emptied but not freed, so their memory serves the next face. The layout changes with every
    // call, which means that two threads must not share one.
    l.items.clear();
    l.lists.clear();
    std::size_t end = 0, indices = 0; // the vertex_indices among the lists
    if (h.enc == encoding::text) {
        // A line that reaches to the last byte given may go on in bytes yet to come, and its last
        // word could be cut. Only the end of the input settles that it is complete.
        if (line_words(bytes, 0, l.words) == bytes.size() && !ended)
            return 0;
        const std::vector<text_span>& words = l.words;
        std::size_t w = 0;
        for (const property& p : e.props) {
            if (!p.list) {
                if (w++ >= words.size())
                    return no_face;
                continue;
            }
            // The words of a list are its count and then n items. The test that they all fit comes
            // before any is copied, and a count below zero is refused ahead of its conversion to
            // unsigned.
            long long n;
            if (w >= words.size() ||
                !integer_of(bytes.substr(words[w].b, words[w].e - words[w].b), n) || n < 0 ||
                w + 1 + std::size_t(n) > words.size())
                return no_face;
            // The place among the lists and not among the properties. With a scalar, a list of
            // flags and then the index list, it is 1.
            if (p.is == role::indices)
                indices = l.lists.size();
            l.lists.push_back({l.items.size(), std::size_t(n)});
            l.items.insert(l.items.end(), words.begin() + long(w) + 1,
                           words.begin() + long(w) + 1 + long(n));
            w += 1 + std::size_t(n);
        }
        if (w == 0)
            return no_face;
        // The face ends with its last word. Spaces, the line end and any further words are not
        // replaced and stay with the caller.
        end = words[w - 1].e;
    } else {
        const bool swap = swapped(h.enc);
        std::size_t at = 0;
        for (const property& p : e.props) {
            const std::size_t s = size_of(p.type);
            if (!p.list) {
                // The bytes of a scalar are not looked at, so their presence is not tested here.
                // The next list's count, or the check after the loop, covers them.
                at += s;
                continue;
            }
            const std::size_t cs = size_of(p.count_type);
            if (at + cs > bytes.size())
                return need_more;
            long long n = integer_at(bytes.data() + at, p.count_type, swap);
            if (n < 0)
                return no_face;
            at += cs;
            // The items must all be there before their spans are noted, as turn_lists later cuts
            // these spans out of bytes without a test.
            if (at + std::size_t(n) * s > bytes.size())
                return need_more;
            if (p.is == role::indices)
                indices = l.lists.size();
            l.lists.push_back({l.items.size(), std::size_t(n)});
            // In a binary file an item's span follows from its number and size. With items of 4
            // bytes from offset 1, item 2 covers bytes 9 to 13, the last not included.
            for (long long k = 0; k < n; k++)
                l.items.push_back({at + std::size_t(k) * s, at + std::size_t(k + 1) * s});
            at += std::size_t(n) * s;
        }
        if (at > bytes.size())
            return need_more;
        end = at;
    }
    // The caller knows how many corners the face had when it was read, and a different count means
    // that the bytes are not that face. Nothing has been added to turned up to here, so each
    // failure leaves it as it was.
    if (corners < 3 || indices >= l.lists.size() || l.lists[indices].second != corners)
        return no_face;
    turn_lists(l, bytes, corners, end, turned);
    return end;
}

} // namespace polywind
