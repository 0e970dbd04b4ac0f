// The solver written the literal way: formatted extraction and one ordered set. The
// reference that the solver's answers are checked against (tests, fuzz targets) and the
// baseline it is measured against (solver-literal).
#ifndef SOLVE_LITERAL_H
#define SOLVE_LITERAL_H

#include <istream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace solver {

// Reads a valid command stream from `in` and writes its answer to `out`.
inline void solveLiteral(std::istream& in, std::ostream& out) {
    std::set<int> values;
    int commands = 0;
    in >> commands;
    while (commands-- > 0) {
        std::string word;
        int k = 0;
        in >> word >> k;
        while (k-- > 0) {
            int x = 0;
            in >> x;
            if (word == "in")
                values.insert(x);
            else
                values.erase(x);
        }
    }
    out << values.size() << "\n";
    for (int x : values) out << x << " ";
}

inline std::string literalAnswer(const std::string& stream) {
    std::istringstream in(stream);
    std::ostringstream out;
    solveLiteral(in, out);
    return out.str();
}

}  // namespace solver

#endif
