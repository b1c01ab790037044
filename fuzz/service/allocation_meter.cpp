/*
 * Routes C++ new and delete and libxml2's allocations through one set of malloc wrappers, which
 * keep a running byte total and its highest value while an AllocationMeter lives. Take, Give,
 * Retake and Copy do the allocating; Took and Gave do the counting. The totals are plain globals
 * without a lock, so the metered work has to stay on one thread.
 */
#include "allocation_meter.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace exhibra::fuzzing {
namespace {

bool metering = false;
long long held = 0;  // above the start; lower when blocks from before are freed
long long peak = 0;

// Counts the usable size malloc reports, not the size asked for, because Gave can read the same
// figure back from the pointer alone.
void Took(void* block) {
    if (block == nullptr || !metering)
        return;
    held += static_cast<long long>(malloc_usable_size(block));
    peak = std::max(peak, held);
}

void Gave(void* block) {
    if (block != nullptr && metering)
        held -= static_cast<long long>(malloc_usable_size(block));
}

void* Take(size_t size) {
    void* block = std::malloc(size);
    Took(block);
    return block;
}

// The block is counted out before it is freed, since its size can't be read afterwards.
void Give(void* block) {
    Gave(block);
    std::free(block);
}

// Counts the old block out and the result in. A failed realloc leaves the old block alive, so that
// one is counted back; with size 0 a null result means it was freed, and nothing is.
void* Retake(void* block, size_t size) {
    Gave(block);
    void* moved = std::realloc(block, size);
    Took(moved != nullptr ? moved : (size == 0 ? nullptr : block));
    return moved;
}

char* Copy(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Take(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

// libxml2 takes its allocators before it first allocates.
const int set_up = xmlMemSetup(Give, Take, Retake, Copy);

}  // namespace

AllocationMeter::AllocationMeter() {
    (void)set_up;
    held = 0;
    peak = 0;
    metering = true;
}

AllocationMeter::~AllocationMeter() {
    metering = false;
}

// Starts at 0 and only rises, so the cast is sound even when held is negative. Blocks of 100 and
// 50 taken, the 100 freed and 30 taken give 150.
size_t AllocationMeter::Peak() const {
    return static_cast<size_t>(peak);
}

}  // namespace exhibra::fuzzing

// A request for 0 bytes asks for 1, since new must return a distinct non-null pointer.
void* operator new(size_t size) {
    if (void* block = exhibra::fuzzing::Take(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return exhibra::fuzzing::Take(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return exhibra::fuzzing::Take(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    exhibra::fuzzing::Give(block);
}
void operator delete[](void* block) noexcept {
    exhibra::fuzzing::Give(block);
}
void operator delete(void* block, size_t) noexcept {
    exhibra::fuzzing::Give(block);
}
void operator delete[](void* block, size_t) noexcept {
    exhibra::fuzzing::Give(block);
}
