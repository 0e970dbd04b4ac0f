// How a token of a command stream reads in the messages of its readers (solver, validator):
// every token is cut at the same length, and bytes outside printable ASCII are shown as \xNN.
#ifndef SHOWN_TOKEN_H
#define SHOWN_TOKEN_H

#include <cstddef>
#include <string>

namespace stream {

// The bytes of a token that a message shows. A reader keeps one more, to know that it was cut,
// and reads no further: a token of any length costs no memory.
constexpr std::size_t longestShownToken = 40;

// `start` holds the first bytes of a token, up to longestShownToken + 1 of them: quoted and
// escaped, with "..." after the quotes when the token is longer than what is shown.
inline std::string shownToken(const std::string& start) {
    static const char hex[] = "0123456789ABCDEF";
    std::string shown = "\"";
    for (std::size_t i = 0; i < start.size() && i < longestShownToken; i++) {
        unsigned char c = static_cast<unsigned char>(start[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += hex[c / 16];
            shown += hex[c % 16];
        }
    }
    shown += "\"";
    if (start.size() > longestShownToken) shown += "...";
    return shown;
}

}  // namespace stream

#endif
