// gzip streams through zlib, in blocks of 256 KiB.
#include "formats/gzip.h"

#include "base/memory.h"

#include <cstring>
#include <zlib.h>

namespace polywind {

// Inflates and deflates gzip data as pull and push streams. Reading pulls compressed blocks from a
// source and hands back plain bytes on demand, running on through concatenated members; the reason
// for a broken stream is left in a state shared with the caller. Writing pushes plain bytes
// through deflate into a sink, and the stream is complete only once finish has succeeded after the
// last input. Both directions keep their first failure, so later calls fail too.
static const std::size_t gzip_block = std::size_t(256) << 10;

// The casts matter where char is signed: 0x8b would read as -117 there and never match.
bool gzip_head(const char* head, std::size_t n)
{
    return n >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
           static_cast<unsigned char>(head[1]) == 0x8b;
}

namespace {

struct inflater {
    source in;
    std::shared_ptr<gzip_state> state;
    z_stream z{};
    block<unsigned char> buf = uninitialized<unsigned char>(gzip_block);
    bool ready = false, member_ended = false, in_ended = false, failed = false;

    ~inflater()
    {
        if (ready)
            inflateEnd(&z);
    }

    // Makes the failure permanent. A read error sets failed without coming here, so broken stays
    // untouched and the caller can tell the two apart.
    long fail(const char* why)
    {
        failed = true;
        if (why)
            state->broken = why;
        return -1;
    }

    // More input into z; false at its end. -1 from the source marks a read error.
    bool refill()
    {
        if (in_ended)
            return false;
        long got = in(reinterpret_cast<char*>(buf.get()), gzip_block);
        if (got < 0) {
            in_ended = failed = true;
            return false;
        }
        if (got == 0) {
            in_ended = true;
            return false;
        }
        z.next_in = buf.get();
        z.avail_in = uInt(got);
        return true;
    }

    long read(char* out, std::size_t cap)
    {
        if (failed)
            return -1;
        // Started on the first read, so that a failure can be reported through state; ready keeps
        // the destructor from ending a stream that never began.
        if (!ready) {
            if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
                return fail("zlib could not start");
            ready = true;
        }
        z.next_out = reinterpret_cast<unsigned char*>(out);
        // uInt is usually 32 bits wide: a cap of 4 GiB would be cut to 0 without this limit.
        z.avail_out = uInt(std::min<std::size_t>(cap, 1u << 30));
        const uInt room = z.avail_out;
        // Runs until at least one byte comes out, since 0 means the end to the caller: a header or
        // an empty member yields nothing by itself.
        while (z.avail_out == room) {
            if (z.avail_in == 0 && !refill()) {
                if (failed)
                    return -1;
                // The input may end only between members; empty input has ended none and so fails
                // below.
                if (member_ended)
                    return 0;
                return fail("the gzip stream ends early");
            }
            if (member_ended) {
                // Zero bytes behind a member are padding; anything else must be a member.
                while (z.avail_in > 0 && *z.next_in == 0) {
                    z.next_in++;
                    z.avail_in--;
                }
                if (z.avail_in == 0)
                    continue;
                // Only the first magic byte is tested, as the second may lie in the next block;
                // inflate checks the rest of the header.
                if (*z.next_in != 0x1f)
                    return fail("bytes that are no gzip member follow the stream");
                inflateReset(&z);
                member_ended = false;
            }
            int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                member_ended = true;
            else if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_STREAM_ERROR)
                return fail(z.msg ? z.msg : "a broken gzip stream");
            else if (r == Z_MEM_ERROR)
                throw std::bad_alloc();
        }
        // With room for 4096 and 1096 left over, 3000 bytes were made.
        return long(room - z.avail_out);
    }
};

} // namespace

source gunzip_source(source in, std::shared_ptr<gzip_state> state)
{
    // Copies of the returned source share this one inflater, and so one position in the stream.
    auto z = std::make_shared<inflater>();
    z->in = std::move(in);
    z->state = std::move(state);
    return [z](char* buf, std::size_t cap) -> long { return z->read(buf, cap); };
}

struct gzip_writer::state {
    sink out;
    z_stream z{};
    block<unsigned char> buf = uninitialized<unsigned char>(gzip_block);
    bool ok = true;

    // Deflates what z holds with flush, handing every full buffer to out.
    bool pump(int flush)
    {
        for (;;) {
            z.next_out = buf.get();
            z.avail_out = uInt(gzip_block);
            int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR)
                return ok = false;
            std::size_t made = gzip_block - z.avail_out;
            if (made > 0 && ok)
                ok = out(reinterpret_cast<const char*>(buf.get()), made);
            if (!ok)
                return false;
            // A full buffer may mean more output is waiting, so Z_NO_FLUSH goes round until space
            // is left over; Z_FINISH must go on until the trailer is out.
            if (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0)
                return true;
        }
    }
};

gzip_writer::gzip_writer(const sink& out) : s(new state{out})
{
    if (deflateInit2(&s->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc(); // zlib fails to start only for want of memory
}

gzip_writer::~gzip_writer()
{
    // Frees zlib's memory only; nothing still pending is written here.
    deflateEnd(&s->z);
}

sink gzip_writer::input()
{
    // The sink holds this, so it must not be used after the writer is gone.
    return [this](const char* data, std::size_t n) {
        while (n > 0 && s->ok) {
            const std::size_t k = std::min<std::size_t>(n, 1u << 30);
            s->z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
            s->z.avail_in = uInt(k);
            if (!s->pump(Z_NO_FLUSH))
                return false;
            data += k;
            n -= k;
        }
        return s->ok;
    };
}

bool gzip_writer::finish()
{
    // Without any earlier input this still writes a valid, empty member.
    s->z.next_in = nullptr;
    s->z.avail_in = 0;
    return s->ok && s->pump(Z_FINISH);
}

} // namespace polywind
