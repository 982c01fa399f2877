// The polygon text format: the whole list read in blocks on the threads, and written back.
#include "core/text_format.h"
#include "base/memory.h"
#include "base/parallel.h"
#include "base/polygon_list.h"
#include "core/number_read.h"
#include "core/number_runs.h"
#include "core/number_write.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace polywind {

static unsigned threads_of(const text_options& how)
{
    return how.threads ? how.threads : processors();
}

// The values go straight into the list, nine to a polygon, as they are read; the last polygon
// is zero where its values have not come yet.
struct value_store {
    polygon_list& list;
    std::size_t count = 0;

    // Room for n more values, behind the ones there; they are put in later, at their place.
    // Never called while values are being put.
    void grow(std::size_t n)
    {
        count += n;
        list.resize((count + 8) / 9);
    }
    void put(std::size_t at, const float* v, std::size_t n)
    {
        if (n > 0)
            std::memcpy(reinterpret_cast<float*>(list.data()) + at, v, n * sizeof(float));
    }
    void append(const float* v, std::size_t n)
    {
        std::size_t at = count;
        grow(n);
        put(at, v, n);
    }
};

// A block of the input text, left uninitialized.
struct text_buffer {
    block<char> bytes;
    std::size_t room = 0;

    char* data() const { return bytes.get(); }
    std::size_t size() const { return room; }
    // At least n bytes, the first keep of them as they were.
    void grow(std::size_t n, std::size_t keep)
    {
        if (n <= room)
            return;
        block<char> p = uninitialized<char>(n);
        if (keep > 0)
            std::memcpy(p.get(), bytes.get(), keep);
        bytes = std::move(p);
        room = n;
    }
};

// The most values len bytes can hold: a one-digit value needs a byte between it and the next
// one-digit value, every other value takes two bytes.
static std::size_t most_values(std::size_t len)
{
    return (2 * len + 1) / 3 + 1;
}

// Where a block may be cut: white space, but not a carriage return, which the reader passes
// over even inside a number ("1\r2" reads as 12), so that a cut there could split one.
static bool splits(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\f');
}

// The common numbers are read in runs of 64 bytes where they fit (by runs, read_runs or one
// instruction set's), a single one inline; the general reader takes everything else.
template <class R>
static bool read_piece_by(const R& runs, const char* text, std::size_t n, float* out,
                          std::size_t& count)
{
    const char *p = text, *end = text + n, *stop;
    std::size_t k = 0; // stays local: count shares a cache line with other pieces'
    for (;;) {
        if (p > text) // runs of common numbers (a run reads the byte in front of it too)
            k += runs(p, end, out + k);
        while (p < end && (*p == ' ' || unsigned(*p - '\t') <= '\r' - '\t'))
            p++;
        if (p < end && read_common(p, end, out[k], stop)) {
            k++;
            p = stop + (stop < end && *stop == ',');
            continue;
        }
        value_read r = read_value(p, std::size_t(end - p));
        p += r.used;
        if (r.status != 1) {
            count = k;
            return r.status == 0 || p < end;
        }
        out[k++] = r.value;
    }
}

bool read_piece(const char* text, std::size_t n, float* out, std::size_t& count)
{
    return read_piece_by(
        [](const char*& p, const char* end, float* to) { return read_runs(p, end, to); }, text, n,
        out, count);
}

bool read_piece_with(run_isa isa, const char* text, std::size_t n, float* out, std::size_t& count)
{
    return read_piece_by([isa](const char*& p, const char* end,
                               float* to) { return read_runs_with(isa, p, end, to); },
                         text, n, out, count);
}

// The values of one block, piece by piece, until they are stored.
struct block_values {
    // Room for every value the block could hold, most of it never reached; left uninitialized,
    // so that only the pages the values reach are ever touched.
    block<float> values;
    std::size_t room_held = 0;
    std::vector<std::size_t> room, count, at;
    std::size_t pieces = 0;
    bool ended = false;

    // Takes the room in store for every piece; then each can be copied on its own.
    void place(value_store& store)
    {
        at.assign(pieces, 0);
        for (std::size_t j = 0; j < pieces; j++) {
            at[j] = store.count;
            store.grow(count[j]);
        }
    }
    void copy(std::size_t j, value_store& store) const
    {
        store.put(at[j], values.get() + room[j], count[j]);
    }
    void store_in(value_store& store)
    {
        place(store);
        for (std::size_t j = 0; j < pieces; j++)
            copy(j, store);
        pieces = 0;
    }
};

