#include "solver/orderedSet.h"

#include <algorithm>
#include <climits>

namespace solver {

namespace {

// Deep enough for any bucket: it holds at most 2^16 values, and each level multiplies the
// values a node reaches by at least 7.
constexpr int maxHeight = 8;
constexpr int leastLeafCount = leafCapacity / 2;
constexpr int leastInnerCount = innerCapacity / 2;

struct Step {
    std::uint32_t node;
    int slot;  // the child taken
};

// Where x goes among the keys of a node: how many are below it.
template <int length>
int countBelow(const int* keys, int x) {
    int below = 0;
    for (int i = 0; i < length; i++) below += keys[i] < x;
    return below;
}

void padLeaf(Leaf& leaf) { std::fill(leaf.keys + leaf.count, leaf.keys + leafCapacity, INT_MAX); }
// A full inner node's count is one past its keys array, so `keys + (count - 1)` keeps its
// brackets: `keys + count` alone would point beyond the array's end, which is undefined.
void padInner(Inner& inner) { std::fill(inner.keys + (inner.count - 1), inner.keys + (innerCapacity - 1), INT_MAX); }

std::uint32_t newLeaf(OrderedSet& set) {
    if (!set.freeLeaves.empty()) {
        std::uint32_t leaf = set.freeLeaves.back();
        set.freeLeaves.pop_back();
        return leaf;
    }
    set.leaves.emplace_back();
    return static_cast<std::uint32_t>(set.leaves.size() - 1);
}

std::uint32_t newInner(OrderedSet& set) {
    if (!set.freeInners.empty()) {
        std::uint32_t inner = set.freeInners.back();
        set.freeInners.pop_back();
        return inner;
    }
    set.inners.emplace_back();
    return static_cast<std::uint32_t>(set.inners.size() - 1);
}

// The leaf that holds x or would, with the path down to it in path[1..height].
std::uint32_t descend(const OrderedSet& set, const Bucket& tree, int x, Step* path) {
    std::uint32_t node = tree.root;
    for (int level = tree.height; level > 0; level--) {
        const Inner& inner = set.inners[node];
        int slot = countBelow<innerCapacity - 1>(inner.keys, x);
        path[level] = {node, slot};
        node = inner.children[slot];
    }
    return node;
}

// Puts `child`, whose values are all at or above `key`, right of the child taken at `level`,
// splitting full nodes upwards.
void insertChild(OrderedSet& set, Bucket& tree, const Step* path, int level, int key, std::uint32_t child) {
    for (; level <= tree.height; level++) {
        std::uint32_t node = path[level].node;
        int slot = path[level].slot;
        int keys[innerCapacity];
        std::uint32_t children[innerCapacity + 1];
        {
            const Inner& inner = set.inners[node];
            int count = inner.count;
            std::copy(inner.keys, inner.keys + slot, keys);
            keys[slot] = key;
            std::copy(inner.keys + slot, inner.keys + (count - 1), keys + slot + 1);
            std::copy(inner.children, inner.children + slot + 1, children);
            children[slot + 1] = child;
            std::copy(inner.children + slot + 1, inner.children + count, children + slot + 2);
            if (count < innerCapacity) {
                Inner& changed = set.inners[node];
                std::copy(keys, keys + count, changed.keys);
                std::copy(children, children + count + 1, changed.children);
                changed.count = count + 1;
                return;
            }
        }
        // innerCapacity + 1 children: the left node keeps half, the key between the halves goes up.
        constexpr int leftCount = (innerCapacity + 1) / 2;
        std::uint32_t right = newInner(set);
        Inner& left = set.inners[node];
        Inner& split = set.inners[right];
        std::copy(keys, keys + leftCount - 1, left.keys);
        std::copy(children, children + leftCount, left.children);
        left.count = leftCount;
        std::copy(keys + leftCount, keys + innerCapacity, split.keys);
        std::copy(children + leftCount, children + innerCapacity + 1, split.children);
        split.count = innerCapacity + 1 - leftCount;
        padInner(left);
        padInner(split);
        key = keys[leftCount - 1];
        child = right;
    }
    std::uint32_t top = newInner(set);
    Inner& inner = set.inners[top];
    inner.count = 2;
    inner.keys[0] = key;
    padInner(inner);
    inner.children[0] = tree.root;
    inner.children[1] = child;
    tree.root = top;
    tree.height++;
}

// Removes the child right of keys[slot] from the inner node at `level`, and keeps the tree
// balanced upwards.
void removeChild(OrderedSet& set, Bucket& tree, const Step* path, int level, int slot);

// The node at `level - 1` below path[level] has fewer than half its room: it takes values from
// a neighbour, or the two become one.
void rebalance(OrderedSet& set, Bucket& tree, const Step* path, int level) {
    std::uint32_t parent = path[level].node;
    int taken = path[level].slot;
    int leftSlot = taken > 0 ? taken - 1 : taken;  // the pair: children[leftSlot] and the next
    std::uint32_t leftNode = set.inners[parent].children[leftSlot];
    std::uint32_t rightNode = set.inners[parent].children[leftSlot + 1];
    if (level == 1) {
        Leaf& left = set.leaves[leftNode];
        Leaf& right = set.leaves[rightNode];
        int total = left.count + right.count;
        if (total <= leafCapacity) {
            std::copy(right.keys, right.keys + right.count, left.keys + left.count);
            left.count = total;
            set.freeLeaves.push_back(rightNode);
            removeChild(set, tree, path, level, leftSlot);
            return;
        }
        int keys[2 * leafCapacity];
        std::copy(left.keys, left.keys + left.count, keys);
        std::copy(right.keys, right.keys + right.count, keys + left.count);
        left.count = total / 2;
        right.count = total - left.count;
        std::copy(keys, keys + left.count, left.keys);
        std::copy(keys + left.count, keys + total, right.keys);
        padLeaf(left);
        padLeaf(right);
        set.inners[parent].keys[leftSlot] = left.keys[left.count - 1];
        return;
    }
    Inner& left = set.inners[leftNode];
    Inner& right = set.inners[rightNode];
    int total = left.count + right.count;
    int keys[2 * innerCapacity];
    std::uint32_t children[2 * innerCapacity];
    std::copy(left.keys, left.keys + (left.count - 1), keys);
    keys[left.count - 1] = set.inners[parent].keys[leftSlot];
    std::copy(right.keys, right.keys + (right.count - 1), keys + left.count);
    std::copy(left.children, left.children + left.count, children);
    std::copy(right.children, right.children + right.count, children + left.count);
    if (total <= innerCapacity) {
        std::copy(keys, keys + total - 1, left.keys);
        std::copy(children, children + total, left.children);
        left.count = total;
        padInner(left);
        set.freeInners.push_back(rightNode);
        removeChild(set, tree, path, level, leftSlot);
        return;
    }
    left.count = total / 2;
    right.count = total - left.count;
    std::copy(keys, keys + left.count - 1, left.keys);
    std::copy(children, children + left.count, left.children);
    std::copy(keys + left.count, keys + total - 1, right.keys);
    std::copy(children + left.count, children + total, right.children);
    padInner(left);
    padInner(right);
    set.inners[parent].keys[leftSlot] = keys[left.count - 1];
}

void removeChild(OrderedSet& set, Bucket& tree, const Step* path, int level, int slot) {
    std::uint32_t node = path[level].node;
    Inner& inner = set.inners[node];
    std::copy(inner.keys + (slot + 1), inner.keys + (inner.count - 1), inner.keys + slot);
    std::copy(inner.children + slot + 2, inner.children + inner.count, inner.children + slot + 1);
    inner.count--;
    inner.keys[inner.count - 1] = INT_MAX;
    if (level == tree.height) {
        if (inner.count == 1) {  // a root of one child gives way to it
            tree.root = inner.children[0];
            tree.height--;
            set.freeInners.push_back(node);
        }
        return;
    }
    if (inner.count < leastInnerCount) rebalance(set, tree, path, level + 1);
}

}  // namespace

bool insertValue(OrderedSet& set, int x) {
    if (set.buckets.empty()) set.buckets.assign(bucketCount, Bucket{});
    Bucket& tree = set.buckets[bucketOf(x)];
    if (tree.root == noNode) {
        tree.root = newLeaf(set);
        tree.height = 0;
        set.leaves[tree.root].count = 0;
        padLeaf(set.leaves[tree.root]);
    }
    Step path[maxHeight + 1];
    std::uint32_t node = descend(set, tree, x, path);
    Leaf& leaf = set.leaves[node];
    int position = countBelow<leafCapacity>(leaf.keys, x);
    if (position < leaf.count && leaf.keys[position] == x) return false;
    set.valueCount++;
    if (leaf.count < leafCapacity) {
        for (int i = leaf.count; i > position; i--) leaf.keys[i] = leaf.keys[i - 1];
        leaf.keys[position] = x;
        leaf.count++;
        return true;
    }
    int keys[leafCapacity + 1];
    std::copy(leaf.keys, leaf.keys + position, keys);
    keys[position] = x;
    std::copy(leaf.keys + position, leaf.keys + leafCapacity, keys + position + 1);
    constexpr int leftCount = (leafCapacity + 1) / 2;
    std::uint32_t right = newLeaf(set);
    Leaf& left = set.leaves[node];
    Leaf& split = set.leaves[right];
    std::copy(keys, keys + leftCount, left.keys);
    left.count = leftCount;
    std::copy(keys + leftCount, keys + leafCapacity + 1, split.keys);
    split.count = leafCapacity + 1 - leftCount;
    padLeaf(left);
    padLeaf(split);
    insertChild(set, tree, path, 1, left.keys[leftCount - 1], right);
    return true;
}

bool eraseValue(OrderedSet& set, int x) {
    if (set.buckets.empty()) return false;
    Bucket& tree = set.buckets[bucketOf(x)];
    if (tree.root == noNode) return false;
    Step path[maxHeight + 1];
    std::uint32_t node = descend(set, tree, x, path);
    Leaf& leaf = set.leaves[node];
    int position = countBelow<leafCapacity>(leaf.keys, x);
    if (position == leaf.count || leaf.keys[position] != x) return false;
    set.valueCount--;
    for (int i = position; i + 1 < leaf.count; i++) leaf.keys[i] = leaf.keys[i + 1];
    leaf.count--;
    leaf.keys[leaf.count] = INT_MAX;
    if (tree.height > 0) {
        if (leaf.count < leastLeafCount) rebalance(set, tree, path, 1);
    } else if (leaf.count == 0) {  // an emptied bucket gives its leaf back
        set.freeLeaves.push_back(node);
        tree.root = noNode;
    }
    return true;
}

void clearValues(OrderedSet& set) {
    set.buckets.clear();
    set.leaves.clear();
    set.inners.clear();
    set.freeLeaves.clear();
    set.freeInners.clear();
    set.valueCount = 0;
}

}  // namespace solver
