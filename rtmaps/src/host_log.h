#pragma once

#include <source_location>

// The log target that turns log lines into host reports, one report per line, always with code 0:
//   level 0: information, the message unchanged;
//   level 1: information, "<file>:<line>:<function> - <message>";
//   level 2: warning, the message unchanged;
//   level 3: error, the message unchanged;
//   any other level: error, "<file>:<line>:<function> - (Error while looking importance level:
//   <level> ) <message>".
// <file> is the base name of the source file, <function> the plain name of the calling function.
// Safe from any thread.
void HostLogCallback(const char* message, int level, std::source_location location);
