// solver-literal: the solver's literal form as a program, for the whole-run comparison.
#include <iostream>

#include "solver/solveLiteral.h"

int main() {
    std::ios::sync_with_stdio(false);
    solver::solveLiteral(std::cin, std::cout);
    return 0;
}
