// A mesh input's bytes: the first two looked at for gzip and handed on, a regular file read
// again at offsets, any other stream held in blocks as it comes.
#include "formats/mesh_bytes.h"

#include <cerrno>
#include <cstring>

namespace polywind {

// Reads a regular file from byte 0 of at on, leaving the descriptor's own offset alone.
static source sequential(const positional_source& at)
{
    // The reading position lives in the closure, not in the descriptor, so another reader of the
    // same file does not disturb it. It moves on only by what at really gave, so a short read is
    // followed by one that starts where it stopped.
    std::uint64_t next = 0;
    return [at, next](char* buf, std::size_t cap) mutable -> long {
        long got = at(buf, cap, next);
        if (got > 0)
            next += std::uint64_t(got);
        return got;
    };
}

// Blocks of bytes in memory, read out in order.
static source held_source(std::shared_ptr<std::vector<std::string>> blocks)
{
    std::size_t b = 0, at = 0;
    return [blocks, b, at](char* buf, std::size_t cap) mutable -> long {
        // Steps over blocks read to their end, and over empty ones, before copying. Without this a
        // finished block would give 0 bytes, which the caller takes for the end of the input while
        // later blocks still wait.
        while (b < blocks->size() && at == (*blocks)[b].size()) {
            b++;
            at = 0;
        }
        if (b == blocks->size())
            return 0;
        // One call never crosses from one block to the next, so it may give less than cap; the
        // caller has to ask again until it gets 0.
        std::size_t k = std::min(cap, (*blocks)[b].size() - at);
        std::memcpy(buf, (*blocks)[b].data() + at, k);
        at += k;
        return long(k);
    };
}

// What in gives, kept in blocks of 4 MiB as it comes: a block is never moved once filled.
static source tee(source in, std::shared_ptr<std::vector<std::string>> blocks)
{
    return [in, blocks](char* buf, std::size_t cap) -> long {
        long got = in(buf, cap);
        if (got > 0) {
            const std::size_t block_bytes = std::size_t(4) << 20;
            // A piece that would overflow the last block starts a new one, so append stays within
            // the reserved space and never copies old bytes to a larger buffer. With 3 MiB held
            // and 2 MiB coming, the block stays at 3 MiB and a second takes the 2 MiB. A piece
            // above 4 MiB gets a block of its own size.
            if (blocks->empty() || blocks->back().size() + std::size_t(got) > block_bytes) {
                blocks->emplace_back();
                blocks->back().reserve(std::max(block_bytes, std::size_t(got)));
            }
            blocks->back().append(buf, std::size_t(got));
        }
        return got;
    };
}

// head's bytes first, then what in gives.
static source after(std::shared_ptr<std::string> head, source in)
{
    std::size_t at = 0;
    return [head, in, at](char* buf, std::size_t cap) mutable -> long {
        // The head is given alone, even when cap has room for more, and in is first asked once the
        // head is used up.
        if (at < head->size()) {
            std::size_t k = std::min(cap, head->size() - at);
            std::memcpy(buf, head->data() + at, k);
            at += k;
            return long(k);
        }
        return in(buf, cap);
    };
}

bool open_bytes(const input_descriptor& d, bool again, mesh_bytes& bytes)
{
    bytes = {};
    bytes.fd = d.fd;
    bytes.start = d.start;
    bytes.regular = d.regular;
    bytes.zip = std::make_shared<gzip_state>();
    // The first bytes say whether the stream is gzip; they are read once and handed on.
    auto head = std::make_shared<std::string>(2, '\0');
    source raw = fd_source(d.fd);
    std::size_t got = 0;
    // A pipe may give one byte at a time, so reading goes on until both bytes are there or the
    // input ends.
    while (got < 2) {
        long k = raw(head->data() + got, 2 - got);
        if (k < 0)
            return false;
        if (k == 0)
            break;
        got += std::size_t(k);
    }
    // An input of 0 or 1 bytes shrinks head to what came, so that the filler bytes are not handed
    // on as data.
    head->resize(got);
    bytes.gzip = gzip_head(head->data(), head->size());
    mesh_source& src = bytes.first;
    if (bytes.gzip) {
        src.stream = gunzip_source(after(head, raw), bytes.zip);
    } else {
        src.stream = after(head, raw);
        // Size and reading at offsets are given only for a plain regular file: for a gzip one they
        // would describe the compressed bytes, not those the readers see.
        if (d.regular) {
            src.size = d.size;
            src.at = file_source(d.fd, d.start);
        }
    }
    // A plain regular file needs no copy, since read_again can go back to d.start. The tee sits
    // behind the inflating, so the held bytes are the inflated ones.
    if (again && (bytes.gzip || !d.regular)) {
        bytes.held = std::make_shared<std::vector<std::string>>();
        src.stream = tee(src.stream, bytes.held);
        src.at = {};
    }
    return true;
}

bool hold_the_rest(mesh_bytes& bytes)
{
    if (!bytes.held)
        return true;
    std::string rest(std::size_t(1) << 16, '\0');
    long k;
    // The bytes read into rest are thrown away here; the tee inside the stream has already kept
    // them.
    while ((k = bytes.first.stream(rest.data(), rest.size())) > 0) {
    }
    return k == 0;
}

bool hold_all(mesh_bytes& bytes)
{
    if (bytes.held)
        return true;
    auto blocks = std::make_shared<std::vector<std::string>>();
    // held is still unset here, so read_again goes to the file itself, from its start.
    source in = tee(read_again(bytes), blocks);
    std::string buf(std::size_t(1) << 20, '\0');
    long k;
    while ((k = in(buf.data(), buf.size())) > 0) {
    }
    if (k < 0)
        return false;
    // Set only once everything has been read, so that after a failure read_again still goes to the
    // file and not to half of it.
    bytes.held = blocks;
    return true;
}

source read_again(const mesh_bytes& bytes)
{
    if (bytes.held)
        return held_source(bytes.held);
    return sequential(file_source(bytes.fd, bytes.start));
}

std::string failure_message(const mesh_bytes& bytes, const read_failure& why)
{
    // Comes first because a broken gzip stream reaches the readers as a plain read error or as odd
    // content, and why would then name the symptom only.
    if (bytes.zip && !bytes.zip->broken.empty())
        return bytes.zip->broken;
    if (why.io)
        return "cannot be read";
    if (why.other)
        return failure_text(why) + "; use --from " + format_word(*why.other) + " to read it as " +
               format_label(*why.other);
    return failure_text(why);
}

bool read_mesh_file(const char* path, std::optional<mesh_format> format, mesh_data& out,
                    mesh_kind& kind, read_failure& why)
{
    input_descriptor d;
    switch (open_input(path, d)) {
    case input_opened::ok:
        break;
    case input_opened::cannot_open:
        why = {"", std::string("cannot be opened (") + std::strerror(d.error) + ")", true, {}};
        return false;
    case input_opened::directory:
        why = {"", std::string("cannot be read (") + std::strerror(EISDIR) + ")", true, {}};
        return false;
    case input_opened::closed:
        why = {"", "cannot be read (it is closed)", true, {}};
        return false;
    }
    mesh_bytes bytes;
    bool ok = open_bytes(d, false, bytes);
    if (!ok) {
        why = {"", "cannot be read", true, {}};
    } else if (!read_whole(bytes.first, {.format = format}, out, kind, why)) {
        // The message is built from the old why before the assignment replaces it; io and other
        // are carried over for the caller.
        why = {"", failure_message(bytes, why), why.io, why.other};
        ok = false;
    }
    close_input(d);
    return ok;
}

} // namespace polywind
