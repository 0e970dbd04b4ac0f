// Zeroed memory for a large table that is read at random, on huge pages where the platform
// offers them: over a table of a hundred megabytes in 4 KiB pages nearly every lookup also misses
// the address translation cache, and a 2 MiB page covers 512 times as much.
#ifndef HUGE_PAGES_H
#define HUGE_PAGES_H

#include <cstddef>
#include <memory>

namespace stream {

// Gives back memory from zeroedHugeMemory.
void freeHugeMemory(void* memory);

struct FreeMemory {
    void operator()(void* memory) const { freeHugeMemory(memory); }
};

template <typename T>
using HugeArray = std::unique_ptr<T[], FreeMemory>;

// `bytes` zeroed bytes aligned to a huge page; std::bad_alloc when there is no room.
void* zeroedHugeMemory(std::size_t bytes);

template <typename T>
HugeArray<T> zeroedHugeArray(std::size_t count) {
    return HugeArray<T>(static_cast<T*>(zeroedHugeMemory(count * sizeof(T))));
}

}  // namespace stream

#endif
