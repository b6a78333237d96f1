#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that allocations of other threads (a test runner's, a benchmark's) never
// leak into a count; trivially initialised, so reading them inside operator new allocates
// nothing itself.
thread_local bool counting = false;
thread_local std::size_t countedBytes = 0;

}  // namespace

AllocationCounter::AllocationCounter() {
    countedBytes = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

std::size_t AllocationCounter::Bytes() const { return countedBytes; }

// The array and nothrow forms of the standard library call these two, so they see every
// allocation of ordinary alignment.
void* operator new(std::size_t size) {
    if (counting) {
        countedBytes += size;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
