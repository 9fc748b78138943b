/*
 * Death tests that every throwing form of operator new prints "memory allocation of N bytes
 * failed" and aborts when a request cannot be met, that a set new-handler runs first, and that the
 * nothrow forms still return null. Each child process first caps its own address space, so the 1
 * TiB request fails. The size is read through a volatile, so the request is not known at compile
 * time.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <new>
#include <string>

namespace {

// Far more than the address-space limit that each case sets first, so the allocation fails for sure.
constexpr std::size_t too_much = std::size_t{1} << 40;  // 1 TiB
// Volatile keeps the size opaque to the compiler, and sink keeps each result stored so that the
// allocation calls are not dropped.
volatile std::size_t requested = too_much;
void* volatile sink = nullptr;

void limit_address_space() {
    // A 16 GiB soft and hard cap, far below the 1 TiB request.
    rlimit limit{std::size_t{16} << 30, std::size_t{16} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
}

std::string failure_line(std::size_t size) {
    // Anchored at both ends, so stderr must hold exactly this one line.
    return "^memory allocation of " + std::to_string(size) + " bytes failed\n$";
}

class OutOfMemory : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and reports huge allocations "
                        "itself, so an address-space limit cannot make an allocation fail here";
#endif
        // The threadsafe style re-runs the test binary for each death test instead of forking the
        // current process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(OutOfMemory, EveryThrowingFormPrintsTheSizeAndAborts) {
    const auto aborts = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT(limit_address_space(); sink = ::operator new(requested), aborts, failure_line(too_much));
    // Asking for requested + 1 makes the printed size differ from the plain form's, which shows
    // the array form reports its own count.
    EXPECT_EXIT(limit_address_space(); sink = ::operator new[](requested + 1), aborts, failure_line(too_much + 1));
    EXPECT_EXIT(limit_address_space(); sink = ::operator new(requested, std::align_val_t{64}), aborts,
                failure_line(too_much));
    // uint8_t elements are one byte each, so this new-expression asks for exactly `requested`
    // bytes.
    EXPECT_EXIT(limit_address_space(); sink = new std::uint8_t[requested], aborts, failure_line(too_much));
}

TEST_F(OutOfMemory, NewHandlerRunsBeforeTheAbort) {
    EXPECT_EXIT(
        {
            limit_address_space();
            std::set_new_handler([] {
                static constexpr char line[] = "handler ran\n";
                static_cast<void>(::write(STDERR_FILENO, line, sizeof line - 1));
                // Clearing the handler means the next failure goes on to the abort, and the
                // pattern demands the handler line exactly once.
                std::set_new_handler(nullptr);
            });
            sink = ::operator new(requested);
        },
        testing::KilledBySignal(SIGABRT), "^handler ran\nmemory allocation of " + std::to_string(too_much) +
                                              " bytes failed\n$");
}

TEST_F(OutOfMemory, NothrowFormsStillGiveNull) {
    // _Exit skips destructors and flushing, so "^$" sees an empty stderr and the exit code alone
    // carries the result.
    EXPECT_EXIT(
        {
            limit_address_space();
            const bool all_null = ::operator new(requested, std::nothrow) == nullptr &&
                                  ::operator new[](requested, std::nothrow) == nullptr &&
                                  ::operator new(requested, std::align_val_t{64}, std::nothrow) == nullptr;
            std::_Exit(all_null ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(Allocation, OrdinaryAllocationsWork) {
    auto* small = new int(7);
    auto* aligned = new (std::align_val_t{256}) std::uint8_t[1000];
    EXPECT_EQ(*small, 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
    // A zero-byte request must still return a non-null pointer that can be freed.
    void* empty = ::operator new(0);
    EXPECT_NE(empty, nullptr);
    ::operator delete(empty);
    delete small;
    ::operator delete[](aligned, std::align_val_t{256});
}

}  // namespace
