// The present values in one value table; values join it with "in" and leave it with "out"
// and "report".
#include "validator/presentValues.h"

#include "stream/valueTable.h"

namespace {

ValueTable present;

}  // namespace

void addPresent(int x) { addToTable(present, x); }

bool removePresent(int x) { return removeFromTable(present, x); }

bool isPresent(int x) { return tableHolds(present, x); }

long long presentCount() { return present.count; }

void presentEnds(int& smallest, int& largest) { tableEnds(present, smallest, largest); }

void preparePresent(int x) { prepareTableLookup(present, x); }

void forgetPresentValues() { emptyTable(present); }
