#include "stream/hugePages.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <malloc.h>  // _aligned_malloc: the Windows C library has no aligned_alloc
#endif

namespace stream {

namespace {

constexpr std::size_t hugePageBytes = std::size_t{2} << 20;  // x86-64's and arm64's usual huge page

}  // namespace

void* zeroedHugeMemory(std::size_t bytes) {
    std::size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    if (rounded == 0) rounded = hugePageBytes;
#if defined(_WIN32)
    void* memory = _aligned_malloc(rounded, hugePageBytes);
#else
    void* memory = std::aligned_alloc(hugePageBytes, rounded);
#endif
    if (memory == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Asked before the pages are first touched, so that zeroing them faults in huge pages; the
    // kernel may decline, and the memory works the same in ordinary pages.
    madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    std::memset(memory, 0, rounded);
    return memory;
}

void freeHugeMemory(void* memory) {
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

}  // namespace stream
