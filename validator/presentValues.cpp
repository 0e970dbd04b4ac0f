// The present values as an open-addressing hash table of the values themselves (four bytes a
// slot, at most half full) while that is smaller than a bitmap of the whole value range; from
// then on that bitmap. Small streams stay small, and no stream needs more.
// Not the issued values' table (stream/issuedValues.cpp): values here also leave the set, and
// that table, tuned for the generator, only ever takes values in.
#include "validator/presentValues.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/streamFormat.h"

namespace {

constexpr std::size_t bitmapWords = maxValue / 64 + 1;
constexpr std::size_t initialSlots = 1 << 10;
// 2^64 / golden ratio (Fibonacci hashing, Knuth): its product spreads neighbouring values
// over the table, whose slots are taken from the product's high bits.
constexpr std::uint64_t fibonacciMultiplier = 0x9E3779B97F4A7C15ULL;

std::vector<std::uint32_t> hashedValues;   // 0 marks an empty slot: 0 is never a value
std::vector<std::uint64_t> presentBitmap;  // empty until the table gives way to it
long long count = 0;

std::size_t slotOf(std::uint32_t x, std::size_t slotMask) { return (x * fibonacciMultiplier >> 32) & slotMask; }

// The slot that holds x, or the empty slot where it would go.
std::size_t findSlot(const std::vector<std::uint32_t>& table, std::uint32_t x) {
    std::size_t slotMask = table.size() - 1;
    std::size_t slot = slotOf(x, slotMask);
    while (table[slot] != x && table[slot] != 0) slot = (slot + 1) & slotMask;
    return slot;
}

std::uint64_t& wordOf(std::uint32_t x) { return presentBitmap[x / 64]; }
std::uint64_t bitOf(std::uint32_t x) { return 1ULL << (x % 64); }

void grow() {
    std::size_t slots = hashedValues.size() * 2;
    if (slots * sizeof(std::uint32_t) >= bitmapWords * sizeof(std::uint64_t)) {
        presentBitmap.assign(bitmapWords, 0);
        for (std::uint32_t x : hashedValues)
            if (x != 0) wordOf(x) |= bitOf(x);
        std::vector<std::uint32_t>().swap(hashedValues);
        return;
    }
    std::vector<std::uint32_t> larger(slots, 0);
    for (std::uint32_t x : hashedValues)
        if (x != 0) larger[findSlot(larger, x)] = x;
    hashedValues.swap(larger);
}

}  // namespace

void addPresent(int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!presentBitmap.empty()) {
        if (!(wordOf(value) & bitOf(value))) {
            wordOf(value) |= bitOf(value);
            count++;
        }
        return;
    }
    if (hashedValues.empty()) hashedValues.assign(initialSlots, 0);
    std::size_t slot = findSlot(hashedValues, value);
    if (hashedValues[slot] == value) return;
    hashedValues[slot] = value;
    if (++count * 2 > static_cast<long long>(hashedValues.size())) grow();
}

bool removePresent(int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!presentBitmap.empty()) {
        if (!(wordOf(value) & bitOf(value))) return false;
        wordOf(value) &= ~bitOf(value);
        count--;
        return true;
    }
    if (hashedValues.empty()) return false;
    std::size_t hole = findSlot(hashedValues, value);
    if (hashedValues[hole] != value) return false;
    count--;
    // Linear probing finds a value by walking from its home slot to the first empty one, so the
    // entries after the hole that would be cut off from their home move back into it.
    std::size_t slotMask = hashedValues.size() - 1;
    for (std::size_t next = (hole + 1) & slotMask; hashedValues[next] != 0; next = (next + 1) & slotMask) {
        std::size_t home = slotOf(hashedValues[next], slotMask);
        if (((next - home) & slotMask) >= ((next - hole) & slotMask)) {
            hashedValues[hole] = hashedValues[next];
            hole = next;
        }
    }
    hashedValues[hole] = 0;
    return true;
}

bool isPresent(int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!presentBitmap.empty()) return (wordOf(value) & bitOf(value)) != 0;
    return !hashedValues.empty() && hashedValues[findSlot(hashedValues, value)] == value;
}

long long presentCount() { return count; }

void preparePresent(int x) {
#if defined(__GNUC__)
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!presentBitmap.empty())
        __builtin_prefetch(&presentBitmap[value / 64 % bitmapWords], 1);
    else if (!hashedValues.empty())
        __builtin_prefetch(&hashedValues[slotOf(value, hashedValues.size() - 1)], 1);
#else
    (void)x;
#endif
}

void forgetPresentValues() {
    std::vector<std::uint32_t>().swap(hashedValues);
    std::vector<std::uint64_t>().swap(presentBitmap);
    count = 0;
}
