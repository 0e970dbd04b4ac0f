// The present values as a hash set while that is small; once the set would outgrow a bitmap of
// the whole value range, that bitmap. Small streams stay small, and no stream needs more.
#include "validator/presentValues.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "stream/streamFormat.h"

namespace {

constexpr std::size_t bitmapWords = maxValue / 64 + 1;
// What a hash set spends on each value: its node with the allocator's header, and a bucket.
constexpr std::size_t bytesPerHashedValue = 40;

std::unordered_set<int> hashedValues;
std::vector<std::uint64_t> presentBitmap;  // empty until the hash set gives way to it
long long bitmapCount = 0;

std::uint64_t& wordOf(int x) { return presentBitmap[static_cast<std::uint32_t>(x) / 64]; }
std::uint64_t bitOf(int x) { return 1ULL << (static_cast<std::uint32_t>(x) % 64); }

void moveToBitmap() {
    presentBitmap.assign(bitmapWords, 0);
    for (int x : hashedValues) wordOf(x) |= bitOf(x);
    bitmapCount = static_cast<long long>(hashedValues.size());
    std::unordered_set<int>().swap(hashedValues);
}

}  // namespace

void addPresent(int x) {
    if (presentBitmap.empty()) {
        hashedValues.insert(x);
        if (hashedValues.size() * bytesPerHashedValue > bitmapWords * sizeof(std::uint64_t)) moveToBitmap();
    } else if (!(wordOf(x) & bitOf(x))) {
        wordOf(x) |= bitOf(x);
        bitmapCount++;
    }
}

void removePresent(int x) {
    if (presentBitmap.empty()) {
        hashedValues.erase(x);
    } else if (wordOf(x) & bitOf(x)) {
        wordOf(x) &= ~bitOf(x);
        bitmapCount--;
    }
}

bool isPresent(int x) { return presentBitmap.empty() ? hashedValues.count(x) != 0 : (wordOf(x) & bitOf(x)) != 0; }

long long presentCount() { return presentBitmap.empty() ? static_cast<long long>(hashedValues.size()) : bitmapCount; }

void forgetPresentValues() {
    std::unordered_set<int>().swap(hashedValues);
    std::vector<std::uint64_t>().swap(presentBitmap);
    bitmapCount = 0;
}
