// maps-run DIAGRAM: runs a diagram script (see diagram_script.h), the engine's reports on
// standard output, one line each. Exit code 0 when every statement ran, 1 when one failed, 2 for
// a wrong command line.

#include <cstdio>
#include <exception>

#include "diagram_script.h"
#include "maps_engine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: maps-run DIAGRAM\n");
        return 2;
    }
    try {
        const auto statements = maps_run::ParseDiagramScript(argv[1]);
        MAPS::Engine engine;
        maps_run::RunDiagramScript(argv[1], statements, engine);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "maps-run: %s\n", error.what());
        return 1;
    }
    return 0;
}
