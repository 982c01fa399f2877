// Large-page memory for the tables of the reader and the walk.
#include "base/memory.h"

#include <cstdint>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace polywind {

// madvise on the whole small pages inside [p, p + bytes), if any.
static void advise_pages(void* p, std::size_t bytes, int advice)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (e > a)
        madvise(reinterpret_cast<void*>(a), e - a, advice);
}

// Page faults are a large part of filling tens of megabytes, and a large page takes one where
// small pages take 512; reached at random, it also spares most misses of the address cache.
// The hint covers whole small pages, not only the whole large ones inside: a mapping asked for
// in part would be held as pieces of two kinds, which mremap cannot move as one.
void want_large_pages(void* p, std::size_t bytes)
{
    advise_pages(p, bytes, MADV_HUGEPAGE); // only a hint
}

void* uninitialized_bytes(std::size_t n, std::size_t size)
{
    const std::size_t huge = std::size_t{1} << 21;
    if (size && n > std::numeric_limits<std::size_t>::max() / 2 / size)
        throw std::bad_alloc();
    std::size_t bytes = n * size;
    void* p;
    if (bytes >= huge) {
        bytes = (bytes + huge - 1) / huge * huge;
        p = std::aligned_alloc(huge, bytes);
        if (p)
            want_large_pages(p, bytes);
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace polywind
