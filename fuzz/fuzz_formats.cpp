// libFuzzer target: reads any bytes as each mesh format, then writes what was read in every
// format and checks that it reads back as the same triangles.
//
// The first byte is the option set, the rest the file:
//   bits 0-2  the format it is read as: text, STL, OBJ, PLY, OFF (5-7 again STL, OBJ, PLY)
//   bit 3     the file's size is known (decides binary STL by its size rule)
//   bits 4-5  the source hands out the whole file, or pieces of 1, 7 or 64 bytes, so that
//             lines, records and lists fall across the reader's refills
//   bits 6-7  the faces an edit turns: none, every other, every third, all; the edited file
//             must read back as the faces turned, and a second edit must give the file back
// So 0x09 reads a binary STL of known size, 0x1b a PLY a byte at a time. A failure must come
// back as a read_failure; a crash, a hang or an allocation far beyond the input is a finding.
#include "base/fd_io.h"
#include "base/polygon_list.h"
#include "core/transform.h"
#include "formats/mesh_file.h"
#include "formats/mesh_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace polywind;

namespace {

[[noreturn]] void violated(const char* what)
{
    std::fprintf(stderr, "fuzz_formats: %s\n", what);
    std::abort();
}

const mesh_format formats[8] = {mesh_format::text, mesh_format::stl, mesh_format::obj,
                                mesh_format::ply,  mesh_format::off, mesh_format::stl,
                                mesh_format::obj,  mesh_format::ply};

source pieces(const char* data, std::size_t n, std::size_t piece, std::size_t& at)
{
    return [=, &at](char* buf, std::size_t cap) -> long {
        std::size_t k = std::min({cap, piece, n - at});
        std::memcpy(buf, data + at, k);
        at += k;
        return long(k);
    };
}

// Text forms name only two NaNs, so a NaN need only come back a NaN of its sign.
bool same_value(float a, float b, bool text)
{
    std::uint32_t x = std::bit_cast<std::uint32_t>(a), y = std::bit_cast<std::uint32_t>(b);
    if (text && std::isnan(a))
        return std::isnan(b) && (x >> 31) == (y >> 31);
    return x == y;
}

struct writer_case {
    mesh_format f;
    bool ascii, text;
};
const writer_case writers[] = {
    {mesh_format::stl, false, false}, {mesh_format::stl, true, true},
    {mesh_format::obj, false, true},  {mesh_format::ply, false, false},
    {mesh_format::ply, true, true},   {mesh_format::off, false, true},
};

// The file edited with the faces of pattern turned, read back: each turned face's triangles are
// the first reading's, flipped and in reverse order; the others the same. Edited again, the file
// is as it was (an ASCII STL's normals aside, whose "+" a negation does not give back).
void check_edit(mesh_format f, const char* data, std::size_t n, bool known, unsigned pattern)
{
    triangle_mesh first;
    read_failure why;
    read_request how{f, 1, true};
    if (!read_triangles(
            {memory_source(data, n), {}, known ? std::optional<std::uint64_t>(n) : std::nullopt},
            how, first, why) ||
        first.kind.format == mesh_format::text)
        return;
    const std::size_t faces = face_count(first);
    std::vector<std::uint8_t> turn(faces);
    const unsigned step[4] = {0, 2, 3, 1};
    for (std::size_t i = 0; pattern && i < faces; i++)
        turn[i] = i % step[pattern] == 0;
    std::string edited;
    if (edit_faces(memory_source(data, n), first, turn, string_sink(edited)) != edit_result::done)
        violated("the edit of what was read failed");
    triangle_mesh back;
    std::optional<std::uint64_t> size;
    if (known)
        size = edited.size();
    if (!read_triangles({memory_source(edited.data(), edited.size()), {}, size}, how, back, why))
        violated(("the edited file does not read back: " + failure_text(why)).c_str());
    if (back.triangles.size() != first.triangles.size() || face_count(back) != faces)
        violated("the edited file reads back as other faces");
    for (std::size_t i = 0; i < faces; i++) {
        std::size_t b = first.faces.start.empty() ? i : first.faces.start[i],
                    e = first.faces.start.empty() ? i + 1 : first.faces.start[i + 1];
        for (std::size_t t = b; t < e; t++) {
            polygon want = turn[i] ? flip_poly(first.triangles[b + e - 1 - t]) : first.triangles[t];
            if (std::memcmp(&want, &back.triangles[t], sizeof want) != 0)
                violated("a face of the edited file is not the one turned");
        }
    }
    std::string again;
    if (edit_faces(memory_source(edited.data(), edited.size()), back, turn, string_sink(again)) !=
        edit_result::done)
        violated("the edit of the edited file failed");
    if (!(f == mesh_format::stl && first.kind.numbers == encoding::text) &&
        again != std::string(data, n))
        violated("two edits do not give the file back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    unsigned options = bytes[0];
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    std::size_t n = size - 1;
    static const std::size_t piece_sizes[4] = {~std::size_t(0), 1, 7, 64};

    try {
        (void)sniff(data, n, n);
        mesh_format f = formats[options & 7];
        std::optional<std::uint64_t> known;
        if (options & 8)
            known = n;
        std::size_t at = 0;
        polygon_list list;
        read_failure why;
        if (!read_mesh(f, pieces(data, n, piece_sizes[(options >> 4) & 3], at), known, list, why)) {
            if (!list.empty())
                violated("a failed read left triangles in the list");
            if (why.what.empty() || why.io)
                violated("a failed read from memory gave no reason, or a read error");
            return 0;
        }
        // A triangle takes one byte of the file at the least (a uchar index in a fan).
        if (list.size() > n)
            violated("more triangles than the file has bytes");
        check_edit(f, data, n, options & 8, options >> 6);
        for (const writer_case& w : writers) {
            std::string file;
            if (!write_mesh(w.f, list, w.ascii, string_sink(file)))
                violated("writing into a string failed");
            polygon_list back;
            if (!read_mesh(w.f, memory_source(file.data(), file.size()), file.size(), back, why))
                violated(("what a writer wrote does not read back: " + failure_text(why)).c_str());
            if (back.size() != list.size())
                violated("what a writer wrote reads back as another number of triangles");
            const float* a = reinterpret_cast<const float*>(list.data());
            const float* b = reinterpret_cast<const float*>(back.data());
            for (std::size_t i = 0; i < 9 * list.size(); i++)
                if (!same_value(a[i], b[i], w.text))
                    violated("what a writer wrote reads back as other triangles");
        }
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
