// The values in the set while a stream is checked, for values in 1..maxValue.
#ifndef PRESENT_VALUES_H
#define PRESENT_VALUES_H

void addPresent(int x);
// False when x was not present: one lookup where isPresent and a removal would take two.
bool removePresent(int x);
bool isPresent(int x);
long long presentCount();
// The smallest and the largest present value, both 0 when none is present: a walk over the
// whole table.
void presentEnds(int& smallest, int& largest);

// A hint that x is looked up soon: starts fetching the memory the lookup reads.
void preparePresent(int x);

// Empties the set and gives back its memory (a new stream in the same process).
void forgetPresentValues();

#endif
