// Any format read, written and edited: the first bytes looked at once, then the format's own
// reader, writer or face turner.
#include "formats/mesh_file.h"

#include "base/fd_io.h"
#include "base/parallel.h"
#include "core/number_read.h"
#include "core/number_write.h"
#include "core/text_format.h"
#include "formats/obj.h"
#include "formats/off.h"
#include "formats/ply.h"
#include "formats/stl.h"

#include <bit>

namespace polywind {

std::size_t face_count(const triangle_mesh& m)
{
    return m.faces.start.empty() ? m.triangles.size() : m.faces.start.size() - 1;
}

// Turns the fan's count back into corners: a face of 2 triangles has 2 + 2 = 4.
std::size_t corners_of(const triangle_mesh& m, std::size_t f)
{
    return m.faces.start.empty() ? 3 : m.faces.start[f + 1] - m.faces.start[f] + 2;
}

// A request for 0 threads means as many as there are processors.
static unsigned threads_of(const read_request& how)
{
    return how.threads ? how.threads : processors();
}

// The format to read: the one asked, or what the first bytes plainly are; false with why set
// when they plainly are another, or by content nothing at all. empty: white space alone, read
// by content or as the tool's text.
static bool settle_format(in_stream& in, const mesh_source& src, const read_request& how,
                          mesh_kind& kind, bool& empty, read_failure& why)
{
    in.need(sniff_bytes);
    // The stream ended before sniff_bytes came, so the buffer holds all of it. That gives a size
    // even for a pipe, and lets the white space test speak for the whole input.
    const bool whole = in.available() < sniff_bytes && !in.failed;
    std::optional<std::uint64_t> size = src.size;
    if (!size && whole)
        size = in.available();
    // Checked before sniffing, so that a read error is not reported as an unknown format.
    if (in.failed) {
        why = {"", "could not be read", true, {}};
        return false;
    }
    empty = whole && only_white_space(in.data(), in.available());
    std::optional<sniffed> is = sniff(in.data(), in.available(), size);
    if (!how.format) {
        if (empty) {
            kind = {mesh_format::text, encoding::text};
            return true;
        }
        if (!is) {
            why = {"", "is no mesh format this tool reads (text, STL, OBJ, PLY, OFF)", false, {}};
            return false;
        }
        kind = {is->format, is->numbers};
        return true;
    }
    // The sniffed encoding counts only when it belongs to the format asked for; otherwise text
    // stands in until the reader sets it in read_format.
    kind = {*how.format, is && is->format == *how.format ? is->numbers : encoding::text};
    // A keywordless OFF is numbers alone too.
    if (is && is->format != *how.format &&
        !(*how.format == mesh_format::off && is->format == mesh_format::text)) {
        why = {
            "",
            std::string("is ") + is->phrase + ", not " +
                (*how.format == mesh_format::text ? "the tool's text" : format_label(*how.format)),
            false, is->format};
        // The sniffed format goes into why as well, which lets failure_message name the --from
        // that would read the input.
        return false;
    }
    // Only the tool's text accepts an input without content as an empty mesh; for any other format
    // asked for, its own reader judges it.
    empty = empty && *how.format == mesh_format::text;
    return true;
}

static bool read_tool_text(in_stream& in, const mesh_source& src, bool empty, unsigned threads,
                           polygon_list& list, read_failure& why)
{
    if (empty) {
        list.clear();
        return true;
    }
    text_options options;
    options.threads = threads;
    // A file of its own is read at offsets, by several threads at once; a stream as it comes.
    fault f = src.at ? input_file(src.at, list, options)
                     : input_file([&in](char* buf, std::size_t cap) { return in.take(buf, cap); },
                                  list, options);
    if (f == fault::no_input)
        why = {"", "could not be read", true, {}};
    else if (f != fault::none)
        why = {"", "not in the tool's text format (fewer than nine numbers)", false, {}};
    return f == fault::none;
}

static bool read_format(in_stream& in, mesh_kind& kind, std::optional<std::uint64_t> size,
                        mesh_target& to, read_failure& why)
{
    switch (kind.format) {
    case mesh_format::stl:
        if (!read_stl(in, size, to, why))
            return false;
        break;
    case mesh_format::obj:
        if (!read_obj(in, to, why))
            return false;
        break;
    case mesh_format::ply:
        if (!read_ply(in, to, why))
            return false;
        break;
    case mesh_format::off:
        if (!read_off(in, to, why))
            return false;
        break;
    // Both callers handle the tool's text before they come here, so this only completes the
    // switch; it sets no why.
    case mesh_format::text:
        return false;
    }
    // The reader's finding replaces the guess made from the first bytes, so that a later edit or
    // write goes by the encoding really read.
    kind.numbers = to.numbers;
    return true;
}

bool read_triangles(const mesh_source& src, const read_request& how, triangle_mesh& out,
                    read_failure& why)
{
    // Emptied first, so that a reused out holds nothing of an earlier mesh, even when settling the
    // format fails.
    out.triangles.clear();
    out.faces.start.clear();
    out.face_at.clear();
    in_stream in(src.stream);
    bool empty = false;
    if (!settle_format(in, src, how, out.kind, empty, why))
        return false;
    const unsigned threads = threads_of(how);
    if (out.kind.format == mesh_format::text)
        return read_tool_text(in, src, empty, threads, out.triangles, why);
    // The readers pass their faces to this sink, which fills the triangles and face starts, and
    // the face offsets only on request. edit_faces needs those offsets for all but a binary STL.
    triangle_sink sink{out.triangles, &out.faces, how.face_offsets ? &out.face_at : nullptr};
    mesh_target to{&sink, nullptr, threads};
    if (!read_format(in, out.kind, src.size, to, why)) {
        // A reader may fail halfway, so what it had already delivered is taken out again.
        out.triangles.clear();
        out.faces.start = {};
        out.face_at = {};
        return false;
    }
    // Called only after a complete reading; the failure path above returns without it.
    sink.done();
    return true;
}

bool read_whole(const mesh_source& src, const read_request& how, mesh_data& out, mesh_kind& kind,
                read_failure& why)
{
    out = {};
    in_stream in(src.stream);
    bool empty = false;
    if (!settle_format(in, src, how, kind, empty, why))
        return false;
    const unsigned threads = threads_of(how);
    if (kind.format == mesh_format::text) {
        // The tool's text has neither shared points nor larger faces, so it is read as a list of
        // triangles and becomes a soup.
        polygon_list list;
        if (!read_tool_text(in, src, empty, threads, list, why))
            return false;
        out = soup_of(list);
        return true;
    }
    mesh_target to{nullptr, &out, threads};
    if (!read_format(in, kind, src.size, to, why)) {
        out = {};
        return false;
    }
    return true;
}

// ---- writing ---------------------------------------------------------------------------

bool write_whole(mesh_data& m, mesh_kind kind, const sink& out)
{
    // The mesh is changed on the way: OBJ, PLY and OFF weld a soup into indexed points, and PLY
    // and OFF split corners as well. A caller that still needs m as it was has to keep a copy.
    switch (kind.format) {
    case mesh_format::text: {
        polygon_list list;
        triangles_of(m, list);
        return output_file(list, out) == fault::none;
    }
    case mesh_format::stl:
        return write_stl(m, kind.numbers, out);
    case mesh_format::obj:
        // No split here, because OBJ lets each corner name its own texture coordinate and normal.
        return weld_points(m) && write_obj(m, out);
    case mesh_format::ply:
        if (!weld_points(m))
            return false;
        // After the welding, since split_corners leaves a soup untouched.
        split_corners(m);
        return write_ply(m, kind.numbers, out);
    case mesh_format::off:
        if (!weld_points(m))
            return false;
        split_corners(m);
        return write_off(m, out);
    }
    return false;
}

bool write_triangles(std::span<const polygon> list, mesh_kind kind, const sink& out)
{
    // The list is already in the form this format needs, so no mesh is built for it.
    if (kind.format == mesh_format::text)
        return output_file(list, out) == fault::none;
    mesh_data m = soup_of(list);
    return write_whole(m, kind, out);
}

std::uint64_t six_decimal_changes(std::span<const polygon> list, unsigned threads)
{
    // Views the triangles as plain floats, nine each: three points of three coordinates.
    const float* v = reinterpret_cast<const float*>(list.data());
    const std::size_t n = 9 * list.size(), grain = 1 << 16;
    // One count for each range, rounded up: 10,000 triangles are 90,000 numbers, which make 2
    // ranges of up to 65,536. The threads write to separate entries and need no lock.
    std::vector<std::uint64_t> counts((n + grain - 1) / grain, 0);
    run_ranges(n, grain, threads ? threads : processors(), [&](std::size_t lo, std::size_t hi) {
        std::uint64_t changed = 0;
        char text[most_number_bytes + 1];
        for (std::size_t i = lo; i < hi; i++) {
            char* end = put_number(text, v[i]);
            value_read r = read_value(text, std::size_t(end - text));
            // Compares bits and not values, so a -0 that comes back as 0 counts as changed, though
            // the two compare equal.
            changed += std::bit_cast<std::uint32_t>(r.value) != std::bit_cast<std::uint32_t>(v[i]);
        }
        // lo has to be a multiple of grain for this index to be the range's own.
        counts[lo / grain] = changed;
    });
    std::uint64_t all = 0;
    for (std::uint64_t c : counts)
        all += c;
    return all;
}

// ---- editing ---------------------------------------------------------------------------

std::vector<std::uint8_t> faces_turned(std::span<const std::uint8_t> turn, const face_map& faces,
                                       std::vector<std::size_t>& split)
{
    split.clear();
    // Every face is one triangle here, so the flags per triangle are already flags per face.
    if (faces.start.empty())
        return std::vector<std::uint8_t>(turn.begin(), turn.end());
    const std::size_t n = faces.start.size() - 1;
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t f = 0; f < n; f++) {
        // turn has one entry a triangle, reaching at least to the last start. With starts 0 2 3,
        // the flags 1 1 0 turn face 0 alone; 1 0 0 turns none and lists face 0 in split, as half a
        // face cannot be turned by reversing its corners.
        std::size_t set = 0, b = faces.start[f], e = faces.start[f + 1];
        for (std::size_t t = b; t < e; t++)
            set += turn[t] != 0;
        if (set == e - b)
            out[f] = 1;
        else if (set > 0)
            split.push_back(f);
    }
    return out;
}

