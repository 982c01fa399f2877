// Arrays of plain values for the big tables: left uninitialized, on large pages where they are
// large, so that filling them and reaching into them at random cost fewer faults and misses.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace polywind {

// Asks for large pages on the whole small pages of [p, p + bytes), where the kernel then places
// large pages as they fit: only a hint, for fresh memory about to be filled or reached at random.
void want_large_pages(void* p, std::size_t bytes);

struct free_block {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using block = std::unique_ptr<T[], free_block>;

// Memory for n values of T, left uninitialized, from 2 MiB on in whole large pages. Throws
// std::bad_alloc.
void* uninitialized_bytes(std::size_t n, std::size_t size);

// n plain values, uninitialized, so that only the pages that are written are ever touched.
template <class T> block<T> uninitialized(std::size_t n)
{
    return block<T>(static_cast<T*>(uninitialized_bytes(n, sizeof(T))));
}

} // namespace polywind
