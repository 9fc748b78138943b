// The shell does not try to carry on without memory: the allocation functions that would throw
// std::bad_alloc print the size that failed and abort instead, wherever it happens (building the
// application context included). Only operator new knows that size, hence the replacement. An
// installed new-handler still gets its chance first, and the nothrow forms still give nullptr.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
    if (length > 0) {
        const auto written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
        static_cast<void>(written);
    }
    std::abort();
}

// The loop of [new.delete.single]: retry while a new-handler is installed and returns.
void* try_allocate(std::size_t size, std::size_t alignment) noexcept {
    if (size == 0) size = 1;
    for (;;) {
        void* p = nullptr;
        if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            p = std::malloc(size);
        } else if (::posix_memalign(&p, alignment, size) != 0) {
            p = nullptr;
        }
        if (p) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();
    }
}

void* allocate_or_abort(std::size_t size, std::size_t alignment) {
    void* p = try_allocate(size, alignment);
    if (!p) allocation_failed(size);
    return p;
}

std::size_t alignment_of(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return allocate_or_abort(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_abort(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_abort(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_abort(size, alignment_of(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return try_allocate(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return try_allocate(size, alignment_of(alignment));
}

// Every form above allocates with malloc or posix_memalign, so free releases them all.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
