// The values in the set while a stream is checked, for values in 1..maxValue, in one value
// table: values join it with "in" and leave it with "out" and "report", so the set at the end is
// the answer.
#ifndef PRESENT_VALUES_H
#define PRESENT_VALUES_H

#include "stream/valueTable.h"

namespace validator {

struct PresentValues {
    stream::ValueTable table;
};

inline void addPresent(PresentValues& present, int x) { addToTable(present.table, x); }

// False when x was not present: one lookup where a check and a removal would take two.
inline bool removePresent(PresentValues& present, int x) { return removeFromTable(present.table, x); }

inline bool isPresent(const PresentValues& present, int x) { return tableHolds(present.table, x); }

inline long long presentCount(const PresentValues& present) { return present.table.count; }

// The smallest and the largest present value, both 0 when none is present: a walk over the
// whole table.
inline void presentEnds(const PresentValues& present, int& smallest, int& largest) {
    tableEnds(present.table, smallest, largest);
}

// A hint that x is looked up soon: starts fetching the memory the lookup reads.
inline void preparePresent(const PresentValues& present, int x) { prepareTableLookup(present.table, x); }

}  // namespace validator

#endif
