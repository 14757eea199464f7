// The diagram script that maps-run reads: any file gives statements or fails with ScriptError
// (nothing runs here).

#include <cstddef>
#include <cstdint>

#include "diagram_script.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz_support::WriteInput(data, size, "fuzz.diagram");
    try {
        maps_run::ParseDiagramScript(file);
    } catch (const maps_run::ScriptError&) {
    }
    return 0;
}
