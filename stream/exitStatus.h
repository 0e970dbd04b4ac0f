// The exit statuses of the kit's programs, in one table so that a new program cannot drift
// from the others. Each program's README says when each is given.
#ifndef EXIT_STATUS_H
#define EXIT_STATUS_H

namespace stream {

inline constexpr int exitDone = 0;
inline constexpr int exitMalformedStream = 1;  // solver, visualizer: a stream it cannot read
inline constexpr int exitUsage = 2;            // validator, shapes: a wrong command line
inline constexpr int exitInvalidStream = 3;    // validator: the stream breaks a rule
// generator, shapes: the command line gives no test. testlib's fail verdict ends with this
// status, so the generator's own refusals use it too.
inline constexpr int exitNoTest = 3;
inline constexpr int exitInputOutput = 4;  // the system refused to read input or write output
inline constexpr int exitOutOfMemory = 5;  // generator, shapes: memory ran out

}  // namespace stream

#endif
