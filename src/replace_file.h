// Putting a result under a file name so that a failure, a full disk or an interrupt never
// leaves the user's file half written.
#pragma once

#include "fd_io.h"
#include "polywind.h"

#include <functional>
#include <string>

// Writes the whole result to the sink it is handed; fault::write when the sink fails.
using producer = std::function<fault(const sink&)>;

// Puts what make writes under name. A regular file, or a new one, is replaced by a temporary
// file beside it that is complete and flushed to disk before it is renamed over; owner, group
// and mode are kept, symbolic links stay links. A file that is no regular file is written
// directly; the file standard output already writes to gets the text through standard_output,
// behind what it holds; a writable file whose directory takes no new file is rewritten in
// place. fault::bad_output when the name cannot take the result (the file is untouched),
// fault::write when writing failed (the file is as it was, but for a rewrite in place).
// SIGINT, SIGTERM and SIGHUP meanwhile remove the temporary file and end the run by the signal.
fault replace_file(const std::string& name, const producer& make, fd_writer& standard_output);

// Removes the temporary file of a replacement that ended by an exception, if one is left.
void remove_temporary_file();
