// The issued values as an open-addressing hash table of the values themselves (four bytes a
// slot, at most half full), until the table would outgrow a bitmap of the whole value range;
// from then on a bitmap of 1..maxValue. Small runs stay small, large ones stay bounded.
#include "stream/issuedValues.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/streamFormat.h"

namespace {

constexpr std::size_t bitmapWords = maxValue / 64 + 1;
constexpr std::size_t initialSlots = 1 << 10;

std::vector<std::uint32_t> issuedTable;  // 0 marks an empty slot: 0 is never a value
std::size_t issuedCount = 0;
std::vector<std::uint64_t> issuedBitmap;  // empty until the table gives way to it

// 2^64 / golden ratio (Fibonacci hashing, Knuth): its product spreads neighbouring values
// over the table, whose slots are taken from the product's high bits.
constexpr std::uint64_t fibonacciMultiplier = 0x9E3779B97F4A7C15ULL;

std::size_t slotOf(std::uint32_t x, std::size_t slotMask) { return (x * fibonacciMultiplier >> 32) & slotMask; }

// Inserts x into table (size a power of two); false when it was there already.
bool insertInto(std::vector<std::uint32_t>& table, std::uint32_t x) {
    std::size_t slotMask = table.size() - 1;
    for (std::size_t slot = slotOf(x, slotMask);; slot = (slot + 1) & slotMask) {
        if (table[slot] == x) return false;
        if (table[slot] == 0) {
            table[slot] = x;
            return true;
        }
    }
}

bool setBit(std::uint32_t x) {
    std::uint64_t bit = 1ULL << (x % 64);
    std::uint64_t& word = issuedBitmap[x / 64];
    if (word & bit) return false;
    word |= bit;
    return true;
}

void grow() {
    std::size_t slots = issuedTable.size() * 2;
    if (slots * sizeof(std::uint32_t) >= bitmapWords * sizeof(std::uint64_t)) {
        issuedBitmap.assign(bitmapWords, 0);
        for (std::uint32_t x : issuedTable)
            if (x != 0) setBit(x);
        std::vector<std::uint32_t>().swap(issuedTable);
        return;
    }
    std::vector<std::uint32_t> larger(slots, 0);
    for (std::uint32_t x : issuedTable)
        if (x != 0) insertInto(larger, x);
    issuedTable.swap(larger);
}

}  // namespace

bool issueValue(int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!issuedBitmap.empty()) {
        if (!setBit(value)) return false;
        issuedCount++;
        return true;
    }
    if (issuedTable.empty()) issuedTable.assign(initialSlots, 0);
    if (!insertInto(issuedTable, value)) return false;
    if (++issuedCount * 2 > issuedTable.size()) grow();
    return true;
}

void expectIssues(long long count) {
    // The table holds at most half as many values as it has slots.
    if (issuedBitmap.empty() && count * 2 * static_cast<long long>(sizeof(std::uint32_t)) >=
                                    static_cast<long long>(bitmapWords * sizeof(std::uint64_t))) {
        issuedBitmap.assign(bitmapWords, 0);
        for (std::uint32_t x : issuedTable)
            if (x != 0) setBit(x);
        std::vector<std::uint32_t>().swap(issuedTable);
    }
}

long long issuedValueCount() { return static_cast<long long>(issuedCount); }

void prepareIssue(int x) {
#if defined(__GNUC__)
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (!issuedBitmap.empty())
        __builtin_prefetch(&issuedBitmap[value / 64 % bitmapWords], 1);
    else if (!issuedTable.empty())
        __builtin_prefetch(&issuedTable[slotOf(value, issuedTable.size() - 1)], 1);
#else
    (void)x;
#endif
}

void forgetIssuedValues() {
    std::vector<std::uint32_t>().swap(issuedTable);
    std::vector<std::uint64_t>().swap(issuedBitmap);
    issuedCount = 0;
}
