// Putting a result under a file name so that a failure, a full disk or an interrupt never
// leaves the user's file half written.
#pragma once

#include "base/fd_io.h"
#include "base/types.h"

#include <functional>
#include <string>

namespace polywind {

// Writes the whole result to the sink it is handed; fault::write when the sink fails.
using producer = std::function<fault(const sink&)>;

// Puts what make writes under name. A regular file, or a new one, is replaced by a temporary
// file beside it that is complete and flushed to disk before it is renamed over; owner, group
// and mode are kept, symbolic links stay links (a missing target is created through the link,
// and removed again on failure). A file that is no regular file is written directly; a name of
// standard output or error (/dev/stderr, /dev/fd/1, or the file it writes to) gets the text
// through that descriptor, behind what it holds, standard output through standard_output; a
// closed one's name is refused. A writable file whose directory takes no new file or keeps
// its entries (append-only, immutable) is rewritten in place; a new file in an append-only
// directory is written directly. fault::bad_output when the name cannot take the result (the
// file is untouched), fault::write when writing failed (the file is as it was, but for a
// rewrite in place or a direct write). Every signal whose default action ends the process
// meanwhile removes the temporary file and ends the run by the signal.
fault replace_file(const std::string& name, const producer& make, fd_writer& standard_output);

// Removes the temporary file of a replacement that ended by an exception, if one is left.
void remove_temporary_file();

} // namespace polywind