// Reads text[0..n), which ends at white space or at the end of the input, into out, while
// the values of the block before go into store and io runs. A long block is split at white
// space (no number spans it) into pieces, several per worker, that the workers take in turn.
template <class F>
static void read_block(const char* text, std::size_t n, block_values& out, block_values& before,
                       value_store& store, std::size_t io_tasks, const F& io, unsigned threads,
                       std::size_t split_bytes)
{
    unsigned lanes = threads > 1 ? threads - 1 : 1;
    std::size_t pieces = n / std::max<std::size_t>(1, split_bytes);
    pieces = threads > 1 ? std::max<std::size_t>(1, std::min<std::size_t>(pieces, 4 * lanes)) : 1;
    std::vector<std::size_t> start(pieces + 1);
    start[pieces] = n;
    for (std::size_t j = 1; j < pieces; j++) {
        std::size_t at = std::max(start[j - 1], n / pieces * j);
        while (at < n && !splits(text[at]))
            at++;
        start[j] = at;
    }
    out.pieces = pieces;
    out.room.assign(pieces + 1, 0);
    out.count.assign(pieces, 0);
    for (std::size_t j = 0; j < pieces; j++)
        out.room[j + 1] = out.room[j] + most_values(start[j + 1] - start[j]);
    if (out.room_held < out.room[pieces]) { // what it held is stored: nothing to keep
        out.values.reset();
        out.room_held = 0;
        // Small pages here: each piece reaches only the start of its room.
        out.values.reset(static_cast<float*>(std::malloc(out.room[pieces] * sizeof(float))));
        if (!out.values)
            throw std::bad_alloc();
        out.room_held = out.room[pieces];
    }
    std::vector<char> ended(pieces);
    auto piece = [&](std::size_t j) {
        ended[j] = read_piece(text + start[j], start[j + 1] - start[j],
                              out.values.get() + out.room[j], out.count[j]);
    };
    if (pieces == 1) {
        piece(0);
        before.store_in(store);
        for (std::size_t j = 0; j < io_tasks; j++)
            io(j);
    } else { // the reading on comes first, then the pieces, then the copies of the block before
        before.place(store);
        std::size_t copies = before.pieces;
        run_tasks(io_tasks + pieces + copies,
                  unsigned(std::min<std::size_t>(threads, io_tasks + pieces)), [&](std::size_t j) {
                      if (j < io_tasks)
                          io(j);
                      else if (j < io_tasks + pieces)
                          piece(j - io_tasks);
                      else
                          before.copy(j - io_tasks - pieces, store);
                  });
        before.pieces = 0;
    }
    out.ended = false;
    for (std::size_t j = 0; j < pieces && !out.ended; j++)
        if (ended[j]) {
            out.ended = true;
            out.pieces = j + 1;
        }
}

// Reads text[0..n), which holds no white space to split at, one value at a time, as long as
// each read ends inside it (a read that reaches its end might go on into the next block).
// Returns the bytes taken; sets ended when the list ended.
static std::size_t read_undivided(const char* text, std::size_t n, value_store& store, bool& ended)
{
    std::size_t at = 0;
    while (at < n) {
        value_read r = read_value(text + at, n - at);
        if (r.used >= n - at) // it looked at the last byte: more text could change it
            break;
        at += r.used;
        if (r.status != 1) {
            ended = true;
            break;
        }
        store.append(&r.value, 1);
    }
    return at;
}

// Fills buffers from the input: in turn from a source, or from a file at offsets in parts that
// threads read at once. Either way the input ends where a read from the end of what was taken
// gives nothing, so a file that grows or shrinks while it is read is taken as a source takes it.
struct text_reader {
    const source* in = nullptr;
    const positional_source* at = nullptr;
    std::uint64_t taken = 0; // bytes taken from the file so far
    bool at_end = false, failed = false;
    // One fill planned as tasks: the buffer, where each part starts in it, its length and what
    // it got (-1: a read error before any byte of it).
    text_buffer* target = nullptr;
    std::size_t* target_have = nullptr;
    std::vector<std::size_t> from, length;
    std::vector<long> got;

