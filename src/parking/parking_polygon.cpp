/*
 * Builds the map's nested polygons, in which areas hold zones, zones hold lanes and lanes hold
 * slots, and looks children up by key. Each polygon converts its GPS corners to UTM once, at
 * construction. The Add methods store copies, so a map is filled from the bottom up: a slot added
 * to a lane after that lane went into its zone does not reach the zone's copy.
 */
#include "parking/parking_polygon.h"

#include <stdexcept>

#include "log.h"

namespace velmo {

namespace {

constexpr const char* kSeparatorLine = "---------------------------------------------";
constexpr const char* kUTMHeader = "UTM Area, Easting, Northing";

}  // namespace

ParkingPolygon::ParkingPolygon(const std::string& id, const PolygonCorners& corners)
    : id(id), gps_coordinates(corners) {
    for (std::size_t i = 0; i < gps_coordinates.size(); ++i) {
        // Corner i has the same index in both arrays. An exception from the conversion leaves the
        // constructor, so no half-converted polygon exists.
        utm_coordinates[i] = UTMCoordinate(gps_coordinates[i]);
    }
}

ParkingPolygon::~ParkingPolygon() = default;

void ParkingPolygon::PrintGPSCoordinates() const {
    for (const GPSCoordinate& corner : gps_coordinates) corner.print();
    WriteLog(kSeparatorLine, 0);
}

void ParkingPolygon::PrintUTMCoordinates() const {
    WriteLog(kUTMHeader, 0);
    for (const UTMCoordinate& corner : utm_coordinates) corner.print();
    WriteLog(kSeparatorLine, 0);
}

Slot::Slot(const int32_t& number, const PolygonCorners& corners)
    : ParkingPolygon(std::to_string(number), corners) {
    // The base class is built first, so an exception from the corner conversion comes before this
    // test. Refusing negatives keeps the unsigned key in AddSlot equal to the slot number.
    if (number < 0) {
        throw std::invalid_argument("slot_id must be a non-negative integer, received: " +
                                    std::to_string(number));
    }
    slot_id = number;
    center = ComputeCenter(corners);
}

Slot::~Slot() = default;

Lane::Lane(const std::string& id, const PolygonCorners& corners) : ParkingPolygon(id, corners) {
    if (id.empty()) throw std::invalid_argument("lane_id is empty.");
    lane_id = id;
}

Lane::~Lane() = default;

void Lane::AddSlot(const Slot& slot) {
    // try_emplace leaves the map untouched when the number is present: the first slot stays and
    // the second is not copied.
    slots.try_emplace(static_cast<uint32_t>(slot.GetSlotId()), slot);
}

const Slot& Lane::GetSlot(const uint32_t& number) const {
    const auto found = slots.find(number);
    if (found == slots.end()) {
        throw std::out_of_range("Slot ID not found: " + std::to_string(number));
    }
    return found->second;
}

// Unlike Lane, Zone and Area accept an empty id, but GetZone refuses to look one up.
Zone::Zone(const std::string& id, const PolygonCorners& corners)
    : ParkingPolygon(id, corners), zone_id(id) {}

Zone::~Zone() = default;

void Zone::AddLane(const Lane& lane) {
    lanes.try_emplace(lane.GetLaneId(), lane);
}

const Lane& Zone::GetLane(const std::string& laneId) const {
    // Tested before the search so that an empty id gives std::invalid_argument, which
    // CheckAlignSlot lets through, rather than the std::out_of_range it treats as not found.
    if (laneId.empty()) throw std::invalid_argument("Invalid lane ID");
    const auto found = lanes.find(laneId);
    if (found == lanes.end()) throw std::out_of_range("Lane ID not found: " + laneId);
    // The reference points into the map and stays valid while lanes are added, but not beyond the
    // life of this zone.
    return found->second;
}

Area::Area(const std::string& id, const PolygonCorners& corners)
    : ParkingPolygon(id, corners), area_id(id) {}

Area::~Area() = default;

void Area::AddZone(const Zone& zone) {
    zones.try_emplace(zone.GetZoneId(), zone);
}

const Zone& Area::GetZone(const std::string& zoneId) const {
    if (zoneId.empty()) throw std::invalid_argument("Invalid Zone ID, it's empty()");
    const auto found = zones.find(zoneId);
    if (found == zones.end()) throw std::out_of_range("Zone ID not found: " + zoneId);
    return found->second;
}

GPSCoordinate ComputeCenter(const PolygonCorners& corners) {
    GPSCoordinate center;
    // Plain mean of the first four corners; the fifth is left out. The divisor below must match
    // this bound. Latitudes 10, 10, 12 and 12 give 11.
    for (std::size_t i = 0; i < 4; ++i) center += corners[i];
    center /= 4.0;
    return center;
}

}  // namespace velmo