edit_result edit_faces(const source& again, const triangle_mesh& read,
                       std::span<const std::uint8_t> turn, const sink& to)
{
    in_stream in(again);
    out_stream out(to);
    read_failure why;
    const mesh_format f = read.kind.format;
    const bool binary_stl = f == mesh_format::stl && read.kind.numbers != encoding::text;
    ply_layout_ptr layout;
    // Turning a PLY face needs the layout from its header. Without one, a read error is told apart
    // from an input that no longer reads as it did the first time.
    if (f == mesh_format::ply && !(layout = read_ply_layout(in, out, why)))
        return in.failed ? edit_result::unreadable : edit_result::changed;
    // Every byte up to at, as it is.
    auto copy_to = [&](std::uint64_t at) {
        // Goes forward only, in pieces of what the buffer holds, and never past at. If the stream
        // already stands beyond at, the final test fails and the input counts as changed, so the
        // faces must come in the order of their offsets.
        while (in.offset() < at) {
            if (!in.need(1))
                return false;
            std::size_t k = std::size_t(std::min<std::uint64_t>(in.available(), at - in.offset()));
            out.put(in.data(), k);
            in.skip(k);
        }
        return in.offset() == at;
    };
    std::string turned;
    std::vector<text_span> words;
    const std::size_t faces = std::min(face_count(read), turn.size());
    for (std::size_t i = 0; i < faces; i++) {
        if (!turn[i])
            continue;
        // Binary STL records have one fixed size, so the place follows from the face's number. The
        // other formats need the offsets that read_triangles noted with face_offsets set; without
        // them at() throws.
        const std::uint64_t at =
            binary_stl ? stl_header_bytes + stl_record_bytes * i : read.face_at.at(i);
        if (!copy_to(at))
            return in.failed ? edit_result::unreadable : edit_result::changed;
        if (binary_stl) {
            if (!in.need(stl_record_bytes))
                return in.failed ? edit_result::unreadable : edit_result::changed;
            char record[stl_record_bytes];
            // The record is turned in a copy of its own, and the stream steps over the original
            // only after the turned one is put out.
            std::memcpy(record, in.data(), stl_record_bytes);
            turn_stl_record(record);
            out.put(record, stl_record_bytes);
            in.skip(stl_record_bytes);
            continue;
        }
        const std::size_t corners = corners_of(read, i);
        // What the buffer holds first; more only when the face runs past it.
        for (std::size_t want = std::max<std::size_t>(in.available(), 256);; want *= 2) {
            // need also fails at the plain end of the input, which is no error here: the last face
            // may end there, and ended tells the turner that nothing follows.
            const bool ended = !in.need(want);
            if (ended && in.failed)
                return edit_result::unreadable;
            std::string_view bytes(in.data(), in.available());
            // Drops what an earlier try on fewer bytes may have left, which would otherwise be
            // written twice.
            turned.clear();
            std::size_t used =
                f == mesh_format::stl   ? turn_stl_facet(bytes, ended, corners, turned, words)
                : f == mesh_format::obj ? turn_obj_face(bytes, ended, corners, turned, words)
                : f == mesh_format::off ? turn_off_face(bytes, ended, corners, turned, words)
                : f == mesh_format::ply ? turn_ply_face(*layout, bytes, ended, corners, turned)
                                        : no_face;
            // The bytes at the noted offset do not form the face that the first reading found
            // there, so the edit stops.
            if (used == no_face)
                return edit_result::changed;
            if (used == 0)
                continue;
            // Puts out the turned text and skips the used bytes of the original, which may differ
            // in length; later offsets still hold because they count input bytes.
            out.put(turned);
            in.skip(used);
            break;
        }
    }
    // The rest as it is, to the end.
    while (in.need(1)) {
        out.put(in.data(), in.available());
        in.skip(in.available());
    }
    // The loop above ends both at the end of the input and on a read error, and only this tells
    // them apart; without it a cut-off copy would pass as done.
    if (in.failed)
        return edit_result::unreadable;
    return out.finish() ? edit_result::done : edit_result::unwritable;
}