    static constexpr std::size_t least_part = std::size_t(512) << 10;

    // Fills b from h on to its end or the input's, in turn.
    void fill(text_buffer& b, std::size_t& h)
    {
        while (h < b.size() && !at_end && !failed) {
            long got =
                in ? (*in)(b.data() + h, b.size() - h) : (*at)(b.data() + h, b.size() - h, taken);
            failed = got < 0;
            at_end = got == 0;
            h += got > 0 ? std::size_t(got) : 0;
            taken += got > 0 ? std::uint64_t(got) : 0;
        }
    }
    // Plans the filling of b from h on as tasks, at most parts of them: part(j) for each, then
    // done(). A source is read in turn by one task, a file in parts of half a megabyte or more.
    std::size_t plan(text_buffer& b, std::size_t& h, unsigned parts)
    {
        target = &b;
        target_have = &h;
        from.clear();
        length.clear();
        const std::size_t want = b.size() - h;
        if (at_end || failed || want == 0)
            return 0;
        if (in)
            return 1;
        const std::size_t k = std::clamp<std::size_t>(want / least_part, 1, parts);
        for (std::size_t j = 0; j < k; j++) {
            from.push_back(h + want / k * j);
            length.push_back(j + 1 < k ? want / k : want - want / k * j);
        }
        got.assign(k, 0);
        return k;
    }
    void part(std::size_t j)
    {
        if (in)
            return fill(*target, *target_have);
        const std::uint64_t offset = taken + (from[j] - from[0]);
        std::size_t n = 0;
        while (n < length[j]) {
            long k = (*at)(target->data() + from[j] + n, length[j] - n, offset + n);
            if (k <= 0) { // the end, or an error that the reading on in turn meets again
                if (k < 0 && n == 0)
                    got[j] = -1;
                break;
            }
            n += std::size_t(k);
        }
        if (got[j] == 0)
            got[j] = long(n);
    }
    // Takes the parts up to the first one that came short, then reads on in turn from there.
    void done()
    {
        for (std::size_t j = 0; j < from.size(); j++) {
            if (got[j] < 0) {
                failed = true;
                return;
            }
            *target_have += std::size_t(got[j]);
            taken += std::uint64_t(got[j]);
            if (std::size_t(got[j]) < length[j])
                break;
        }
        if (!from.empty())
            fill(*target, *target_have);
    }
};

static const std::size_t first_block = std::size_t(64) << 10;

static fault read_text(text_reader& reader, polygon_list& list, const text_options& how)
{
    list.clear();
    const unsigned threads = threads_of(how);
    value_store store{list};
    bool& at_end = reader.at_end;
    bool& failed = reader.failed;
    {
        // The first block is small, so that a short input costs little; each block after it
        // doubles, up to the full size.
        text_buffer buf, next;
        buf.grow(std::max<std::size_t>(16, std::min(how.block_bytes, first_block)), 0);
        std::size_t have = 0;
        reader.fill(buf, have);
        // While the workers read one block and store the values of the one before, one task
        // reads in the next.
        block_values now, before;
        bool ended = false;
        while (!failed && !ended) {
            // Up to the last white space, which starts the next block; all of it at the end.
            std::size_t cut = have;
            if (!at_end)
                for (cut = have - 1; cut > 0 && !splits(buf.data()[cut]);)
                    cut--;
            if (cut > 0 || at_end) {
                bool last = at_end;
                std::size_t next_have = have - cut;
                next.grow(std::max(buf.size(), std::min(buf.size() * 2, how.block_bytes)), 0);
                std::memcpy(next.data(), buf.data() + cut, next_have);
                const std::size_t io_tasks = reader.plan(next, next_have, threads);
                read_block(
                    buf.data(), cut, now, before, store, io_tasks,
                    [&](std::size_t j) { reader.part(j); }, threads, how.split_bytes);
                reader.done();
                std::swap(now, before);
                std::swap(buf, next);
                have = next_have;
                ended = before.ended || last;
            } else {
                before.store_in(store);
                cut = read_undivided(buf.data(), have, store, ended);
                if (cut == 0 && !ended) // one token fills the buffer: make room for more
                    buf.grow(buf.size() * 2, have);
                std::memmove(buf.data(), buf.data() + cut, have - cut);
                have -= cut;
                reader.fill(buf, have);
            }
        }
        before.store_in(store);
        // Once the list has ended nothing more is read: what follows is ignored, and an input
        // that never ends (a pipe, a terminal) need not end.
    }
    if (failed || store.count < 9) {
        list.clear();
        return failed ? fault::no_input : fault::format;
    }
    list.resize(store.count / 9); // a last polygon cut short is dropped
    return fault::none;
}

