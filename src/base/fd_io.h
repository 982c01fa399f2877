// Bytes in and out through file descriptors and memory, as the sources and sinks the text
// format reads from and writes to.
#pragma once

#include "base/types.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace polywind {

// A source over bytes in memory; the caller keeps them alive while it is used.
source memory_source(const char* data, std::size_t n);
// A sink that appends to text; it never fails.
sink string_sink(std::string& text);

// All n bytes to fd, through short writes and interrupted calls; false on the first error.
bool write_all(int fd, const char* data, std::size_t n);
// Reads fd to its end, retrying interrupted calls; -1 on an error.
source fd_source(int fd);
// Reads the regular file fd at offsets counted from byte start of the file, retrying
// interrupted calls; -1 on an error. Its own offset is left where it was.
positional_source file_source(int fd, std::uint64_t start = 0);

// An input opened for reading, and what fstat says of it.
struct input_descriptor {
    int fd = -1;
    bool regular = false;    // a regular file: it can be read at offsets and its size is known
    std::uint64_t start = 0; // the offset reading begins at: 0, or where standard input stands
    std::uint64_t size = 0;  // a regular file's bytes from start to its end
    int error = 0;           // the errno of a failed open
    bool standard = false;   // fd is standard input, which close_input leaves open
};
enum class input_opened {
    ok,
    cannot_open, // open failed: error says why
    directory,   // a directory, which is no input (the descriptor is closed again)
    closed,      // standard input was closed when the run began
};
// Opens the file name for reading, or takes standard input (fd 0) when name is null; a regular
// standard input is read from where it stands, as a pipe of the same bytes would be. The
// caller closes what it opened with close_input.
input_opened open_input(const char* name, input_descriptor& in);
// Closes in's descriptor unless it is standard input.
void close_input(input_descriptor& in);
// Whether the file name and the open descriptor fd are one file (one device, one inode).
bool same_file(int fd, const char* name);
// Whether the open descriptors a and b are one file.
bool same_file(int a, int b);

// A buffer in front of one descriptor. Once a write has failed every later one fails too, so
// a lost block is never followed by text that would hide the gap.
struct fd_writer {
    int fd = -1;
    bool failed = false;
    std::size_t used = 0;
    // For a file that is flushed to disk at the end: the disk starts on what is written every
    // few megabytes, so that the flush waits for the last of it rather than for all of it.
    bool early_writeback = false;
    off_t written = 0, handed_to_disk = 0;
    char buf[1 << 16];
};
// Buffers data for w's descriptor; false once any write to it has failed.
bool put(fd_writer& w, const char* data, std::size_t n);
// Writes out what w holds; false once any write to it has failed.
bool flush(fd_writer& w);
// A sink into w; w must outlive it.
sink writer_sink(fd_writer& w);

// A standard descriptor that is closed would be handed out again by the next open, and an
// input file or a result would then pass for standard input or output. Each closed one is
// held by a descriptor that can neither be read nor written, so using it fails as using a
// closed one does; a name for it (/dev/stdin, /dev/fd/2) stands for the root directory, which
// no input or result can be.
void hold_standard_descriptors();
// True when standard descriptor fd (0, 1 or 2) was closed and is only held.
bool standard_descriptor_held(int fd);

} // namespace polywind
