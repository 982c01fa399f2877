// Vertex ids by hashing the points' keys in buckets, on the threads.
#include "core/vertex_index.h"

#include "base/parallel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace polywind {

int vm(vector a, vector b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

static u32 coordinate_key(float c)
{
    u32 b;
    std::memcpy(&b, &c, 4);
    return c == 0 ? 0 : b;
}

vertex_key key_of(vector v)
{
    if (v.x != v.x || v.y != v.y || v.z != v.z)
        return {nan_mark, 0, 0};
    return {coordinate_key(v.x), coordinate_key(v.y), coordinate_key(v.z)};
}

// The point a key stands for, with +0 for a zero; a key with nan_mark gives no point.
static vector point_of(const vertex_key& k)
{
    vector v;
    std::memcpy(&v.x, &k.x, 4);
    std::memcpy(&v.y, &k.y, 4);
    std::memcpy(&v.z, &k.z, 4);
    return v;
}

static const vector& vertex_at(const polygon& p, u32 k)
{
    return k == 0 ? p.u : k == 1 ? p.v : p.w;
}

static std::uint64_t hash_of(const vertex_key& k)
{
    std::uint64_t h = (std::uint64_t{k.x} << 32 | k.y) * 0x9e3779b97f4a7c15u;
    h ^= (h >> 29) + k.z * 0xc2b2ae3d27d4eb4fu;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ h >> 31;
}

// Within a bucket, first the id of each slot (local, from 0), then its slots placed by id,
// ascending within each id as they came in list order, with a mark where each id's slots begin (a
// byte a slot, where the ids themselves would take four while the keys are still held), so that
// ids, which is indexed by slot and so reached at random, is written once, at the end, when the
// buckets' ids are known. keys and first_of_id start at slot base of star; distinct gets the
// number of points of each bucket.
static void number_group(vertex_index& ix, vertex_key* keys, std::uint8_t* first_of_id, u32 base,
                         const u32* bucket_start, u32* distinct, u32 buckets, bool points,
                         unsigned threads)
{
    run_ranges(buckets, 4, threads, [&](std::size_t first_bucket, std::size_t end_bucket) {
        std::vector<u32> table, local, uses, came;
        std::vector<vertex_key> id_key;
        for (std::size_t b = first_bucket; b < end_bucket; b++) {
            const u32 lo = bucket_start[b], n = bucket_start[b + 1] - lo;
            const vertex_key* k = &keys[lo - base];
            came.assign(&ix.star[lo], &ix.star[lo + n]);
            std::size_t size = 16; // at most half full: a bucket has no more points than slots
            while (size < 2 * std::size_t{n})
                size *= 2;
            table.assign(size, none); // the first slot of each point, by its place in the bucket
            local.resize(n);
            uses.clear();
            for (u32 i = 0; i < n; i++) {
                u32 id = none;
                if (k[i].x != nan_mark) {
                    std::size_t h = hash_of(k[i]) & (size - 1);
                    for (; table[h] != none; h = (h + 1) & (size - 1))
                        if (k[table[h]] == k[i]) {
                            id = local[table[h]];
                            break;
                        }
                    if (id == none)
                        table[h] = i;
                }
                if (id == none) {
                    id = static_cast<u32>(uses.size());
                    uses.push_back(0);
                }
                local[i] = id;
                uses[id]++;
            }
            std::fill_n(&first_of_id[lo - base], n, std::uint8_t{0});
            u32 offset = lo; // uses becomes where each id's slots begin in star
            for (u32& u : uses) {
                first_of_id[offset - base] = 1;
                offset += std::exchange(u, offset);
            }
            if (points) { // each id's key moves to where its slots begin, for its point
                id_key.resize(uses.size());
                for (u32 i = 0; i < n; i++)
                    id_key[local[i]] = k[i];
                for (std::size_t id = 0; id < uses.size(); id++)
                    keys[uses[id] - base] = id_key[id];
            }
            for (u32 i = 0; i < n; i++) {
                const u32 at = uses[local[i]]++;
                ix.star[at] = came[i];
            }
            distinct[b] = static_cast<u32>(uses.size());
        }
    });
}

// Slots are spread over buckets by the top bits of their hash, in list order, each with its
// key beside it, so that a bucket never goes back to the list; each bucket then gives ids to its
// own points and sorts its slots by id, which lays out the stars. A slot is known by the place of
// its polygon in the walk's table (see table_order), so that the polygons at a point, which lie
// close together, are close in ids and in the table as well.
void index_vertices(vertex_index& ix, std::span<const polygon> list, const u32* place,
                    unsigned threads, table_use use)
{
    const bool points = use == table_use::walk_lean || use == table_use::weld;
    const u32 count = static_cast<u32>(list.size()), slots = 3 * count;
    auto key_of_slot = [&](u32 s) { return key_of(vertex_at(list[s / 3], s % 3)); };
    // At most about 8192 slots a bucket: its table stays in the core's own cache, and the
    // scatter below writes to few enough places at once that their lines stay there too.
    unsigned bucket_bits = 0;
    while (bucket_bits < 20 && (std::size_t{8192} << bucket_bits) < slots)
        bucket_bits++;
    const u32 buckets = u32{1} << bucket_bits;
    auto bucket_of = [&](const vertex_key& k) {
        return static_cast<u32>(hash_of(k) >> 40) & (buckets - 1);
    };

    // The counts take ranges * buckets entries: at most 4 Mi of them on a long list.
    const u32 ranges =
        std::min<u32>({256, slots / 65536 + 1, std::max<u32>(16, (u32{1} << 22) / buckets)});
    auto range_start = [&](u32 r) { return static_cast<u32>(std::uint64_t{slots} * r / ranges); };
    std::vector<u32> at(std::size_t{ranges} * buckets, 0);
    run_tasks(ranges, threads, [&](std::size_t r) {
        u32* count = &at[r * buckets];
        for (u32 s = range_start(r), end = range_start(r + 1); s < end; s++)
            count[bucket_of(key_of_slot(s))]++;
    });
    std::vector<u32> bucket_start(buckets + 1);
    u32 total = 0;
    for (u32 b = 0; b < buckets; b++) {
        bucket_start[b] = total;
        for (u32 r = 0; r < ranges; r++) {
            u32 count = at[std::size_t{r} * buckets + b];
            at[std::size_t{r} * buckets + b] = total;
            total += count;
        }
    }
    bucket_start[buckets] = total;

    // The keys take 12 bytes a slot, as much as the list itself: on a long list the buckets go in
    // groups, one after the other, and only one group's keys are held at a time, at the price of
    // one more pass over the list for each group.
    const std::size_t key_room = std::max<std::size_t>(std::size_t{1} << 22, slots / 12);
    u32 groups = 1;
    while (groups < buckets && std::size_t{slots} / groups > key_room)
        groups *= 2;
    const u32 group_buckets = buckets / groups;
    std::size_t most = 0;
    for (u32 g = 0; g < groups; g++)
        most = std::max<std::size_t>(most, bucket_start[(g + 1) * group_buckets] -
                                               bucket_start[g * group_buckets]);
    block<vertex_key> keys = uninitialized<vertex_key>(most);
    block<std::uint8_t> first_of_id = uninitialized<std::uint8_t>(most);
    ix.star = uninitialized<u32>(slots);
    // The vertex count is known only at the end; pages past it are never touched.
    ix.star_start = uninitialized<u32>(std::size_t{slots} + 1);
    if (points)
        ix.point = uninitialized<vector>(slots);
    std::vector<u32> distinct(buckets);
    u32 vertex_base = 0;
    for (u32 g = 0; g < groups; g++) {
        const u32 b_lo = g * group_buckets, b_hi = b_lo + group_buckets;
        const u32 base = bucket_start[b_lo];
        run_tasks(ranges, threads, [&](std::size_t r) {
            u32* next = &at[r * buckets];
            for (u32 s = range_start(r), end = range_start(r + 1); s < end; s++) {
                const vertex_key k = key_of_slot(s);
                const u32 b = bucket_of(k);
                if (b < b_lo || b >= b_hi)
                    continue;
                const u32 i = next[b]++;
                keys[i - base] = k;
                ix.star[i] = 3 * place[s / 3] + s % 3;
            }
        });
        number_group(ix, keys.get(), first_of_id.get(), base, &bucket_start[b_lo], &distinct[b_lo],
                     group_buckets, points, threads);
        // Each bucket's first id, then where the slots of each id begin, and its point.
        for (u32 b = b_lo; b < b_hi; b++)
            vertex_base += std::exchange(distinct[b], vertex_base);
        run_tasks(group_buckets, threads, [&](std::size_t task) {
            const u32 b = b_lo + static_cast<u32>(task);
            u32 next_id = distinct[b];
            for (u32 i = bucket_start[b]; i < bucket_start[b + 1]; i++)
                if (first_of_id[i - base]) {
                    if (points)
                        ix.point[next_id] = point_of(keys[i - base]);
                    ix.star_start[next_id++] = i;
                }
        });
    }
    keys.reset();
    first_of_id.reset();
    ix.vertex_count = vertex_base;
    ix.star_start[ix.vertex_count] = slots;
    if (use != table_use::walk_lean)
        fill_ids(ix, threads);
}

void fill_ids(vertex_index& ix, unsigned threads)
{
    const std::size_t slots = ix.star_start[ix.vertex_count];
    ix.ids = uninitialized<u32>(slots);
    run_ranges(ix.vertex_count, 4096, threads, [&](std::size_t lo, std::size_t hi) {
        const u32 last = ix.star_start[hi];
        for (std::size_t v = lo; v < hi; v++)
            for (u32 i = ix.star_start[v]; i < ix.star_start[v + 1]; i++) {
                if (i + 8 < last)
                    __builtin_prefetch(&ix.ids[ix.star[i + 8]], 1);
                ix.ids[ix.star[i]] = static_cast<u32>(v);
            }
    });
}

} // namespace polywind
