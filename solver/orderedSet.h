// An ordered set of ints as a B+ tree whose leaves are sorted arrays: logarithmic insertion and
// removal, an ascending walk that reads memory in order, and 4 to 8 bytes a value where a node
// per value (std::set) takes 40 and scatters the values over the heap.
#ifndef ORDERED_SET_H
#define ORDERED_SET_H

#include <cstdint>
#include <vector>

// 64 keys fill four cache lines and are searched by one branch-free count over the whole node,
// which the compiler vectorises: the slots past a node's keys hold INT_MAX, which the count
// never takes. Every node but the root stays at least half full.
constexpr int leafCapacity = 64;
constexpr int innerCapacity = 64;  // children of an inner node

struct Leaf {
    int count;
    int keys[leafCapacity];
};

// keys[i] separates children[i] (all at most keys[i]) from children[i + 1] (all above it).
struct Inner {
    int count;                // of children
    int keys[innerCapacity];  // count - 1 of them
    std::uint32_t children[innerCapacity];
};

struct OrderedSet {
    std::vector<Leaf> leaves;
    std::vector<Inner> inners;
    std::vector<std::uint32_t> freeLeaves, freeInners;
    std::uint32_t root = 0;
    int height = 0;  // inner levels above the leaves
    long long valueCount = 0;
};

// False when x was present already.
bool insertValue(OrderedSet& set, int x);
// False when x was absent.
bool eraseValue(OrderedSet& set, int x);
void clearValues(OrderedSet& set);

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
    if (!set.leaves.empty()) orderedSetWalk::walk(set, set.root, set.height, visit);
}

#endif
