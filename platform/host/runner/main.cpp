// maps-run DIAGRAM: runs a diagram script (see diagram_script.h), the engine's reports on
// standard output, one line each. Exit code 0 when every statement ran, 1 when one failed, 2 for
// a wrong command line, 3 when every statement ran but a component reported an error during a
// run (rows or pictures may be missing).

#include <cstddef>
#include <cstdio>
#include <exception>

#include "diagram_script.h"
#include "maps_engine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: maps-run DIAGRAM\n");
        return 2;
    }
    std::size_t errors = 0;
    try {
        const auto statements = maps_run::ParseDiagramScript(argv[1]);
        // Every report is printed: the engine need keep none of them.
        MAPS::Engine engine(true, 0);
        maps_run::RunDiagramScript(argv[1], statements, engine);
        errors = engine.RunErrorCount();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "maps-run: %s\n", error.what());
        return 1;
    }
    if (errors > 0) {
        std::fprintf(stderr, "maps-run: %zu error%s reported during the run\n", errors,
                     errors == 1 ? " was" : "s were");
        return 3;
    }
    return 0;
}
