// The memory a downloaded package lives in: one block, bytes left unset until the download writes them.
// Any thread: it is a plain allocator.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace fw {

// Large blocks are asked for as transparent huge pages: a 100 MiB package then costs a few dozen
// page faults instead of some 25,000, and no pass that zeroes it before the data arrive.
template <typename T>
struct package_allocator {
    using value_type = T;
    static constexpr std::size_t huge_page = 2 * 1024 * 1024;

    package_allocator() = default;
    template <typename U>
    package_allocator(const package_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < huge_page) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
        void* block = std::aligned_alloc(huge_page, rounded);
        if (!block) throw std::bad_alloc();
        ::madvise(block, rounded, MADV_HUGEPAGE);  // only a hint
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n * sizeof(T) < huge_page)
            ::operator delete(block);
        else
            std::free(block);
    }

    // Default construction leaves the bytes as they are: the download overwrites them.
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const package_allocator&, const package_allocator&) { return true; }
};

using package_bytes = std::vector<std::uint8_t, package_allocator<std::uint8_t>>;

}  // namespace fw
