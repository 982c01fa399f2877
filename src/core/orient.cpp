// Orientation matching: the depth-first walk over shared edges from polygon 1.
//
// The walk's order is the tool's contract and stays sequential. What it needs is computed
// before it, in parallel (see walk.h): an id for every vertex slot, the neighbours of each
// polygon with the outcome of the winding test for the four flip states of the pair. The walk
// then runs on those tables and one byte per polygon, and the flips reach the list after it.
#include "core/orient.h"
#include "base/parallel.h"
#include "core/transform.h"
#include "core/walk.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace polywind {

int matched(polygon a, polygon b)
{
    const vector ps[3] = {a.u, a.v, a.w}, qs[3] = {b.u, b.v, b.w};
    int count = 0;
    for (const vector& x : ps)
        for (const vector& y : qs)
            count += vm(x, y);
    return count;
}

namespace {

// The walk's report, a line "N got flipped." for each flip in the walk's order. The walk, which
// runs alone, only notes each flipped place; a batch of them is turned into lines on the threads
// and handed to the sink in order.
struct flip_report {
    static constexpr std::size_t batch = std::size_t(1) << 16; // places a batch
    static constexpr std::size_t chunk = 4096;                 // places a task turns into lines
    static constexpr char tail[] = " got flipped.\n";
    static constexpr std::size_t line_room = 10 + sizeof tail;
    const sink& report;
    const u32* order;
    unsigned threads;
    std::vector<u32> places;
    std::unique_ptr<char[]> text;
    std::size_t lengths[batch / chunk] = {};
    bool failed = false;

    flip_report(const sink& to, const u32* order_of, unsigned threads_to_use)
        : report(to), order(order_of), threads(threads_to_use)
    {
        places.reserve(batch);
    }
    // False once the report could not be written: the walk may stop there.
    bool add(u32 place)
    {
        places.push_back(place);
        if (places.size() == batch)
            flush();
        return !failed;
    }
    void flush()
    {
        if (failed || places.empty()) {
            places.clear();
            return;
        }
        if (!text)
            text.reset(new char[batch * line_room]);
        const std::size_t chunks = (places.size() + chunk - 1) / chunk;
        run_tasks(chunks, threads, [&](std::size_t c) {
            char* const first = &text[c * chunk * line_room];
            char* p = first;
            for (std::size_t i = c * chunk; i < std::min(places.size(), (c + 1) * chunk); i++) {
                p = std::to_chars(p, p + 10, order[places[i]] + 1).ptr;
                std::memcpy(p, tail, sizeof tail - 1);
                p += sizeof tail - 1;
            }
            lengths[c] = std::size_t(p - first);
        });
        for (std::size_t c = 0; c < chunks && !failed; c++)
            failed = !report(&text[c * chunk * line_room], lengths[c]);
        places.clear();
    }
};

// A slot whose point the vertex index cannot give back: a coordinate is -0 or NaN.
struct odd_slot {
    u32 polygon, k;
    vector point;
};

bool odd(float c)
{
    std::uint32_t b;
    std::memcpy(&b, &c, 4);
    return b == 0x80000000 || c != c;
}

std::vector<odd_slot> odd_slots(std::span<const polygon> list, unsigned threads)
{
    const std::size_t grain = 65536;
    std::vector<std::vector<odd_slot>> found((list.size() + grain - 1) / grain);
    run_ranges(list.size(), grain, threads, [&](std::size_t lo, std::size_t hi) {
        std::vector<odd_slot>& f = found[lo / grain];
        for (std::size_t a = lo; a < hi; a++) {
            const vector ps[3] = {list[a].u, list[a].v, list[a].w};
            for (u32 k = 0; k < 3; k++)
                if (odd(ps[k].x) || odd(ps[k].y) || odd(ps[k].z))
                    f.push_back({static_cast<u32>(a), k, ps[k]});
        }
    });
    std::vector<odd_slot> all;
    for (const auto& f : found)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

// normalize; owner, when given, holds list, which may then be given up while the tables are
// built.
fault normalize_list(std::span<polygon> list, polygon_list* owner, const sink& report,
                     unsigned threads)
{
    if (list.empty())
        return fault::none;
    threads = threads_for(list.size(), threads);
    // A long list is written again from the points after the walk; where too many slots hold
    // what a point cannot give, it is kept instead.
    std::vector<odd_slot> odd;
    bool given_up = false;
    if (owner && list.size() >= lean_from) {
        odd = odd_slots(list, threads);
        given_up = odd.size() <= list.size() / 16;
        if (!given_up)
            odd = {};
    }
    walk_table t;
    if (given_up)
        build_walk_table(t, *owner, threads, table_use::walk_lean);
    else
        build_walk_table(t, list, threads, table_use::walk);
    flip_report out(report, t.order.get(), threads);
    walk_end end = walk(t, t.first, [&](u32 b) { return out.add(b); });
    out.flush();
    if (given_up) {
        t.link.reset();
        const vector* point = t.ix.point.get();
        const u32* ids = t.ix.ids.get();
        run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t b = lo; b < hi; b++) {
                const u32* id = &ids[3 * b];
                list[t.order[b]] = {point[id[0]], point[id[1]], point[id[2]]};
            }
        });
        for (const odd_slot& o : odd)
            (o.k == 0   ? list[o.polygon].u
             : o.k == 1 ? list[o.polygon].v
                        : list[o.polygon].w) = o.point;
    }
    // The flips reach the list in its own order: the walk's places lie all over the list, so a
    // byte a polygon marks them first, and the list is then gone through front to back.
    std::vector<std::uint8_t> turned(t.count);
    run_ranges(t.count, 65536, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t b = lo; b < hi; b++)
            if (t.state[b] & flipped)
                turned[t.order[b]] = 1;
    });
    run_ranges(t.count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t a = lo; a < hi; a++)
            if (turned[a])
                list[a] = flip_poly(list[a]);
    });
    if (out.failed)
        return fault::write;
    return end.conflict ? fault::conflict : fault::none;
}

} // namespace

fault normalize(std::span<polygon> list, const sink& report, unsigned threads)
{
    return normalize_list(list, nullptr, report, threads);
}

fault normalize(polygon_list& list, const sink& report, unsigned threads)
{
    return normalize_list(list, &list, report, threads);
}

} // namespace polywind
