// An ordered set of ints as a radix level over small B+ trees: the top bits of a value pick a
// bucket, and each bucket is a B+ tree whose leaves are sorted arrays. A typical operation is one
// index and one search in a leaf of one cache line; a bucket that fills still costs logarithmic
// time. The ascending walk reads the buckets in order, and a value takes 4 to 9 bytes where a
// node per value (std::set) takes 40 and scatters the values over the heap.
#ifndef ORDERED_SET_H
#define ORDERED_SET_H

#include <cstdint>
#include <vector>

namespace solver {

// 2^16 buckets: values spread over 1..10^9 fill about 15,000 of them, a few values each, and
// their index (8 bytes a bucket) stays in the processor's second-level cache.
constexpr int bucketBits = 16;
constexpr int bucketCount = 1 << bucketBits;
// A node's count and keys fill one cache line and are searched by one branch-free count over
// all keys, which the compiler vectorises: the slots past a node's keys hold INT_MAX, which the
// count never takes. Every node but a root stays at least half full.
constexpr int leafCapacity = 15;
constexpr int innerCapacity = 16;  // children of an inner node
constexpr std::uint32_t noNode = UINT32_MAX;

struct alignas(64) Leaf {
    int count;
    int keys[leafCapacity];
};

// keys[i] separates children[i] (all at most keys[i]) from children[i + 1] (all above it).
struct alignas(64) Inner {
    int count;                    // of children
    int keys[innerCapacity - 1];  // count - 1 of them
    std::uint32_t children[innerCapacity];
};

struct Bucket {
    std::uint32_t root = noNode;  // noNode while the bucket is empty
    int height = 0;               // inner levels above the leaves
};

struct OrderedSet {
    std::vector<Bucket> buckets;  // bucketCount of them once a value came in
    std::vector<Leaf> leaves;     // the nodes of every bucket's tree
    std::vector<Inner> inners;
    std::vector<std::uint32_t> freeLeaves, freeInners;
    long long valueCount = 0;
};

// The bucket of x: its top bits with the sign bit flipped, so that buckets ascend as values do.
inline std::uint32_t bucketOf(int x) { return (static_cast<std::uint32_t>(x) ^ 0x80000000u) >> (32 - bucketBits); }

// False when x was present already.
bool insertValue(OrderedSet& set, int x);
// False when x was absent.
bool eraseValue(OrderedSet& set, int x);
void clearValues(OrderedSet& set);

// A hint that x is inserted or erased soon: starts fetching the leaf of its bucket where the
// bucket is one leaf, as it nearly always is.
inline void prepareValue(const OrderedSet& set, int x) {
#if defined(__GNUC__)
    if (set.buckets.empty()) return;
    const Bucket& bucket = set.buckets[bucketOf(x)];
    if (bucket.root != noNode && bucket.height == 0) __builtin_prefetch(&set.leaves[bucket.root], 1);
#else
    (void)set;
    (void)x;
#endif
}

namespace orderedSetWalk {
template <typename Visit>
void walk(const OrderedSet& set, std::uint32_t node, int level, Visit& visit) {
    if (level == 0) {
        const Leaf& leaf = set.leaves[node];
        for (int i = 0; i < leaf.count; i++) visit(leaf.keys[i]);
        return;
    }
    const Inner& inner = set.inners[node];
    for (int i = 0; i < inner.count; i++) walk(set, inner.children[i], level - 1, visit);
}
}  // namespace orderedSetWalk

// Calls visit(x) for every value, in ascending order.
template <typename Visit>
void forEachValue(const OrderedSet& set, Visit visit) {
    for (const Bucket& bucket : set.buckets)
        if (bucket.root != noNode) orderedSetWalk::walk(set, bucket.root, bucket.height, visit);
}

}  // namespace solver

#endif
