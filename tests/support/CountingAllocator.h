// Replaces the global operator new/delete of a test executable so a test can count the
// allocations made while it watches. Include it in exactly one source file per executable.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace duvant::test {

inline std::atomic<bool> gCounting{false};   // count while true
inline std::atomic<int> gAllocations{0};     // allocations seen while counting

inline void* CountedAllocate(size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace duvant::test

void* operator new(size_t size) { return duvant::test::CountedAllocate(size); }
void* operator new[](size_t size) { return duvant::test::CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