fault input_file(const source& in, polygon_list& list, const text_options& how)
{
    text_reader reader;
    reader.in = &in;
    return read_text(reader, list, how);
}

fault input_file(const positional_source& in, polygon_list& list, const text_options& how)
{
    text_reader reader;
    reader.at = &in;
    return read_text(reader, list, how);
}

// The most bytes a polygon's three lines take.
static const std::size_t most_polygon_bytes = 9 * most_number_bytes + 15;

// The text of list[a .. b) at buf, which has room for b - a polygons at their longest; gives
// its length.
static std::size_t format_polygons(std::span<const polygon> list, std::size_t a, std::size_t b,
                                   char* buf)
{
    const float* values = reinterpret_cast<const float*>(list.data() + a);
    return std::size_t(put_lines(buf, values, 3 * (b - a)) - buf);
}

// The buffers the parallel writer formats into hold this much at most, together: each holds a
// chunk at its longest, four times the common text, so that nothing is allocated once text
// goes out; only the pages the text reaches are touched. More lanes than this allows would not
// write any faster.
static const std::size_t most_buffer_bytes = std::size_t(128) << 20;

fault output_file(std::span<const polygon> list, const sink& out, const text_options& how)
{
    const std::size_t count = list.size(), threads = threads_of(how);
    const std::size_t per_chunk = std::max<std::size_t>(1, std::min(count, how.chunk_polygons));
    const std::size_t chunks = (count + per_chunk - 1) / per_chunk;
    const std::size_t chunk_bytes = per_chunk * most_polygon_bytes;
    // Every byte the writing needs is taken before the first one goes out: when memory runs
    // out, no text at all has been written. A round has a chunk for every thread, the one that
    // writes included: on few threads it formats once its writing is done, on many the others
    // take its chunk while it writes.
    const std::size_t lanes =
        threads < 2 ? 0 : std::min({chunks, threads, most_buffer_bytes / 2 / chunk_bytes});
    if (chunks < 2 || lanes == 0) { // on this thread alone
        block<char> one = uninitialized<char>(chunk_bytes);
        for (std::size_t c = 0; c < chunks; c++) {
            std::size_t len = format_polygons(list, c * per_chunk,
                                              std::min(count, (c + 1) * per_chunk), one.get());
            if (!out(one.get(), len))
                return fault::write;
        }
        return fault::none;
    }
    // Rounds of chunks formatted on the other threads, while this thread hands the round
    // before to out, in order; the second set of buffers only when there is a second round.
    std::vector<block<char>> bufs[2];
    for (int set = 0; set < 2; set++)
        for (std::size_t j = 0; j < std::min(lanes, chunks - set * lanes); j++)
            bufs[set].push_back(uninitialized<char>(chunk_bytes));
    std::vector<std::size_t> lens[2] = {std::vector<std::size_t>(lanes),
                                        std::vector<std::size_t>(lanes)};
    std::size_t before = 0; // chunks formatted in the round before
    bool written = true;
    auto write_before = [&](int set) {
        for (std::size_t j = 0; j < before && written; j++)
            written = out(bufs[set][j].get(), lens[set][j]);
    };
    for (std::size_t first = 0, round = 0; first < chunks; first += lanes, round++) {
        int set = int(round % 2);
        std::size_t k = std::min(lanes, chunks - first);
        run_tasks(k + 1, unsigned(std::min(k + 1, threads)), [&](std::size_t j) {
            if (j == 0) {
                write_before(1 - set);
                return;
            }
            std::size_t a = (first + j - 1) * per_chunk;
            lens[set][j - 1] =
                format_polygons(list, a, std::min(count, a + per_chunk), bufs[set][j - 1].get());
        });
        if (!written)
            return fault::write;
        before = k;
        if (first + lanes >= chunks)
            write_before(set);
    }
    return written ? fault::none : fault::write;
}

} // namespace polywind
