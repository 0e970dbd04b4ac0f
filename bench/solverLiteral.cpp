// The solver written the plain way (formatted extraction, one ordered set), as the
// baseline that bench/compare-runs measures the solver against.
#include <iostream>
#include <set>
#include <string>

int main() {
    std::ios::sync_with_stdio(false);
    std::set<int> values;
    int commands;
    std::cin >> commands;
    while (commands--) {
        std::string word;
        int k;
        std::cin >> word >> k;
        while (k--) {
            int x;
            std::cin >> x;
            if (word == "in")
                values.insert(x);
            else
                values.erase(x);
        }
    }
    std::cout << values.size() << "\n";
    for (int x : values) std::cout << x << " ";
    return 0;
}
