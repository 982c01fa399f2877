// The polygon list's mapping.
#include "base/polygon_list.h"

#include "base/memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace polywind {

void polygon_list::resize(std::size_t n)
{
    if (n == 0) {
        clear();
        return;
    }
    if (n < count) // the dropped ones read as zero when the list grows again
        std::memset(static_cast<void*>(first + n), 0, (count - n) * sizeof(polygon));
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(polygon))
        throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(polygon);
    if (bytes > mapped) {
        // Grown by half at least, in whole pages; from 2 MiB on in whole large pages, which
        // the kernel then places on their boundaries.
        const std::size_t page = 4096, large = std::size_t(2) << 20;
        std::size_t want = std::max(bytes, mapped + mapped / 2);
        const std::size_t unit = want >= large ? large : page;
        want = (want + unit - 1) / unit * unit;
        void* p = first ? ::mremap(first, mapped, want, MREMAP_MAYMOVE) : MAP_FAILED;
        if (p == MAP_FAILED) {
            // A mapping the kernel holds in pieces of different kinds does not move in one
            // (EFAULT): then it is copied over.
            p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc(); // the list is still what it was
            if (first) {
                std::memcpy(p, first, count * sizeof(polygon));
                ::munmap(first, mapped);
            }
        }
        first = static_cast<polygon*>(p);
        mapped = want;
        if (want >= large)
            want_large_pages(p, want);
    }
    count = n;
}

void polygon_list::clear()
{
    if (first)
        ::munmap(first, mapped);
    first = nullptr;
    count = mapped = 0;
}

void polygon_list::give_up_pages()
{
    if (first) // private and anonymous: the kernel frees the pages, and they read as zero
        ::madvise(first, mapped, MADV_DONTNEED);
}

polygon_list& polygon_list::operator=(std::span<const polygon> list)
{
    clear();
    resize(list.size());
    if (!list.empty())
        std::memcpy(static_cast<void*>(first), list.data(), list.size() * sizeof(polygon));
    return *this;
}

} // namespace polywind
