// A flag per value, sized as if values stayed below a million: a larger value writes far
// outside the array.
#include <iostream>
#include <string>

const int maxValue = 1000000;
bool present[maxValue + 1];

int main() {
    std::ios::sync_with_stdio(false);
    int commands;
    std::cin >> commands;
    while (commands--) {
        std::string word;
        int count;
        std::cin >> word >> count;
        while (count--) {
            int value;
            std::cin >> value;
            present[value] = word == "in";
        }
    }
    int size = 0;
    for (int value = 1; value <= maxValue; value++) size += present[value];
    std::cout << size << "\n";
    for (int value = 1; value <= maxValue; value++) {
        if (present[value]) std::cout << value << " ";
    }
    return 0;
}