// ---- short forms ---------------------------------------------------------------------------

bool read_mesh(mesh_format f, const source& in, std::optional<std::uint64_t> size,
               polygon_list& list, read_failure& why)
{
    triangle_mesh m;
    read_request how;
    how.format = f;
    // No offsets are passed on, only the stream and its size, so the tool's text is read as it
    // comes.
    if (!read_triangles({in, {}, size}, how, m, why)) {
        list.clear();
        return false;
    }
    // Hands the triangles over without copying them; what list held goes away with m.
    list.swap(m.triangles);
    return true;
}

static mesh_kind kind_of(mesh_format f, bool ascii)
{
    // Only STL and PLY get a binary form here; for OBJ, OFF and the tool's text the ascii flag
    // changes nothing.
    return {f, !ascii && (f == mesh_format::stl || f == mesh_format::ply) ? encoding::little_endian
                                                                          : encoding::text};
}

bool write_mesh(mesh_format f, std::span<const polygon> list, bool ascii, const sink& out)
{
    return write_triangles(list, kind_of(f, ascii), out);
}

convert_result convert_mesh(const source& in, std::optional<std::uint64_t> size, mesh_format from,
                            mesh_format to, bool ascii, const sink& out, read_failure& why)
{
    mesh_data m;
    mesh_kind kind;
    read_request how;
    how.format = from;
    // Reads the whole mesh and not just its triangles, so that larger faces, normals and colours
    // reach a format that can hold them.
    if (!read_whole({in, {}, size}, how, m, kind, why))
        return why.io ? convert_result::unreadable : convert_result::bad_input;
    if (!write_whole(m, kind_of(to, ascii), out)) {
        // Replaces why, which the successful reading left without a cause for this failure.
        why = {"", "could not be written", true, {}};
        return convert_result::unwritable;
    }
    return convert_result::done;
}

} // namespace polywind
