// The vehicle description file: any bytes load or fail with std::runtime_error, and so does
// asking the loaded file for the two cameras the slot image components use.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <stdexcept>

#include "file_parser.h"
#include "fuzz_input_file.h"
#include "log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLogCallback([](const char*, int, std::source_location) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz_support::WriteInput(data, size, "vehicle.xml");
    try {
        const XMLVehicleParser parser(file.string());
        for (const char* camera : {"camera_right", "camera_left", ""}) {
            try {
                parser.GetCameraExtrinsic(camera);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
