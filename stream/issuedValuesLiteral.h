// The literal form of the issued values: one ordered set, with the calls of IssuedValues
// (issuedValues.h), for generator-literal.
#ifndef ISSUED_VALUES_LITERAL_H
#define ISSUED_VALUES_LITERAL_H

#include <set>

namespace stream {

struct LiteralIssuedValues {
    std::set<int> values;
};

inline bool issueValue(LiteralIssuedValues& issued, int x) { return issued.values.insert(x).second; }

inline long long issuedValueCount(const LiteralIssuedValues& issued) {
    return static_cast<long long>(issued.values.size());
}

inline void expectIssues(LiteralIssuedValues&, long long) {}

inline void prepareIssue(const LiteralIssuedValues&, int) {}

}  // namespace stream

#endif
