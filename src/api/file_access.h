// Files as the library's calls open them: for reading, with the tool's messages, and for
// writing whole or not at all, without touching the process's signals or its umask.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace polywind {

// A file open for reading; closed when it goes.
struct input_file_handle {
    int fd = -1;
    std::optional<std::uint64_t> size; // for a regular file
    input_file_handle() = default;
    input_file_handle(const input_file_handle&) = delete;
    input_file_handle& operator=(const input_file_handle&) = delete;
    ~input_file_handle();
};

// Opens path for reading. Throws mesh_error (io): "path: cannot be opened (reason)", or
// "path: cannot be read (Is a directory)".
void open_for_reading(const std::string& path, input_file_handle& file);

// The mesh_error (io) for what failed: "text (the reason errno gives)".
[[noreturn]] void io_failure(const std::string& text, int system_error);
// "path: cannot be read (reason)", the mesh_error (io) of a read that failed.
[[noreturn]] void unreadable(const std::string& path, int system_error);

// Puts what make writes under path, whole or not at all. A regular file or a new one: a
// temporary file beside it (".polywind-" and six characters) takes the result, is flushed to
// disk and renamed over it; an existing file keeps its permission bits (and, where allowed,
// its owner and group), a new one gets 0666 less the umask, a symbolic link stays a link and
// the file it names is replaced. A file that is no regular file (a FIFO, /dev/null) is
// written directly. make returns false when its sink failed. Throws mesh_error (io) when the
// file cannot be written, leaving it as it was; an exception from make passes through, the
// temporary file removed.
void write_whole_file(const std::string& path, const std::function<bool(const sink&)>& make);

} // namespace polywind
