/*
 * Loads meshes for the subcommands and writes their results, turning failures into a message and a
 * false return. On the way in, the format is settled from --from or the name, the input is opened,
 * and its bytes are read either as a whole mesh or as triangles. On the way out, the options are
 * first checked without an input, then format and encoding are chosen with the input's kind, and a
 * producer writes through optional gzip to standard output or a replaced file. Standard output is
 * one shared buffered writer, flushed before a file is replaced.
 */
#include "mesh_files.h"

#include "messages.h"

#include "core/number_read.h"
#include "core/transform.h"
#include "formats/gzip.h"
#include "formats/mesh_bytes.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace polywind {

fd_writer& mesh_stdout()
{
    // Made on the first call and shared by every caller, so that reports and meshes pass through
    // one buffer and keep their order.
    static fd_writer out = [] {
        fd_writer w;
        w.fd = 1;
        return w;
    }();
    return out;
}

void complain(const std::string& text)
{
    print_message(text);
}

bool is_standard(const std::string& file)
{
    return file.empty() || file == "-";
}

std::string input_name(const std::string& file)
{
    return is_standard(file) ? "standard input" : shown_name(file);
}

std::string page_name(const std::string& file)
{
    return is_standard(file) ? "standard input" : file;
}

std::string output_name(const std::string& file)
{
    return is_standard(file) ? "standard output" : shown_name(file);
}

bool grid_option(const std::string& text, float& grid)
{
    // grid is set even when the text is refused, to the NaN that marks it, so a caller must heed
    // the result.
    grid = grid_of(text.c_str());
    if (!std::isnan(grid))
        return true;
    complain("-s " + text + ": not a grid size (a finite number in single precision)");
    return false;
}

// ---- in ------------------------------------------------------------------------------------

mesh_input::~mesh_input()
{
    // load_mesh returns early on failure without closing anything; the descriptor is closed here
    // on each of those paths too.
    close_input(descriptor);
}

// The format the name and --from give; none for standard input, read by its content. False
// (and the message) for a word that names no format.
static bool format_asked(const input_request& r, std::optional<mesh_format>& format)
{
    // The word goes before both the name and the content, so it also fixes the format of standard
    // input.
    if (!r.from.empty()) {
        format = format_named(r.from);
        if (!format) {
            complain(shown_name(r.from) + ": no format of this name (text, stl, obj, ply, off)");
            return false;
        }
        return true;
    }
    // A name whose extension gives no format counts as the tool's text; format stays unset for
    // standard input alone.
    if (!is_standard(r.file))
        format = format_of_name(r.file).format.value_or(mesh_format::text);
    return true;
}

bool format_for(const std::string& file, const std::string& from, mesh_format& format)
{
    std::optional<mesh_format> asked;
    if (!format_asked({.file = file, .from = from}, asked))
        return false;
    format = asked.value_or(mesh_format::text);
    return true;
}

bool load_mesh(const input_request& r, mesh_input& in)
{
    in.file = r.file;
    in.name = input_name(r.file);
    std::optional<mesh_format> format;
    if (!format_asked(r, format))
        return false;
    switch (open_input(is_standard(r.file) ? nullptr : r.file.c_str(), in.descriptor)) {
    case input_opened::ok:
        break;
    case input_opened::cannot_open:
        // The error kept with the descriptor is used, as errno may have changed since the open.
        complain(in.name + ": cannot be opened (" + std::strerror(in.descriptor.error) + ")");
        return false;
    case input_opened::directory:
        complain(in.name + ": cannot be read (" + std::strerror(EISDIR) + ")");
        return false;
    case input_opened::closed:
        complain(in.name + ": cannot be read (it is closed)");
        return false;
    }
    if (!open_bytes(in.descriptor, r.again, in.bytes)) {
        complain(in.name + ": cannot be read");
        return false;
    }
    read_request how;
    how.format = format;
    how.face_offsets = r.again;
    read_failure why;
    // A whole load fills data and kind, the other one only mesh; why is set for the message when
    // either fails.
    bool ok = r.whole ? read_whole(in.bytes.first, how, in.data, in.kind, why)
                      : read_triangles(in.bytes.first, how, in.mesh, why);
    // The edit copies what the readers leave behind too.
    if (ok && !hold_the_rest(in.bytes)) {
        ok = false;
        why = {"", "could not be read", true, {}};
    }
    if (!ok) {
        complain(in.name + ": " + failure_message(in.bytes, why));
        return false;
    }
    // The triangle reader leaves the kind in mesh; copied here, it stands in in.kind after either
    // load, where output_for looks for it.
    if (!r.whole)
        in.kind = in.mesh.kind;
    // Acts on the triangles only: after a whole load that list is empty and a grid changes
    // nothing.
    if (r.grid > 0)
        for (polygon& p : in.mesh.triangles)
            p = snap_poly(p, r.grid);
    return true;
}

// ---- out -----------------------------------------------------------------------------------

static bool to_word(const output_options& o, std::optional<mesh_format>& format)
{
    // An empty word is no failure: format stays unset, and the caller goes on to the extension.
    if (o.to.empty())
        return true;
    format = format_named(o.to);
    if (!format)
        complain(shown_name(o.to) + ": no format of this name (text, stl, obj, ply, off)");
    return format.has_value();
}

