// The polygon list: one run's triangles, in a mapping of its own.
#pragma once

#include "base/types.h"

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace polywind {

// Growing never copies the list (the kernel moves the mapping), and what it grows by reads as
// zero, as fresh pages do, without being written: a long list is read straight into it and is
// never copied or cleared on one thread.
class polygon_list {
  public:
    polygon_list() = default;
    polygon_list(const polygon_list&) = delete;
    polygon_list& operator=(const polygon_list&) = delete;
    ~polygon_list() { clear(); }
    // A copy of list. Throws std::bad_alloc.
    polygon_list& operator=(std::span<const polygon> list);
    polygon_list& operator=(const std::vector<polygon>& list)
    {
        return *this = std::span<const polygon>(list);
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    polygon* data() { return first; }
    const polygon* data() const { return first; }
    polygon& operator[](std::size_t i) { return first[i]; }
    const polygon& operator[](std::size_t i) const { return first[i]; }
    polygon* begin() { return first; }
    polygon* end() { return first + count; }
    const polygon* begin() const { return first; }
    const polygon* end() const { return first + count; }
    polygon& back() { return first[count - 1]; }
    operator std::span<polygon>() { return {first, count}; }
    operator std::span<const polygon>() const { return {first, count}; }
    // n polygons: those there stay as they are, new ones are zero. Throws std::bad_alloc, and
    // the list is then as it was.
    void resize(std::size_t n);
    // No polygon, and the memory given back.
    void clear();
    // The memory given back while the size stays: every polygon reads as zero until written
    // again, and the pages come back as they are written. For a list whose content is held
    // elsewhere for a while (the walk's tables hold every point); the mapping is the list's
    // own, so no other data can share its pages.
    void give_up_pages();
    // Exchanges the polygons of the two lists, without copying any.
    void swap(polygon_list& other) noexcept
    {
        std::swap(first, other.first);
        std::swap(count, other.count);
        std::swap(mapped, other.mapped);
    }

  private:
    polygon* first = nullptr;
    std::size_t count = 0;
    std::size_t mapped = 0; // bytes
};

} // namespace polywind
