// A flag per possible value: a gigabyte of flags for values up to a billion.
#include <iostream>
#include <string>
#include <vector>

const int maxValue = 1000000000;

int main() {
    std::ios::sync_with_stdio(false);
    std::vector<char> present(maxValue + 1);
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