bool output_possible(const std::string& file, const output_options& o)
{
    std::optional<mesh_format> format;
    if (!to_word(o, format))
        return false;
    if (o.ascii && o.binary) {
        complain("--ascii and --binary ask for two things");
        return false;
    }
    // With --to the extension no longer matters: "-o a.xyz --to ply" passes.
    if (format || is_standard(file))
        return true;
    named_format n = format_of_name(file);
    // A name with no extension passes, since output_for then takes the input's format; only an
    // extension that names no format is refused.
    if (!n.extension.empty() && !n.format) {
        complain(output_name(file) + ": no format this tool writes has the extension " +
                 shown_name("." + n.extension) + " (" + written_extensions() +
                 ", each also with .gz; or --to)");
        return false;
    }
    return true;
}

bool output_for(const std::string& file, const output_options& o, const mesh_input& input,
                output_choice& choice)
{
    // Checked again so that output_for holds by itself; the result of to_word below can be ignored
    // because its word has passed here.
    if (!output_possible(file, o))
        return false;
    std::optional<mesh_format> format;
    to_word(o, format);
    named_format n = is_standard(file) ? named_format{} : format_of_name(file);
    choice.gzip = n.gzip;
    // From an STL input, "-o part" gives STL, "-o part.obj" gives OBJ, and "-o part.obj --to ply"
    // gives PLY.
    choice.kind.format = format.value_or(n.format.value_or(input.kind.format));
    const mesh_format f = choice.kind.format;
    const bool has_binary = f == mesh_format::stl || f == mesh_format::ply;
    if (o.binary && !has_binary) {
        complain(std::string("--binary: ") +
                 (f == mesh_format::text ? "the tool's text" : format_label(f)) +
                 " has no binary form (binary STL and PLY have)");
        return false;
    }
    // What --binary means here: a binary PLY written as PLY keeps its byte order; a text PLY, or
    // another format, becomes little-endian.
    encoding binary = f == mesh_format::ply && input.kind.format == mesh_format::ply &&
                              input.kind.numbers != encoding::text
                          ? input.kind.numbers
                          : encoding::little_endian;
    // The order matters: formats without a binary form end as text first. With no flag, a text STL
    // stays text as .stl but becomes little-endian binary as .ply.
    if (o.ascii || !has_binary)
        choice.kind.numbers = encoding::text;
    else if (o.binary)
        choice.kind.numbers = binary;
    else if (f == input.kind.format)
        choice.kind.numbers = input.kind.numbers;
    else
        choice.kind.numbers = encoding::little_endian;
    // Compressed text is binary too, so gzip counts as well. A pipe or a redirected file is no
    // terminal and passes.
    if (is_standard(file) && (choice.kind.numbers != encoding::text || choice.gzip) &&
        ::isatty(1)) {
        complain(std::string("standard output: a terminal, where binary ") + format_label(f) +
                 " is not written (write it with -o FILE, or into a pipe)");
        return false;
    }
    return true;
}

bool write_result(const std::string& file, bool gzip, const producer& plain)
{
    // Wraps plain so that its bytes pass through the compressor. The stream is finished only when
    // plain succeeded, and a failed finish counts as a failed write.
    producer zipped = [&](const sink& out) {
        gzip_writer z(out);
        fault f = plain(z.input());
        return f == fault::none && z.finish() ? fault::none : fault::write;
    };
    const producer& make = gzip ? zipped : plain;
    fd_writer& out = mesh_stdout();
    fault f;
    // The flush belongs to the result: without it, a full disk could show only after this had
    // reported success.
    if (is_standard(file))
        f = make(writer_sink(out)) == fault::none && flush(out) ? fault::none : fault::write;
    else if (!flush(out)) { // what stands on standard output goes first, as in polywind
        complain("standard output: writing failed");
        return false;
    } else
        f = replace_file(file, make, out);
    // A bad output is looked at once more only to word the message: a directory gets the system's
    // own text for it, other causes the general one.
    struct stat st;
    if (f == fault::bad_output && ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        complain(output_name(file) + ": cannot be written (" + std::strerror(EISDIR) + ")");
    else if (f == fault::bad_output)
        complain(output_name(file) + ": cannot be written (no such directory or no right to)");
    else if (f != fault::none)
        complain(output_name(file) + ": writing failed");
    return f == fault::none;
}

bool write_triangles_file(const std::string& file, const output_choice& choice,
                          const mesh_input& input, std::span<const polygon> list)
{
    // Counted only when another format becomes the tool's text, and only a remark: the write goes
    // on. A triangle has 3 points of 3 coordinates, so 12 triangles are reported out of 108.
    if (choice.kind.format == mesh_format::text && input.kind.format != mesh_format::text)
        if (std::uint64_t n = six_decimal_changes(list))
            remark(input.name + ": " + grouped(n) + " of " + grouped(9 * list.size()) +
                   " coordinates change in the six decimals of the tool's text");
    return write_result(file, choice.gzip, [&](const sink& out) {
        return write_triangles(list, choice.kind, out) ? fault::none : fault::write;
    });
}

} // namespace polywind
