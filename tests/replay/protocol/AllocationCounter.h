#pragma once

#include <cstddef>

// Counts the bytes that operator new hands out on the constructing thread while the counter
// lives. Linking AllocationCounter.cpp replaces the program's global operator new and delete;
// counters do not nest.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t Bytes() const;
};
