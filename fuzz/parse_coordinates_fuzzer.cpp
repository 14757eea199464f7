// The text of a map's "coordinates" element: any text gives five corners within range or fails
// with the std::invalid_argument or std::out_of_range its description names.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "parking/parking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& corner : ParseCoordinates(text)) {
            if (!(std::fabs(corner.getLongitude()) <= 180) ||
                !(std::fabs(corner.getLatitude()) <= 90)) {
                std::abort();
            }
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
