// A bit for each value 1..1000000000 in 64-bit words (125 MB), the count kept as values come and
// go; the answer is the set bits scanned in order. Its mutants show a test set's ends: a scan
// one word short, or a bound one less, is wrong only where values near 10^9 stay to the end.
#include <cstdint>
#include <cstdio>
#include <vector>

const int maxValue = 1000000000;
const int wordCount = maxValue / 64 + 1;

int main() {
    std::vector<std::uint64_t> present(wordCount);
    long long size = 0;
    int commands;
    if (std::scanf("%d", &commands) != 1) return 1;
    char word[8];
    for (int command = 0; command < commands; ++command) {
        int count;
        if (std::scanf("%7s %d", word, &count) != 2) return 1;
        bool in = word[0] == 'i' && word[1] == 'n';
        for (int i = 0; i < count; ++i) {
            int value;
            if (std::scanf("%d", &value) != 1) return 1;
            std::uint64_t bit = std::uint64_t(1) << (value % 64);
            std::uint64_t& at = present[value / 64];
            if (in && !(at & bit)) {
                at |= bit;
                ++size;
            } else if (!in && (at & bit)) {
                at &= ~bit;
                --size;
            }
        }
    }
    std::printf("%lld\n", size);
    for (int index = 0; index < wordCount; ++index) {
        for (std::uint64_t bits = present[index]; bits != 0; bits &= bits - 1) {
            std::printf("%d ", index * 64 + __builtin_ctzll(bits));
        }
    }
    std::printf("\n");
    return 0;
}
