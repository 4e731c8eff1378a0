// Whether someone is at a stream: the tools ask before changing a board
// and redraw in place only then.
#ifndef TOOLS_COMMON_TERMINAL_H
#define TOOLS_COMMON_TERMINAL_H

#include <stdio.h>

namespace tools {

// True when `stream` is a terminal (on Windows a console, not merely a
// character device such as NUL, for which _isatty is true too).
bool IsTerminal(FILE* stream);

// True when standard input and standard error are both a terminal: only
// then is there someone to ask.
bool Interactive();

}  // namespace tools

#endif  // TOOLS_COMMON_TERMINAL_H
