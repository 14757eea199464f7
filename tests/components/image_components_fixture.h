#pragma once

// Fixtures of the image component tests: a small parking map and vehicle description written into
// a test folder, positions given on a metric plan of that parking, and a scoped change of the
// current folder.
//
// The plan: metres east and north of a base point in UTM zone 31N (near Paris).
//   area A1  east 0..40,  north 0..60
//   zone Z1  east 2..38,  north 2..58
//   lane B   east 10..16, north 5..55 (heading 180: odd slots on the left)
//     odd slots west of it (east 5..10), even slots east of it (east 16..21), in rows of two:
//     slots 1, 2 centred at north 10; 3, 4 at 16; 5, 6 at 22; 7, 8 at 28 (2.5 m deep)
//   lane D   east 26..32, north 5..55 (heading 180)
//     slot 5 west of it (east 21..26) and slot 6 east of it (east 32..37), centred at north 22;
//     slot 9 west of it, centred at north 40, with no slot 10 facing it
//   area A2  east 50..90, north 0..60
//   zone Z2  east 52..88, north 2..58 (its first corner is the north-west one, like Z1's)
//   lane A   east 60..66, north 5..55 (heading 0: even slots on the left)
//     slot 2 west of it (east 55..60) and slot 3 east of it (east 66..71), centred at north 22
//   lane I   east 76..82, north 5..55 (outside the heading table)
//     slot 1 west of it (east 71..76), centred at north 22
// A camera on the middle line of a lane sees the slots of a row 5.5 m away to either side.

#include <filesystem>
#include <string>
#include <vector>

#include "localization/geographic_coordinate.h"

namespace image_components_test {

inline constexpr int kZone = 31;
inline constexpr double kBaseEasting = 450000.0;
inline constexpr double kBaseNorthing = 5410000.0;

inline constexpr double kLaneBMiddle = 13.0;      // east
inline constexpr double kLaneDMiddle = 29.0;      // east
inline constexpr double kRowOfSlots5And6 = 22.0;  // north
inline constexpr double kRowOfSlots7And8 = 28.0;  // north
inline constexpr double kRowOfSlot9 = 40.0;       // north, lane D
inline constexpr double kLaneAMiddle = 63.0;      // east, zone Z2
inline constexpr double kLaneIMiddle = 79.0;      // east, zone Z2
inline constexpr double kCameraForward = 1.5;     // translate_x of camera_right, metres
inline constexpr double kAltitude = 35.5;         // metres

// The geographic coordinate of a plan point, altitude kAltitude.
velmo::GPSCoordinate PlanToGps(double east, double north);

// Metres east and north of the base point.
struct PlanPoint {
    double east;
    double north;
};
PlanPoint GpsToPlan(const velmo::GPSCoordinate& position);

// An iGPSPos sample for the plan point: latitude, longitude, altitude, then zeros up to twelve
// values.
std::vector<double> GpsSample(double east, double north);

// The parking map of the plan above, named "TestParking".
void WriteParkingMap(const std::filesystem::path& file);

// A vehicle description with "camera_right" (translate_x kCameraForward) and, unless told
// otherwise, "camera_left".
void WriteVehicle(const std::filesystem::path& file, bool withLeftCamera = true);

// Makes `folder` the current folder while it lives, and puts the previous one back.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

// "YYYYMMDD_HHMMSS" of the current UTC time.
std::string UtcStamp();

}  // namespace image_components_test
