// Makes the allocations of the calling thread fail on demand, as when memory runs out: the n-th
// alone or every one from the n-th on, and every one larger than a size. Other threads (a loopback server) are
// not affected. It replaces the program's operator new: include it in ONE source file of a test
// program only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zep::testing {

struct CAllocationFailures {
    static inline thread_local long failFrom = 0;           // 0: none by count
    static inline thread_local bool onlyThat = false;       // only the failFrom-th fails
    static inline thread_local std::size_t failAbove = 0;   // 0: none by size
    static inline thread_local long made = 0;
};

enum class AllocationFailure { FromThatOn, ThatAlone };

// While it lives, the thread's n-th allocation (n >= 1; 0: none) fails, alone or with every one
// after it, and so does every one larger than above bytes (0: none).
class CFailingAllocations {
public:
    CFailingAllocations(long nth, std::size_t above, AllocationFailure mode = AllocationFailure::FromThatOn) {
        CAllocationFailures::made = 0;
        CAllocationFailures::failFrom = nth;
        CAllocationFailures::onlyThat = mode == AllocationFailure::ThatAlone;
        CAllocationFailures::failAbove = above;
    }
    ~CFailingAllocations() {
        CAllocationFailures::failFrom = 0;
        CAllocationFailures::failAbove = 0;
    }
    CFailingAllocations(const CFailingAllocations&) = delete;
    CFailingAllocations& operator=(const CFailingAllocations&) = delete;
};

}  // namespace zep::testing

// The replacements are malloc and free underneath, as the library's own are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    using zep::testing::CAllocationFailures;
    const long nth = ++CAllocationFailures::made;
    const long from = CAllocationFailures::failFrom;
    if ((from != 0 && (CAllocationFailures::onlyThat ? nth == from : nth >= from)) ||
        (CAllocationFailures::failAbove != 0 && size > CAllocationFailures::failAbove))
        throw std::bad_alloc();
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop
