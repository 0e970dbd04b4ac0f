// The reference: an ordered set; "in" inserts, every other command word removes.
#include <iostream>
#include <set>
#include <string>

int main() {
    std::ios::sync_with_stdio(false);
    std::set<int> present;
    int commands;
    std::cin >> commands;
    while (commands--) {
        std::string word;
        int count;
        std::cin >> word >> count;
        while (count--) {
            int value;
            std::cin >> value;
            if (word == "in") {
                present.insert(value);
            } else {
                present.erase(value);
            }
        }
    }
    std::cout << present.size() << "\n";
    for (int value : present) std::cout << value << " ";
    return 0;
}
