// The issued values in one value table; they only ever join it.
#include "stream/issuedValues.h"

#include "stream/valueTable.h"

namespace {

ValueTable issued;

}  // namespace

bool issueValue(int x) { return addToTable(issued, x); }

void expectIssues(long long count) { reserveTable(issued, count); }

long long issuedValueCount() { return issued.count; }

void prepareIssue(int x) { prepareTableLookup(issued, x); }

void forgetIssuedValues() { emptyTable(issued); }
