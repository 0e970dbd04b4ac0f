// A plain reading of a valid command stream by formatted extraction: the model that the
// solver's answers are checked against in the tests and the fuzz targets.
#ifndef MODEL_ANSWER_H
#define MODEL_ANSWER_H

#include <set>
#include <sstream>
#include <string>

inline std::string modelAnswer(const std::string& stream) {
    std::istringstream in(stream);
    std::set<int> values;
    int commands = 0;
    in >> commands;
    for (int c = 0; c < commands; c++) {
        std::string word;
        int k = 0;
        in >> word >> k;
        for (int i = 0; i < k; i++) {
            int x = 0;
            in >> x;
            if (word == "in") values.insert(x);
            else values.erase(x);
        }
    }
    std::string answer = std::to_string(values.size()) + "\n";
    for (int x : values) answer += std::to_string(x) + " ";
    return answer;
}

#endif
