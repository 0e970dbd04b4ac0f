// The values issued so far in a run, for values in 1..maxValue, in one value table. A value
// stays issued after it has left the set, so this only grows. The generator and the validator
// keep them.
#ifndef ISSUED_VALUES_H
#define ISSUED_VALUES_H

#include "stream/valueTable.h"

namespace stream {

struct IssuedValues {
    ValueTable table;
};

// Records x as issued; false when it was issued before.
inline bool issueValue(IssuedValues& issued, int x) { return addToTable(issued.table, x); }

inline long long issuedValueCount(const IssuedValues& issued) { return issued.table.count; }

// A hint that at most `count` values are issued in this run: where that many would end in the
// bitmap, it is taken at once, without the table growing through every size on the way.
inline void expectIssues(IssuedValues& issued, long long count) { reserveTable(issued.table, count); }

// A hint that issueValue(x) comes soon: starts fetching the memory it will look at.
inline void prepareIssue(const IssuedValues& issued, int x) { prepareTableLookup(issued.table, x); }

}  // namespace stream

#endif
