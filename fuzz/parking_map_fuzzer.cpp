// Loads arbitrary bytes as a parking map file, then locates every slot centre and draws every
// zone small enough to draw cheaply. The only outcomes allowed besides success are the standard
// exceptions the loader, the coordinates and the drawing document.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

#include "fuzz_input_file.h"
#include "log.h"
#include "parking/parking.h"
#include "visualize_parking/visualize_parking.h"

namespace {

constexpr float kPixelsPerMetre = 15.0f;
// Larger zones are only sized: drawing them would cost more than the loader being fuzzed.
constexpr int kDrawnSide = 1024;

void Exercise(const Parking& parking) {
    for (const auto& [areaId, area] : parking.GetAreas()) {
        for (const auto& [zoneId, zone] : area.GetZones()) {
            for (const auto& [laneId, lane] : zone.GetLanes()) {
                for (const auto& [number, slot] : lane.GetSlots()) {
                    const velmo::GPSCoordinate& centre = slot.GetCenter();
                    LocatePosition(parking, {centre.getLatitude(), centre.getLongitude()});
                }
            }
            const cv::Size size = CheckedCanvasSize(zone, kPixelsPerMetre, zoneId);
            if (size.width > kDrawnSide || size.height > kDrawnSide) continue;
            VisualizeParking drawing(zone, kPixelsPerMetre, 2, 5);
            drawing.drawPolygon(zone, cv::Scalar(0, 165, 255));
            for (const auto& [laneId, lane] : zone.GetLanes()) {
                drawing.drawLane(lane, cv::Scalar(255, 0, 0));
                drawing.drawSlots(lane);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetLogCallback([](const char*, int, std::source_location) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz_support::WriteInput(data, size, "map.kml");
    Parking parking;
    try {
        parking.LoadParkingXML2(file.string());
    } catch (const std::exception&) {
    }
    try {
        Exercise(parking);
    } catch (const std::exception&) {
    }
    return 0;
}
