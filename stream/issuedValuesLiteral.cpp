// The literal form of the issued values: one ordered set.
#include <set>

#include "stream/issuedValues.h"

std::set<int> issuedValues;

bool issueValue(int x) { return issuedValues.insert(x).second; }

long long issuedValueCount() { return static_cast<long long>(issuedValues.size()); }

void expectIssues(long long) {}

void prepareIssue(int) {}

void forgetIssuedValues() { issuedValues.clear(); }
