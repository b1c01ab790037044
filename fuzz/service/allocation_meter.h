// The heap a reader takes while it reads (C++ allocations and libxml2's), so that a fuzz target
// can hold it to memory in proportion to its input: a reader that takes many times its input
// shows on inputs of a few kilobytes, long before the process's memory limit would.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace exhibra::fuzzing {

// Counts from construction; one at a time, on one thread.
class AllocationMeter {
  public:
    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // The most bytes held at once above what was held at construction.
    size_t Peak() const;
};

// Aborts when `body`, reading `size` bytes of input, held more than `per_byte` bytes a byte of
// input plus `fixed` bytes at once.
template <typename Body>
void WithinProportion(size_t size, size_t per_byte, size_t fixed, Body&& body) {
    size_t peak = 0;
    {
        AllocationMeter meter;
        body();
        peak = meter.Peak();
    }
    if (peak > size * per_byte + fixed) {
        std::fprintf(stderr, "reading %zu bytes held %zu bytes at once\n", size, peak);
        std::abort();
    }
}

}  // namespace exhibra::fuzzing
