// The values issued so far in a run, for values in 1..maxValue. A value stays issued
// after it has left the set, so this only grows.
#ifndef ISSUED_VALUES_H
#define ISSUED_VALUES_H

// Records x as issued; false when it was issued before.
bool issueValue(int x);

// How many values are issued.
long long issuedValueCount();

// A hint that at most `count` values are issued in this run: where that many would end in the
// bitmap, it is taken at once, without the table growing through every size on the way.
void expectIssues(long long count);

// A hint that issueValue(x) comes soon: starts fetching the memory it will look at.
void prepareIssue(int x);

// Forgets every issued value (a new run in the same process).
void forgetIssuedValues();

#endif
