#include "stream/valueTable.h"

#include <algorithm>

namespace stream {

namespace {

// The hash table at least half as large as the bitmap: its values move into the bitmap.
bool outgrowsHashing(std::size_t slots) {
    return slots * sizeof(std::uint32_t) >= valueBitmapWords * sizeof(std::uint64_t);
}

void takeBitmap(ValueTable& table) {
    table.bitmap = zeroedHugeArray<std::uint64_t>(valueBitmapWords);
    for (std::uint32_t x : table.hashed)
        if (x != 0) table.bitmap[x / 64] |= valueBit(x);
    std::vector<std::uint32_t>().swap(table.hashed);
}

}  // namespace

void growTable(ValueTable& table) {
    std::size_t slots = table.hashed.size() * 2;
    if (outgrowsHashing(slots)) return takeBitmap(table);
    std::vector<std::uint32_t> larger(slots, 0);
    for (std::uint32_t x : table.hashed)
        if (x != 0) larger[findSlot(larger, x)] = x;
    table.hashed.swap(larger);
}

bool removeFromTable(ValueTable& table, int x) {
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (table.bitmap) {
        std::uint64_t& word = table.bitmap[value / 64];
        if (!(word & valueBit(value))) return false;
        word &= ~valueBit(value);
        table.count--;
        return true;
    }
    std::vector<std::uint32_t>& hashed = table.hashed;
    if (hashed.empty()) return false;
    std::size_t hole = findSlot(hashed, value);
    if (hashed[hole] != value) return false;
    table.count--;
    // Linear probing finds a value by walking from its home slot to the first empty one, so the
    // entries after the hole that would be cut off from their home move back into it.
    std::size_t slotMask = hashed.size() - 1;
    for (std::size_t next = (hole + 1) & slotMask; hashed[next] != 0; next = (next + 1) & slotMask) {
        std::size_t home = homeSlot(hashed[next], slotMask);
        if (((next - home) & slotMask) >= ((next - hole) & slotMask)) {
            hashed[hole] = hashed[next];
            hole = next;
        }
    }
    hashed[hole] = 0;
    return true;
}

void prepareTableLookup(const ValueTable& table, int x) {
#if defined(__GNUC__)
    std::uint32_t value = static_cast<std::uint32_t>(x);
    if (table.bitmap)
        __builtin_prefetch(&table.bitmap[value / 64 % valueBitmapWords], 1);
    else if (!table.hashed.empty())
        __builtin_prefetch(&table.hashed[homeSlot(value, table.hashed.size() - 1)], 1);
#else
    (void)table;
    (void)x;
#endif
}

void reserveTable(ValueTable& table, long long count) {
    // The hash table holds at most half as many values as it has slots.
    if (!table.bitmap && count > 0 && outgrowsHashing(static_cast<std::size_t>(count) * 2)) takeBitmap(table);
}

void tableEnds(const ValueTable& table, int& smallest, int& largest) {
    smallest = largest = 0;
    if (table.count == 0) return;
    if (table.bitmap) {
        std::size_t first = 0, last = valueBitmapWords - 1;
        while (table.bitmap[first] == 0) first++;
        while (table.bitmap[last] == 0) last--;
        smallest = static_cast<int>(first * 64 + static_cast<std::size_t>(__builtin_ctzll(table.bitmap[first])));
        largest = static_cast<int>(last * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(table.bitmap[last])));
        return;
    }
    for (std::uint32_t x : table.hashed) {
        if (x == 0) continue;
        int value = static_cast<int>(x);
        if (smallest == 0 || value < smallest) smallest = value;
        largest = std::max(largest, value);
    }
}

void emptyTable(ValueTable& table) {
    std::vector<std::uint32_t>().swap(table.hashed);
    table.bitmap.reset();
    table.count = 0;
}

}  // namespace stream
