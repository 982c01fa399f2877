// The bytes of one mesh input as the readers take them: from an open descriptor, inflated when
// its first bytes are gzip, and, when asked, kept for a second reading (an edit copies every
// byte of the input but the faces it turns).
#pragma once

#include "base/fd_io.h"
#include "formats/gzip.h"
#include "formats/mesh_file.h"

#include <memory>
#include <string>
#include <vector>

namespace polywind {

struct mesh_bytes {
    mesh_source first;               // the first reading
    bool gzip = false;               // inflated from a gzip stream
    std::shared_ptr<gzip_state> zip; // what was wrong with that stream, when it was broken
    int fd = -1;                     // the descriptor, the caller's, open while read
    std::uint64_t start = 0;         // where its reading began
    bool regular = false;            // a regular file, read again from disk
    std::shared_ptr<std::vector<std::string>> held; // a stream's bytes, kept as they came
};

// Opens the bytes of d (which stays open, the caller's) for a first reading; with again, for a
// second as well: a regular file is read again where it stands, any other stream (a pipe, a
// gzip stream) is held in memory as it comes. False when the first bytes cannot be read.
bool open_bytes(const input_descriptor& d, bool again, mesh_bytes& bytes);
// After the first reading, the rest of a held stream that the readers left (behind a PLY's
// last element, say), taken into the held bytes; false when reading it fails.
bool hold_the_rest(mesh_bytes& bytes);
// A regular file's bytes read whole into memory, so that reading them again does not depend
// on the file (which a result may be about to overwrite); false when reading fails. Bytes
// already held stay as they are.
bool hold_all(mesh_bytes& bytes);
// The bytes from the first once more, as the first reading had them (inflated when gzip).
// Only for bytes opened with again, after hold_the_rest.
source read_again(const mesh_bytes& bytes);

// The message for a failed reading of bytes: a broken gzip stream's, else why's ("cannot be
// read" for a read error), with the --from that reads it where the bytes plainly are another
// format than the one asked for.
std::string failure_message(const mesh_bytes& bytes, const read_failure& why);

// The mesh of the file at path (null: standard input) read whole: gzip inflated, in format,
// else in what its first bytes plainly are. False with why set ("cannot be opened (...)" and
// the like for a file that cannot be read at all). Throws std::bad_alloc.
bool read_mesh_file(const char* path, std::optional<mesh_format> format, mesh_data& out,
                    mesh_kind& kind, read_failure& why);

} // namespace polywind
