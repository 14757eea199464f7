#pragma once

// A diagram script: a plain text file of one statement a line, run in order by maps-run.
//
//   # a comment; blank lines are skipped
//   load PACKAGE                       load a package (path relative to the script's folder)
//   component MODEL INSTANCE           create a component
//   set INSTANCE.PROPERTY VALUE        set a property; VALUE is the rest of the line (may be
//                                      empty or hold blanks); ${SCRIPT_DIR} in it stands for the
//                                      script's folder
//   connect INSTANCE.OUTPUT INSTANCE.INPUT
//   run for DURATION                   run the diagram on threads for 250ms, 2s, 1500us, ...
//   run until sources end              run until the players have published everything and
//                                      every reader has taken it
//
// Statements after a run build on the same diagram; a later run starts it again.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "maps_engine.h"

namespace maps_run {

struct Statement {
    enum class Kind { Load, Component, Set, Connect, RunFor, RunUntilSourcesEnd };
    Kind kind;
    std::vector<std::string> arguments;  // Load: path; Component: model, instance; Set: property,
                                         // value; Connect: output, input; RunFor: microseconds
    int line;
};

// Thrown with "SCRIPT:LINE: message".
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads and checks every statement; throws ScriptError for an unreadable file or a malformed
// statement (nothing has run then).
std::vector<Statement> ParseDiagramScript(const std::filesystem::path& script);

// Runs the statements on `engine`; the first one that fails throws ScriptError with the engine's
// reason.
void RunDiagramScript(const std::filesystem::path& script, const std::vector<Statement>& statements,
                      MAPS::Engine& engine);

}  // namespace maps_run
