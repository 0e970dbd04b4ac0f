// A plain vector searched from the front for every value: quadratic once the set is large.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

int main() {
    std::ios::sync_with_stdio(false);
    std::vector<int> present;
    int commands;
    std::cin >> commands;
    while (commands--) {
        std::string word;
        int count;
        std::cin >> word >> count;
        while (count--) {
            int value;
            std::cin >> value;
            auto found = std::find(present.begin(), present.end(), value);
            if (word == "in") {
                if (found == present.end()) present.push_back(value);
            } else if (found != present.end()) {
                *found = present.back();
                present.pop_back();
            }
        }
    }
    std::sort(present.begin(), present.end());
    std::cout << present.size() << "\n";
    for (int value : present) std::cout << value << " ";
    return 0;
}
