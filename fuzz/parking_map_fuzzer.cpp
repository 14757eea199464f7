// Loads arbitrary bytes as a parking map file, then locates every slot centre and draws every
// zone small enough to draw cheaply. The only outcomes allowed besides success are the standard
// exceptions the loader, the coordinates and the drawing document.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <source_location>
#include <string>

#include "log.h"
#include "parking/parking.h"
#include "visualize_parking/visualize_parking.h"

namespace {

namespace fs = std::filesystem;

constexpr float kPixelsPerMetre = 15.0f;
// Larger zones are only sized: drawing them would cost more than the loader being fuzzed.
constexpr int kDrawnSide = 1024;

// One map file for the whole run, in a folder of this process's own, removed at exit.
class MapFile {
  public:
    MapFile() {
        std::string folder = (fs::temp_directory_path() / "parking_map_fuzzer.XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        folder_ = folder;
        path_ = (folder_ / "map.kml").string();
    }
    ~MapFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

  private:
    fs::path folder_;
    std::string path_;
};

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
    static const MapFile file;
    Parking parking;
    try {
        parking.LoadParkingXML2(file.Write(data, size));
    } catch (const std::exception&) {
    }
    try {
        Exercise(parking);
    } catch (const std::exception&) {
    }
    return 0;
}
