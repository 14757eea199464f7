#pragma once

#include <string>
#include <vector>

// Runs `program` as a process of its own, without a shell: the program is looked up on PATH
// when its name holds no "/", and each argument reaches it exactly as given, as one argument
// (no splitting, no quoting, no expansion). Its standard input and standard error are this
// process's; its standard output goes through a pipe, which is read to its end. Waits for the
// process to end and returns everything it wrote to standard output, whatever its exit status.
//
// A program that cannot be started writes "CreateProcess failed (" + the system's error code
// in decimal + ").\n" to standard error and gives the empty text.
// Throws std::runtime_error "_popen() failed!" when the pipe cannot be opened.
// Safe from any thread; the pipe is never inherited by other processes started meanwhile.
std::string RunCommand(const std::string& program, const std::vector<std::string>& arguments);
