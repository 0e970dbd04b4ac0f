// A set of values in 1..maxValue: an open-addressing hash table of the values themselves (four
// bytes a slot, at most half full) while that is smaller than a bitmap of the whole value range,
// from then on that bitmap, on huge pages. Small runs stay small, and no run needs more. Behind
// both the issued values (generator, validator) and the validator's present values. Additions and
// lookups are inline: they run once or twice for every value of a stream.
#ifndef VALUE_TABLE_H
#define VALUE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/hugePages.h"
#include "stream/streamFormat.h"

namespace stream {

struct ValueTable {
    std::vector<std::uint32_t> hashed;  // 0 marks an empty slot: 0 is never a value
    HugeArray<std::uint64_t> bitmap;    // none until the table gives way to it
    long long count = 0;
};

constexpr std::size_t valueBitmapWords = maxValue / 64 + 1;

// 2^64 / golden ratio (Fibonacci hashing, Knuth): its product spreads neighbouring values
// over the table, whose slots are taken from the product's high bits.
constexpr std::uint64_t fibonacciMultiplier = 0x9E3779B97F4A7C15ULL;

inline std::size_t homeSlot(std::uint32_t x, std::size_t slotMask) {
    return (x * fibonacciMultiplier >> 32) & slotMask;
}

// The slot that holds x, or the empty slot where it would go.
inline std::size_t findSlot(const std::vector<std::uint32_t>& hashed, std::uint32_t x) {
    std::size_t slotMask = hashed.size() - 1;
    std::size_t slot = homeSlot(x, slotMask);
    while (hashed[slot] != x && hashed[slot] != 0) slot = (slot + 1) & slotMask;
    return slot;
}

inline std::uint64_t valueBit(std::uint32_t x) { return 1ULL << (x % 64); }

// Makes room after an addition filled the hash table past half: a table twice as large, or the bitmap.
void growTable(ValueTable& table);

// Adds x; false when it was there already.
inline bool addToTable(ValueTable& table, int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (table.bitmap) {
        std::uint64_t& word = table.bitmap[value / 64];
        if (word & valueBit(value)) return false;
        word |= valueBit(value);
        table.count++;
        return true;
    }
    if (table.hashed.empty()) table.hashed.assign(std::size_t{1} << 10, 0);
    std::size_t slot = findSlot(table.hashed, value);
    if (table.hashed[slot] == value) return false;
    table.hashed[slot] = value;
    if (++table.count * 2 > static_cast<long long>(table.hashed.size())) growTable(table);
    return true;
}

// Removes x; false when it was not there (one lookup where a check and a removal would take two).
bool removeFromTable(ValueTable& table, int x);

inline bool tableHolds(const ValueTable& table, int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (table.bitmap) return (table.bitmap[value / 64] & valueBit(value)) != 0;
    return !table.hashed.empty() && table.hashed[findSlot(table.hashed, value)] == value;
}

// A hint that x is looked up soon: starts fetching the memory the lookup reads.
void prepareTableLookup(const ValueTable& table, int x);

// A hint that at most `count` values are added: where that many would end in the bitmap, it is
// taken at once, without the table growing through every size on the way.
void reserveTable(ValueTable& table, long long count);

// The smallest and the largest value of the table, both 0 when it is empty: a walk over the
// whole table (once a stream, at its end).
void tableEnds(const ValueTable& table, int& smallest, int& largest);

// Empties the table and gives back its memory.
void emptyTable(ValueTable& table);

}  // namespace stream

#endif
